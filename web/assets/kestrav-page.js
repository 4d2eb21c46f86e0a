// The Kestrav page: panel markup, the poll loop against the host, the readouts and the movement trace.
//
// The host is reached only through window.kestrav.invoke(command, args), which the shell injects before this
// script runs and which returns a Promise. The pure parts (mapping, the integer line, the wheel meter, the
// status text, the poll step and the clear guard, the Space key rules) are exported so that they run under
// `node --test`; the DOM start-up at the bottom runs only in a browser.

export const FRAME_INTERVAL_MS = 1000 / 60;
export const METRICS_INTERVAL_MS = 100;
export const WHEEL_MIN_RANGE = 100;
export const WHEEL_LIMIT = 9999;
export const VERTICAL_TICK_BASE_PX = 15;
export const HORIZONTAL_TICK_BASE_PX = 19;
export const LANGUAGE_STORAGE_KEY = 'kestrav-language';
export const LOGO_PATH = '/assets/orvan-kestrav-logo-BbQ69Q4G.png';

export const BUTTON_NAMES = ['left', 'middle', 'right', 'x1', 'x2'];

// Priority order matters: the first held button in this order picks the colour.
export const traceColors = {
  left: '#00ff00',
  middle: '#57a9ff',
  right: '#ff7260',
  x1: '#ffb13b',
  x2: '#ff8a3d',
};

export const dictionaries = {
  en: {
    canvasAria: 'Mouse movement trace',
    captureStatus: 'CAPTURE STATUS',
    autoTrace: 'AUTO TRACE',
    instructionDetail:
      'Clear the trace: press and release both mouse buttons together, or press and release Space.',
    clearHelpLabel: 'Show clear trace instructions',
    inputFooter: 'Orvanco',
    build: 'BUILD 0.1.1',
    receiving: 'RECEIVING',
    waitingForMotion: 'WAITING FOR MOTION',
    captureError: 'CAPTURE ERROR',
    inputMonitoringRequired: 'INPUT MONITORING REQUIRED',
    switchToChinese: 'Switch to Chinese',
    switchToEnglish: '切换到 English',
    hidDisconnected: 'DPI PORT NOT CONNECTED',
    hidConnected: 'DPI PORT CONNECTED \u00b7 WAITING FOR DATA',
    hidLive: 'DPI DATA RECEIVED',
    sensorTraceNote: 'Trace from sensor counts, not screen positions',
  },
  zh: {
    canvasAria: '鼠标移动轨迹',
    captureStatus: '捕获状态',
    autoTrace: '自动画线',
    instructionDetail: '清空轨迹：同时按下并松开鼠标左键和右键，或按下并松开空格键。',
    clearHelpLabel: '显示清空轨迹说明',
    inputFooter: 'Orvanco',
    build: '构建 0.1.1',
    receiving: '接收中',
    waitingForMotion: '等待移动',
    captureError: '捕获错误',
    inputMonitoringRequired: '需要输入监控权限',
    switchToChinese: '切换到中文',
    switchToEnglish: '切换到 English',
    hidDisconnected: '未检测到 DPI 通信口',
    hidConnected: 'DPI 通信口已连接 \u00b7 等待数据',
    hidLive: '已接收 DPI 数据',
    sensorTraceNote: '轨迹取自传感器计数，非屏幕位置',
  },
};

// ---------------------------------------------------------------------------------------------------------
// Pure parts

/** Chinese unless exactly "en" is stored. */
export function languageFromStored(value) {
  return value === 'en' ? 'en' : 'zh';
}

export function otherLanguage(language) {
  return language === 'en' ? 'zh' : 'en';
}

export function translate(language, key) {
  return (dictionaries[language] ?? dictionaries.zh)[key];
}

/** Dictionary key of the status text; first match wins. */
export function captureStatusKey(snapshot) {
  if (snapshot && snapshot.capture_permission !== 'granted') return 'inputMonitoringRequired';
  if (!snapshot || !snapshot.active) return 'waitingForMotion';
  return 'receiving';
}

export function captureStatusText(snapshot, language) {
  return translate(language, captureStatusKey(snapshot));
}

/** What the DPI readout shows for a snapshot: value text, tooltip key and the two classes. */
export function dpiReadout(snapshot) {
  const known = snapshot.dpi !== null && snapshot.dpi !== undefined;
  const connected = snapshot.dpi_connected === true;
  return {
    text: known ? String(snapshot.dpi) : '\u2014',
    titleKey: known ? 'hidLive' : connected ? 'hidConnected' : 'hidDisconnected',
    connected,
    live: known,
  };
}

/** Counts and wheel values use the locale's digit grouping; rate, DPI and coordinates do not. */
export function formatCount(value) {
  return Number(value).toLocaleString();
}

export function formatPair(x, y) {
  return `[${x},${y}]`;
}

export function createWheelMeterState() {
  return { range: WHEEL_MIN_RANGE, previousTotalCount: 0 };
}

/**
 * One wheel meter refresh. Mutates `state` (range memory) and returns the clamped value, the marker
 * position (unrounded, with %) and the tick spacing (two decimals, with px).
 */
export function wheelMeterStep(delta, totalCount, state, baseSpacing, inverted) {
  const value = Math.min(WHEEL_LIMIT, Math.max(-WHEEL_LIMIT, delta));
  // A smaller total means the host's counters were reset: zoom back in.
  if (totalCount < state.previousTotalCount) state.range = WHEEL_MIN_RANGE;
  state.previousTotalCount = totalCount;
  state.range = Math.min(WHEEL_LIMIT, Math.max(WHEEL_MIN_RANGE, state.range, Math.abs(value)));
  let position = 50 + (value / state.range) * 50;
  if (inverted) position = 100 - position;
  const spacing = baseSpacing / (1 + Math.log10(state.range / WHEEL_MIN_RANGE));
  return { value, position: `${position}%`, tickSpacing: `${spacing.toFixed(2)}px` };
}

/** The Space press is accepted when it is not a repeat and no Alt, Control or Meta is held (Shift is fine). */
export function acceptsSpaceDown(event) {
  return event.code === 'Space' && !event.repeat && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/**
 * Space key rules over a small state object {spaceArmed}. Returns what the caller must do:
 * 'arm' (suppress the default), 'clear' (start a clear and suppress the default) or null.
 */
export function spaceKeyDown(event, state) {
  if (!acceptsSpaceDown(event)) return null;
  state.spaceArmed = true;
  return 'arm';
}

export function spaceKeyUp(event, state) {
  if (event.code !== 'Space' || !state.spaceArmed) return null;
  state.spaceArmed = false;
  return 'clear';
}

export function traceColorFor(buttons) {
  if (!buttons) return null;
  for (const name of BUTTON_NAMES) {
    if (buttons[name]) return traceColors[name];
  }
  return null;
}

export function pointColor(buttons, autoTrace) {
  return autoTrace ? traceColors.left : traceColorFor(buttons);
}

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

// ---------------------------------------------------------------------------------------------------------
// Trace renderer

/**
 * The trace renderer over a canvas. `env` supplies what it reads from the page:
 * getRect() -> {left, top, width, height} in page units, getDevicePixelRatio(), getScreenOrigin() -> {x, y}
 * or null, isAutoTrace() -> boolean. Works on any object with the 2D context calls it uses, so the paths run
 * under node with a recording context. The anchor of "sensor" snapshots is its own (`sensorAnchor`); the page
 * tells it where the pointer came over the window.
 */
export function createTraceRenderer(canvas, env) {
  const ctx = canvas.getContext('2d', { alpha: true });
  let pixelRatio = 1;
  let canvasWidth = 0;
  let canvasHeight = 0;
  let hasLastPoint = false;
  let lastX = 0;
  let lastY = 0;
  const sensorAnchor = createSensorAnchor();
  let penAnchor = null; // the sensor anchor the pen's last point was mapped with

  // The device-pixel path writes the line's pixels into a copy of the backing store (`mirror`) and puts the
  // changed pixels back once per call. Filling 1 x 1 rectangles costs about 2 us a pixel in Chromium, which
  // put a fast 1000-point snapshot at 40 ms; writing words and a few putImageData calls gives the same pixels
  // (the colours are opaque) well inside the 2 ms budget. putImageData works in device pixels whatever the
  // transform, so the standing transform is never touched. The copy is dropped on resize (the canvas is
  // blank then) and marked stale when the vector path strokes onto the canvas behind its back.
  const TILE_SHIFT = 5;
  const TILE = 1 << TILE_SHIFT;
  let mirror = null;
  let mirrorWords = null;
  let mirrorStale = false;
  let tilesX = 0;
  let dirtyTiles = null;
  const wordCache = new Map();

  function colorWord(hex) {
    let word = wordCache.get(hex);
    if (word === undefined) {
      const value = Number.parseInt(hex.slice(1), 16);
      const bytes = new Uint8ClampedArray([(value >> 16) & 255, (value >> 8) & 255, value & 255, 255]);
      word = new Uint32Array(bytes.buffer)[0]; // native byte order, as the image's words are laid out
      wordCache.set(hex, word);
    }
    return word;
  }

  function devicePixelRatio() {
    const ratio = Number(env.getDevicePixelRatio());
    return ratio > 0 ? ratio : 1;
  }

  function applyStrokeStyle() {
    ctx.lineWidth = 1 / Math.max(1, devicePixelRatio());
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'miter';
    ctx.strokeStyle = traceColors.left;
    ctx.shadowColor = 'transparent';
    ctx.shadowBlur = 0;
  }

  function resizeTraceCanvas() {
    const rect = env.getRect();
    pixelRatio = Math.max(1, devicePixelRatio());
    canvasWidth = rect.width;
    canvasHeight = rect.height;
    // Setting the backing size erases the canvas and resets the context state.
    canvas.width = Math.round(canvasWidth * pixelRatio);
    canvas.height = Math.round(canvasHeight * pixelRatio);
    ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
    applyStrokeStyle();
    mirror = null;
    mirrorWords = null;
    mirrorStale = false;
    hasLastPoint = false;
  }

  // Sizes the canvas again only when its box or the pixel ratio differs from the last sizing, so a notice
  // that changed nothing keeps the trace. True when it resized (and so erased) the canvas.
  function resizeTraceCanvasIfChanged() {
    const rect = env.getRect();
    const ratio = Math.max(1, devicePixelRatio());
    if (rect.width === canvasWidth && rect.height === canvasHeight && ratio === pixelRatio) return false;
    resizeTraceCanvas();
    return true;
  }

  function clearTrace() {
    ctx.clearRect(0, 0, canvasWidth, canvasHeight);
    if (mirrorWords !== null) mirrorWords.fill(0);
    mirrorStale = false;
    hasLastPoint = false;
  }

  function syncMirror() {
    const width = canvas.width;
    const height = canvas.height;
    if (width === 0 || height === 0) return false;
    if (mirror === null || mirror.width !== width || mirror.height !== height) {
      mirror = ctx.createImageData(width, height);
      mirrorWords = new Uint32Array(mirror.data.buffer);
      tilesX = Math.ceil(width / TILE);
      dirtyTiles = new Uint8Array(tilesX * Math.ceil(height / TILE));
    }
    // Read the canvas back only when the vector path drew since the last resize or clear: a readback can be
    // slow on an accelerated canvas, and a new copy of a blank canvas is already right.
    if (mirrorStale) {
      mirror.data.set(ctx.getImageData(0, 0, width, height).data);
      mirrorStale = false;
    }
    return true;
  }

  // Puts back what changed: either the bounding box in one call, or each run of neighbouring dirty tiles in a
  // tile row, whichever copies less by a rough cost model (a call costs about as much as copying
  // PUT_CALL_PIXELS pixels). A short stroke gives one small box; a long sweep across the canvas gives a few
  // thin strips instead of the whole window.
  const PUT_CALL_PIXELS = 1500;

  function flushMirror(box) {
    const rows = dirtyTiles.length / tilesX;
    const runs = [];
    let tileCost = 0;
    for (let row = 0; row < rows; row += 1) {
      let col = 0;
      while (col < tilesX) {
        if (dirtyTiles[row * tilesX + col] === 0) {
          col += 1;
          continue;
        }
        const start = col;
        while (col < tilesX && dirtyTiles[row * tilesX + col] !== 0) {
          dirtyTiles[row * tilesX + col] = 0;
          col += 1;
        }
        runs.push(start, row, col - start);
        tileCost += PUT_CALL_PIXELS + (col - start) * TILE * TILE;
      }
    }
    const boxWidth = box.maxX - box.minX + 1;
    const boxHeight = box.maxY - box.minY + 1;
    if (PUT_CALL_PIXELS + boxWidth * boxHeight <= tileCost) {
      ctx.putImageData(mirror, 0, 0, box.minX, box.minY, boxWidth, boxHeight);
      return;
    }
    for (let i = 0; i < runs.length; i += 3) {
      // The dirty rectangle is clipped to the image by putImageData itself.
      ctx.putImageData(mirror, 0, 0, runs[i] * TILE, runs[i + 1] * TILE, runs[i + 2] * TILE, TILE);
    }
  }

  function drawDevicePath(points, snapshot, rect, autoTrace, origin) {
    const canDraw = syncMirror();
    const width = canvas.width;
    const height = canvas.height;
    const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    let word = 0;
    // A line may reach x = width or y = height (the canvas edge is on the canvas); those pixels lie outside
    // the backing store and are dropped, as a fillRect there would be.
    const plot = (x, y) => {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      mirrorWords[y * width + x] = word;
      dirtyTiles[(y >> TILE_SHIFT) * tilesX + (x >> TILE_SHIFT)] = 1;
      if (x < box.minX) box.minX = x;
      if (x > box.maxX) box.maxX = x;
      if (y < box.minY) box.minY = y;
      if (y > box.maxY) box.maxY = y;
    };
    for (const point of points) {
      const color = pointColor(point.buttons, autoTrace);
      const mapped = mapPoint(point, snapshot, rect, origin);
      if (!isOnCanvas(mapped.x, mapped.y, canvasWidth, canvasHeight)) {
        hasLastPoint = false;
        continue;
      }
      // Math.round rounds halves up (towards +infinity), as the device grid wants.
      const x = Math.round(mapped.x * pixelRatio);
      const y = Math.round(mapped.y * pixelRatio);
      if (canDraw && hasLastPoint && color !== null && (x !== lastX || y !== lastY)) {
        word = colorWord(color);
        pixelLine(lastX, lastY, x, y, plot);
      }
      lastX = x;
      lastY = y;
      hasLastPoint = true;
    }
    if (box.maxX >= box.minX) flushMirror(box);
  }

  function drawVectorPath(points, snapshot, rect, autoTrace, origin, anchor = null) {
    mirrorStale = true;
    let openColor = null;
    const closeStroke = () => {
      if (openColor !== null) {
        ctx.stroke();
        openColor = null;
      }
    };
    const useColor = (color) => {
      if (openColor === color) return;
      closeStroke();
      ctx.strokeStyle = color;
      ctx.beginPath();
      if (hasLastPoint) ctx.moveTo(lastX, lastY);
      openColor = color;
    };
    for (const point of points) {
      if (point.dx === 0 && point.dy === 0) continue;
      const color = pointColor(point.buttons, autoTrace);
      const mapped = mapPoint(point, snapshot, rect, origin, anchor);
      if (!isOnCanvas(mapped.x, mapped.y, canvasWidth, canvasHeight)) {
        closeStroke();
        hasLastPoint = false;
        continue;
      }
      if (!hasLastPoint) {
        lastX = mapped.x;
        lastY = mapped.y;
        hasLastPoint = true;
        if (color !== null) useColor(color);
      } else if (color === null) {
        closeStroke();
        lastX = mapped.x;
        lastY = mapped.y;
      } else {
        useColor(color);
        ctx.lineTo(mapped.x, mapped.y);
        lastX = mapped.x;
        lastY = mapped.y;
      }
    }
    closeStroke();
  }

  function drawTracePoints(snapshot) {
    const points = snapshot.points;
    if (!points || points.length === 0) return;
    const autoTrace = env.isAutoTrace();
    const rect = env.getRect();
    const origin = env.getScreenOrigin();
    if (snapshot.coordinate_space === 'physical') {
      drawDevicePath(points, snapshot, rect, autoTrace, origin);
    } else if (snapshot.coordinate_space === 'sensor') {
      const anchor = sensorAnchor.take(points, rect);
      // A new anchor moves the whole trace's frame: no line may join a point of the old one.
      if (anchor !== penAnchor) {
        hasLastPoint = false;
        penAnchor = anchor;
      }
      drawVectorPath(points, snapshot, rect, autoTrace, origin, anchor);
    } else {
      drawVectorPath(points, snapshot, rect, autoTrace, origin);
    }
  }

  return {
    resizeTraceCanvas,
    resizeTraceCanvasIfChanged,
    clearTrace,
    drawTracePoints,
    sensorAnchor,
    get hasLastPoint() {
      return hasLastPoint;
    },
  };
}

// ---------------------------------------------------------------------------------------------------------
// Poll loop and clear guard

/**
 * The poll chain and the clear guard. `deps`: invoke(command, args) -> Promise; renderMetrics(snapshot);
 * drawTracePoints(snapshot); clearTrace(); requestFrame(callback); onPollError(error). Frame timestamps are
 * the clock: pollFrame(now) is called with the animation frame's timestamp in milliseconds.
 */
export function createPoller(deps) {
  const state = {
    lastFrameTime: 0,
    lastMetricsTime: 0,
    pollInFlight: false,
    lastClearSignal: 0,
    clearInFlight: false,
  };

  // At most one clear_capture is outstanding; a clear asked for meanwhile is dropped, not queued.
  async function requestClear() {
    if (state.clearInFlight) return;
    state.clearInFlight = true;
    try {
      await deps.invoke('clear_capture', {});
      deps.clearTrace();
    } finally {
      state.clearInFlight = false;
    }
  }

  async function pollFrame(now) {
    if (now - state.lastFrameTime < FRAME_INTERVAL_MS) {
      deps.requestFrame(pollFrame);
      return;
    }
    state.lastFrameTime = now;
    if (!state.pollInFlight) {
      state.pollInFlight = true;
      try {
        const snapshot = await deps.invoke('get_capture_snapshot', {});
        if (now - state.lastMetricsTime >= METRICS_INTERVAL_MS) {
          deps.renderMetrics(snapshot);
          state.lastMetricsTime = now;
        }
        if (snapshot.clear_signal !== state.lastClearSignal) {
          state.lastClearSignal = snapshot.clear_signal;
          await requestClear();
        }
        // Drawn after the clear: the points gathered before it start the new trace.
        deps.drawTracePoints(snapshot);
      } catch (error) {
        deps.onPollError(error);
      } finally {
        state.pollInFlight = false;
      }
    }
    deps.requestFrame(pollFrame);
  }

  return { state, pollFrame, requestClear };
}

// ---------------------------------------------------------------------------------------------------------
// Markup

function buttonSlot(label, name) {
  if (!name) {
    return (
      `<div class="button-event reserved" aria-disabled="true"><b>${label}</b>` +
      '<span><i>0</i>/<i>0</i></span></div>'
    );
  }
  return (
    `<div class="button-event" data-button="${name}"><b>${label}</b>` +
    `<span><i id="${name}-down">0</i>/<i id="${name}-up">0</i></span></div>`
  );
}

export function pageMarkup() {
  const slots = [
    buttonSlot('L', 'left'),
    buttonSlot('M', 'middle'),
    buttonSlot('R', 'right'),
    buttonSlot('4', 'x1'),
    buttonSlot('5', 'x2'),
  ];
  for (let label = 6; label <= 12; label += 1) slots.push(buttonSlot(String(label), null));
  return `<main class="app-shell">
<section class="canvas-stage"><canvas id="trace-canvas"></canvas></section>
<section class="perimeter-frame" aria-label="Mouse input metrics">
<header class="topbar">
<div class="brand"><img class="brand-logo" src="${LOGO_PATH}" alt="Orvan Kestrav" draggable="false"></div>
<div class="button-console-anchor">
<div class="top-metrics" aria-label="Polling rate and DPI">
<div class="top-metric polling-rate-metric"><span>RATE:</span><strong id="observed-rate">0</strong><em>Hz</em></div>
<div class="top-metric dpi-section"><span>DPI:</span><strong id="dpi-value">\u2014</strong></div>
</div>
<section class="button-console" aria-label="Mouse button events">${slots.join('')}</section>
</div>
<div class="session-state">
<span class="status-dot" id="status-dot"></span>
<div><small data-i18n="captureStatus"></small><strong id="capture-status"></strong></div>
<button class="language-toggle" id="language-toggle" type="button"></button>
</div>
</header>
<aside class="corner-info" aria-label="Pointer metrics">
<div class="corner-readouts">
<section class="coordinate-row position-section"><span>POSITION</span><strong class="coordinate-value" id="cursor-position">[0,0]</strong></section>
<section class="coordinate-row max-position-section"><span>MAX POSITION</span><strong class="coordinate-value" id="max-position">[0,0]</strong></section>
</div>
<p class="sensor-note" id="sensor-note" data-i18n="sensorTraceNote" hidden></p>
<label class="auto-trace-toggle" for="auto-trace">
<input id="auto-trace" type="checkbox">
<span data-i18n="autoTrace"></span>
<button class="clear-help-button" id="clear-help-button" type="button" aria-describedby="clear-help-message">?</button>
<span class="clear-help-message" id="clear-help-message" role="tooltip" data-i18n="instructionDetail"></span>
</label>
</aside>
<aside class="wheel-control vertical-wheel-control">
<div class="vertical-wheel-layout">
<div class="direction-value wheel-up-value"><strong id="wheel-up-count">0</strong></div>
<div class="vertical-meter-row"><div class="raw-wheel-track raw-wheel-track-vertical"><i id="wheel-raw-marker"></i><strong class="track-raw-value" id="wheel-raw-value">0</strong></div></div>
<div class="direction-value wheel-down-value"><strong id="wheel-down-count">0</strong></div>
</div>
</aside>
<aside class="wheel-control horizontal-wheel-control">
<div class="horizontal-wheel-layout">
<div class="direction-value wheel-left-value"><strong id="side-wheel-left-count">0</strong></div>
<div class="horizontal-meter-stack"><div class="raw-wheel-track raw-wheel-track-horizontal"><i id="side-wheel-raw-marker"></i><strong class="track-raw-value" id="side-wheel-raw-value">0</strong></div></div>
<div class="direction-value wheel-right-value"><strong id="side-wheel-right-count">0</strong></div>
</div>
<footer class="app-footer"><span></span><span></span></footer>
</aside>
</section>
</main>`;
}

// ---------------------------------------------------------------------------------------------------------
// DOM start-up (browser only)

function readStoredLanguage(storage) {
  try {
    return languageFromStored(storage.getItem(LANGUAGE_STORAGE_KEY));
  } catch {
    // Storage can be unavailable (disabled, opaque origin); the default language applies.
    return 'zh';
  }
}

function startPage(win, doc) {
  const page = {
    language: readStoredLanguage(win.localStorage),
    lastSnapshot: null,
    screenOrigin: null,
    keys: { spaceArmed: false },
    verticalMeter: createWheelMeterState(),
    horizontalMeter: createWheelMeterState(),
  };

  doc.getElementById('app').innerHTML = pageMarkup();
  const byId = (id) => doc.getElementById(id);
  const el = {
    canvas: byId('trace-canvas'),
    rate: byId('observed-rate'),
    dpiValue: byId('dpi-value'),
    dpiSection: doc.querySelector('.dpi-section'),
    position: byId('cursor-position'),
    maxPosition: byId('max-position'),
    statusDot: byId('status-dot'),
    status: byId('capture-status'),
    languageToggle: byId('language-toggle'),
    helpButton: byId('clear-help-button'),
    autoTrace: byId('auto-trace'),
    sensorNote: byId('sensor-note'),
    wheelUp: byId('wheel-up-count'),
    wheelDown: byId('wheel-down-count'),
    wheelValue: byId('wheel-raw-value'),
    wheelMarker: byId('wheel-raw-marker'),
    wheelTrack: doc.querySelector('.raw-wheel-track-vertical'),
    sideLeft: byId('side-wheel-left-count'),
    sideRight: byId('side-wheel-right-count'),
    sideValue: byId('side-wheel-raw-value'),
    sideMarker: byId('side-wheel-raw-marker'),
    sideTrack: doc.querySelector('.raw-wheel-track-horizontal'),
    footer: doc.querySelectorAll('.app-footer span'),
    slots: BUTTON_NAMES.map((name) => ({
      name,
      slot: doc.querySelector(`.button-event[data-button="${name}"]`),
      down: byId(`${name}-down`),
      up: byId(`${name}-up`),
    })),
  };

  // The panel writes only what changed: remember the last text and property per element.
  const written = new WeakMap();
  function setText(node, text) {
    const memo = written.get(node) ?? {};
    if (memo.text !== text) {
      node.textContent = text;
      memo.text = text;
      written.set(node, memo);
    }
  }
  function setProperty(node, name, value) {
    const memo = written.get(node) ?? {};
    if (memo[name] !== value) {
      node.style.setProperty(name, value);
      memo[name] = value;
      written.set(node, memo);
    }
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function setHidden(node, hidden) {
    if (node.hidden !== hidden) node.hidden = hidden;
  }
  const t = (key) => translate(page.language, key);

  const renderer = createTraceRenderer(el.canvas, {
    getRect: () => el.canvas.getBoundingClientRect(),
    getDevicePixelRatio: () => win.devicePixelRatio,
    getScreenOrigin: () => page.screenOrigin,
    isAutoTrace: () => el.autoTrace.checked,
  });

  function showStatus(text) {
    setText(el.status, text);
  }

  function updateDpiReadout(snapshot) {
    const readout = dpiReadout(snapshot);
    setText(el.dpiValue, readout.text);
    setAttr(el.dpiSection, 'title', t(readout.titleKey));
    el.dpiSection.classList.toggle('connected', readout.connected);
    el.dpiSection.classList.toggle('live', readout.live);
  }

  function updateWheelMeter(delta, totalCount, meter, track, marker, baseSpacing, inverted) {
    const step = wheelMeterStep(delta, totalCount, meter, baseSpacing, inverted);
    setProperty(marker, '--marker-position', step.position);
    setProperty(track, '--tick-spacing', step.tickSpacing);
    return step.value;
  }

  function renderMetrics(snapshot) {
    page.lastSnapshot = snapshot;
    const m = snapshot.metrics;
    setText(el.rate, String(snapshot.observed_rate));
    setText(el.position, formatPair(m.position[0], m.position[1]));
    setText(el.maxPosition, formatPair(m.max_x, m.max_y));
    updateDpiReadout(snapshot);
    setText(el.wheelUp, formatCount(m.wheel_up_count));
    setText(el.wheelDown, formatCount(m.wheel_down_count));
    const wheel = updateWheelMeter(
      m.wheel_delta,
      m.wheel_up_count + m.wheel_down_count,
      page.verticalMeter,
      el.wheelTrack,
      el.wheelMarker,
      VERTICAL_TICK_BASE_PX,
      true,
    );
    setText(el.wheelValue, formatCount(wheel));
    setText(el.sideLeft, formatCount(m.side_wheel_left_count));
    setText(el.sideRight, formatCount(m.side_wheel_right_count));
    const side = updateWheelMeter(
      m.side_wheel_delta,
      m.side_wheel_left_count + m.side_wheel_right_count,
      page.horizontalMeter,
      el.sideTrack,
      el.sideMarker,
      HORIZONTAL_TICK_BASE_PX,
      false,
    );
    setText(el.sideValue, formatCount(side));
    for (const { name, slot, down, up } of el.slots) {
      setText(down, formatCount(m.button_counts[`${name}_down`]));
      setText(up, formatCount(m.button_counts[`${name}_up`]));
      slot.classList.toggle('pressed', m.buttons[name] === true);
    }
    el.statusDot.classList.toggle('live', snapshot.active === true);
    showStatus(captureStatusText(snapshot, page.language));
    // Sensor counts are not screen positions: the trace's place on the page is only anchored, so say so.
    setHidden(el.sensorNote, snapshot.coordinate_space !== 'sensor');
  }

  function applyLanguage() {
    for (const node of doc.querySelectorAll('[data-i18n]')) {
      setText(node, t(node.dataset.i18n));
    }
    el.canvas.setAttribute('aria-label', t('canvasAria'));
    setText(el.languageToggle, page.language === 'en' ? '中文' : 'EN');
    const toggleTitle = t(page.language === 'en' ? 'switchToChinese' : 'switchToEnglish');
    el.languageToggle.setAttribute('title', toggleTitle);
    el.languageToggle.setAttribute('aria-label', toggleTitle);
    el.helpButton.setAttribute('aria-label', t('clearHelpLabel'));
    showStatus(captureStatusText(page.lastSnapshot, page.language));
    if (page.lastSnapshot) updateDpiReadout(page.lastSnapshot);
    setText(el.footer[0], t('inputFooter'));
    setText(el.footer[1], t('build'));
  }

  function invoke(command, args) {
    // Looked up per call: the page never caches which shell provided the bridge.
    return win.kestrav.invoke(command, args);
  }

  const poller = createPoller({
    invoke,
    renderMetrics,
    drawTracePoints: renderer.drawTracePoints,
    clearTrace: renderer.clearTrace,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    onPollError(error) {
      console.error('Capture polling failed', error);
      showStatus(t('captureError'));
    },
  });

  win.addEventListener('keydown', (event) => {
    if (spaceKeyDown(event, page.keys) === 'arm') event.preventDefault();
  });
  win.addEventListener('keyup', (event) => {
    if (spaceKeyUp(event, page.keys) !== 'clear') return;
    event.preventDefault();
    poller.requestClear().catch((error) => console.error('Failed to clear capture', error));
  });
  win.addEventListener('blur', () => {
    page.keys.spaceArmed = false;
  });
  win.addEventListener('mousemove', (event) => {
    page.screenOrigin = { x: event.screenX - event.clientX, y: event.screenY - event.clientY };
  });
  // Sightings of the pointer over the window anchor a "sensor" trace. A mouseout with no related target means
  // the pointer left the document (the window), not just one element.
  win.addEventListener('mousemove', (event) => renderer.sensorAnchor.pointerMoved(event.clientX, event.clientY));
  doc.addEventListener('mouseout', (event) => {
    if (event.relatedTarget === null) renderer.sensorAnchor.pointerLeft();
  });
  win.addEventListener('contextmenu', (event) => event.preventDefault());
  win.addEventListener('resize', () => renderer.resizeTraceCanvas());
  // NOTE: the canvas's box can change without a window resize. The module script runs before the style
  // sheet has necessarily arrived (seen in WebKit on a loaded machine): the canvas is then sized at
  // DOMContentLoaded from its intrinsic 300 x 150, the sheet stretches it over the window later, and the
  // whole trace is drawn into a 300 x 150 backing store and lost off its edges. So the canvas is also sized
  // again whenever its own box changes.
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => renderer.resizeTraceCanvasIfChanged()).observe(el.canvas);
  }
  win.addEventListener('beforeunload', () => {
    try {
      Promise.resolve(invoke('set_capture_enabled', { enabled: false })).catch(() => {});
    } catch {
      // The page is going away; nothing is left to report to.
    }
  });
  el.languageToggle.addEventListener('click', () => {
    page.language = otherLanguage(page.language);
    try {
      win.localStorage.setItem(LANGUAGE_STORAGE_KEY, page.language);
    } catch (error) {
      console.error('Failed to store the language', error);
    }
    applyLanguage();
  });

  doc.addEventListener('DOMContentLoaded', async () => {
    applyLanguage();
    el.statusDot.classList.add('armed');
    showStatus(t('waitingForMotion'));
    renderer.resizeTraceCanvas();
    try {
      await invoke('set_capture_enabled', { enabled: true });
    } catch (error) {
      console.error('Failed to start capture', error);
      showStatus(t('captureError'));
    }
    win.requestAnimationFrame(poller.pollFrame);
    // Marker for end-to-end tests: start-up has run and polling is scheduled.
    doc.documentElement.dataset.ready = 'true';
  });
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  startPage(window, document);
}
