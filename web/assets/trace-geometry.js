// Where the trace's points land on the page and which pixels join them: the mapping of each coordinate space
// the host sends ("physical" and "quartz" screen positions, "sensor" counts) into canvas page units, the
// anchor that pins a sensor trace to the page, and the integer line between two device pixels.

/**
 * Maps a point's screen position into canvas page units. `rect` is the canvas's on-page rectangle
 * ({left, top}); `screenOrigin` is the viewport origin from the last mouse move ({x, y}) or null;
 * `sensorAnchor` is the anchor of a "sensor" trace (see createSensorAnchor) or null.
 */
export function mapPoint(point, snapshot, rect, screenOrigin, sensorAnchor = null) {
  if (snapshot.coordinate_space === 'sensor' && sensorAnchor) {
    return mapSensorPoint(point, snapshot, rect, sensorAnchor);
  }
  if (snapshot.coordinate_space === 'quartz' && screenOrigin) {
    return {
      x: point.screen_x - screenOrigin.x - rect.left,
      y: point.screen_y - screenOrigin.y - rect.top,
    };
  }
  const scale = Math.max(0.01, Number(snapshot.scale_factor) || 0);
  return {
    x: (point.screen_x - snapshot.window_x) / scale - rect.left,
    y: (point.screen_y - snapshot.window_y) / scale - rect.top,
  };
}

/**
 * Maps a point of a "sensor" snapshot into canvas page units. Its screen_x/screen_y are accumulated relative
 * counts (about one physical pixel each without pointer acceleration), so only differences mean anything:
 * the point lands at the anchor's page position plus its counts since the anchor's sensor position, in page
 * units (counts / scale_factor).
 */
export function mapSensorPoint(point, snapshot, rect, anchor) {
  const scale = Math.max(0.01, Number(snapshot.scale_factor) || 0);
  return {
    x: anchor.pageX + (point.screen_x - anchor.sensorX) / scale - rect.left,
    y: anchor.pageY + (point.screen_y - anchor.sensorY) / scale - rect.top,
  };
}

/**
 * Where a "sensor" trace is pinned to the page. On a Wayland session the host cannot know where the pointer
 * is on the screen and sends relative counts instead; the page pairs one page position it saw the pointer at
 * with one sensor position, and draws every point as an offset from that pair. The anchor is
 * {pageX, pageY} (viewport client coordinates, page units) with {sensorX, sensorY} (counts).
 *
 * - The first mouse move after the pointer came over the window (the first after load, or the first after it
 *   left) takes the anchor: the move's client position with the latest sensor position received (the last
 *   point of the latest sensor snapshot that had points). With none received yet the anchor is pending and
 *   the first sensor point to arrive completes it.
 * - Later moves while the pointer stays over the window keep it: the sensor position known here lags the move
 *   by up to one poll, so taking a new pair on every move would make the trace jitter.
 * - With no sighting at all, the centre of the canvas pairs with the first sensor point.
 * - Clearing and resizing keep it (they only lift the pen).
 *
 * Every new anchor is a new object, so a renderer that remembers the anchor it drew with can tell a new one
 * and lift its pen rather than join the old trace to the new place.
 */
export function createSensorAnchor() {
  let anchor = null;
  let pendingPage = null; // {x, y}: a sighting still waiting for its sensor position
  let inside = false;
  let latestSensor = null; // {x, y} in counts

  return {
    pointerMoved(clientX, clientY) {
      if (inside) return;
      inside = true;
      if (latestSensor === null) {
        pendingPage = { x: clientX, y: clientY };
        return;
      }
      pendingPage = null;
      anchor = { pageX: clientX, pageY: clientY, sensorX: latestSensor.x, sensorY: latestSensor.y };
    },

    pointerLeft() {
      inside = false;
    },

    /**
     * The anchor for the points of one sensor snapshot, in arrival order; `rect` is the canvas's rectangle
     * ({left, top, width, height}, page units). Completes a pending or centre anchor from the first point,
     * then keeps the last point as the latest sensor position. Null only until the first sensor point arrives.
     */
    take(points, rect) {
      if (points.length === 0) return anchor;
      const first = points[0];
      if (pendingPage !== null) {
        anchor = { pageX: pendingPage.x, pageY: pendingPage.y, sensorX: first.screen_x, sensorY: first.screen_y };
        pendingPage = null;
      } else if (anchor === null) {
        anchor = {
          pageX: rect.left + rect.width / 2,
          pageY: rect.top + rect.height / 2,
          sensorX: first.screen_x,
          sensorY: first.screen_y,
        };
      }
      const last = points[points.length - 1];
      latestSensor = { x: last.screen_x, y: last.screen_y };
      return anchor;
    },

    get anchor() {
      return anchor;
    },
    get pending() {
      return pendingPage !== null;
    },
  };
}

export function isOnCanvas(x, y, width, height) {
  return x >= 0 && x <= width && y >= 0 && y <= height;
}

/** Integer Bresenham line in all octants, both ends included; calls plot(x, y) per pixel. */
export function pixelLine(startX, startY, endX, endY, plot) {
  let x = Math.round(startX);
  let y = Math.round(startY);
  const x1 = Math.round(endX);
  const y1 = Math.round(endY);
  const dx = Math.abs(x1 - x);
  const stepX = x < x1 ? 1 : -1;
  const dy = -Math.abs(y1 - y);
  const stepY = y < y1 ? 1 : -1;
  let err = dx + dy;
  for (;;) {
    plot(x, y);
    if (x === x1 && y === y1) return;
    const e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y += stepY;
    }
  }
}
