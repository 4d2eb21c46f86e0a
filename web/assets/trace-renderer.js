// The movement trace on its canvas: the colour of each stretch, a device-pixel path of integer lines for
// "physical" snapshots, a vector path for the others, and the canvas's sizing and clearing. Works on any
// object with the 2D context calls it uses, so the paths run under node with a recording context.
import { createSensorAnchor, isOnCanvas, mapPoint, pixelLine } from './trace-geometry.js';

export const BUTTON_NAMES = ['left', 'middle', 'right', 'x1', 'x2'];

// Priority order matters: the first held button in this order picks the colour.
export const traceColors = {
  left: '#00ff00',
  middle: '#57a9ff',
  right: '#ff7260',
  x1: '#ffb13b',
  x2: '#ff8a3d',
};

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

// The device-pixel path writes the line's pixels into a copy of the backing store (the mirror) and puts the
// changed pixels back once per call. Filling 1 x 1 rectangles costs about 2 us a pixel in Chromium, which
// put a fast 1000-point snapshot at 40 ms; writing words and a few putImageData calls gives the same pixels
// (the colours are opaque) well inside the 2 ms budget. putImageData works in device pixels whatever the
// transform, so the standing transform is never touched. The copy is dropped on resize (the canvas is
// blank then) and marked stale when the vector path strokes onto the canvas behind its back.
const TILE_SHIFT = 5;
const TILE = 1 << TILE_SHIFT;

// Puts back what changed: either the bounding box in one call, or each run of neighbouring dirty tiles in a
// tile row, whichever copies less by a rough cost model (a call costs about as much as copying
// PUT_CALL_PIXELS pixels). A short stroke gives one small box; a long sweep across the canvas gives a few
// thin strips instead of the whole window.
const PUT_CALL_PIXELS = 1500;

// The trace's few colours as image words, by their "#rrggbb" text.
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

function createMirror() {
  return { image: null, words: null, stale: false, tilesX: 0, dirtyTiles: null };
}

/** Brings the mirror to the canvas's backing size; false when the canvas has no pixel to draw into. */
function syncMirror(mirror, canvas, ctx) {
  const width = canvas.width;
  const height = canvas.height;
  if (width === 0 || height === 0) return false;
  if (mirror.image === null || mirror.image.width !== width || mirror.image.height !== height) {
    mirror.image = ctx.createImageData(width, height);
    mirror.words = new Uint32Array(mirror.image.data.buffer);
    mirror.tilesX = Math.ceil(width / TILE);
    mirror.dirtyTiles = new Uint8Array(mirror.tilesX * Math.ceil(height / TILE));
  }
  // Read the canvas back only when the vector path drew since the last resize or clear: a readback can be
  // slow on an accelerated canvas, and a new copy of a blank canvas is already right.
  if (mirror.stale) {
    mirror.image.data.set(ctx.getImageData(0, 0, width, height).data);
    mirror.stale = false;
  }
  return true;
}

function flushMirror(mirror, ctx, box) {
  const { dirtyTiles, tilesX } = mirror;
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
    ctx.putImageData(mirror.image, 0, 0, box.minX, box.minY, boxWidth, boxHeight);
    return;
  }
  for (let i = 0; i < runs.length; i += 3) {
    // The dirty rectangle is clipped to the image by putImageData itself.
    ctx.putImageData(mirror.image, 0, 0, runs[i] * TILE, runs[i + 1] * TILE, runs[i + 2] * TILE, TILE);
  }
}

// What the two paths share: `surface` is {canvas, ctx, mirror, view}, with view = {pixelRatio, width, height}
// (the canvas's box in page units at the last sizing); `pen` is {down, x, y}, the last point of the trace (in
// device pixels after the device path, page units after the vector path); `frame` is {snapshot, rect, origin,
// anchor, autoTrace}, what one snapshot's points are mapped and coloured with.

function drawDevicePath(surface, pen, points, frame) {
  const { canvas, ctx, mirror, view } = surface;
  const canDraw = syncMirror(mirror, canvas, ctx);
  const width = canvas.width;
  const height = canvas.height;
  const { words, dirtyTiles, tilesX } = mirror;
  const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  let word = 0;
  // A line may reach x = width or y = height (the canvas edge is on the canvas); those pixels lie outside
  // the backing store and are dropped, as a fillRect there would be.
  const plot = (x, y) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    words[y * width + x] = word;
    dirtyTiles[(y >> TILE_SHIFT) * tilesX + (x >> TILE_SHIFT)] = 1;
    if (x < box.minX) box.minX = x;
    if (x > box.maxX) box.maxX = x;
    if (y < box.minY) box.minY = y;
    if (y > box.maxY) box.maxY = y;
  };
  for (const point of points) {
    const color = pointColor(point.buttons, frame.autoTrace);
    const mapped = mapPoint(point, frame.snapshot, frame.rect, frame.origin);
    if (!isOnCanvas(mapped.x, mapped.y, view.width, view.height)) {
      pen.down = false;
      continue;
    }
    // Math.round rounds halves up (towards +infinity), as the device grid wants.
    const x = Math.round(mapped.x * view.pixelRatio);
    const y = Math.round(mapped.y * view.pixelRatio);
    if (canDraw && pen.down && color !== null && (x !== pen.x || y !== pen.y)) {
      word = colorWord(color);
      pixelLine(pen.x, pen.y, x, y, plot);
    }
    pen.x = x;
    pen.y = y;
    pen.down = true;
  }
  if (box.maxX >= box.minX) flushMirror(mirror, ctx, box);
}

function drawVectorPath(surface, pen, points, frame) {
  const { ctx, mirror, view } = surface;
  mirror.stale = true;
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
    if (pen.down) ctx.moveTo(pen.x, pen.y);
    openColor = color;
  };
  for (const point of points) {
    if (point.dx === 0 && point.dy === 0) continue;
    const color = pointColor(point.buttons, frame.autoTrace);
    const mapped = mapPoint(point, frame.snapshot, frame.rect, frame.origin, frame.anchor);
    if (!isOnCanvas(mapped.x, mapped.y, view.width, view.height)) {
      closeStroke();
      pen.down = false;
      continue;
    }
    if (!pen.down) {
      pen.x = mapped.x;
      pen.y = mapped.y;
      pen.down = true;
      if (color !== null) useColor(color);
    } else if (color === null) {
      closeStroke();
      pen.x = mapped.x;
      pen.y = mapped.y;
    } else {
      useColor(color);
      ctx.lineTo(mapped.x, mapped.y);
      pen.x = mapped.x;
      pen.y = mapped.y;
    }
  }
  closeStroke();
}

// One device pixel wide at the canvas's standing transform (`pixelRatio` at least 1).
function applyStrokeStyle(ctx, pixelRatio) {
  ctx.lineWidth = 1 / pixelRatio;
  ctx.lineCap = 'butt';
  ctx.lineJoin = 'miter';
  ctx.strokeStyle = traceColors.left;
  ctx.shadowColor = 'transparent';
  ctx.shadowBlur = 0;
}

/**
 * The trace renderer over a canvas. `env` supplies what it reads from the page:
 * getRect() -> {left, top, width, height} in page units, getDevicePixelRatio(), getScreenOrigin() -> {x, y}
 * or null, isAutoTrace() -> boolean. The anchor of "sensor" snapshots is its own (`sensorAnchor`); the page
 * tells it where the pointer came over the window.
 */
export function createTraceRenderer(canvas, env) {
  const ctx = canvas.getContext('2d', { alpha: true });
  const view = { pixelRatio: 1, width: 0, height: 0 };
  const surface = { canvas, ctx, mirror: createMirror(), view };
  const pen = { down: false, x: 0, y: 0 };
  const sensorAnchor = createSensorAnchor();
  let penAnchor = null; // the sensor anchor the pen's last point was mapped with

  function devicePixelRatio() {
    const ratio = Number(env.getDevicePixelRatio());
    return ratio > 0 ? ratio : 1;
  }

  function resizeTraceCanvas() {
    const rect = env.getRect();
    view.pixelRatio = Math.max(1, devicePixelRatio());
    view.width = rect.width;
    view.height = rect.height;
    // Setting the backing size erases the canvas and resets the context state.
    canvas.width = Math.round(view.width * view.pixelRatio);
    canvas.height = Math.round(view.height * view.pixelRatio);
    ctx.setTransform(view.pixelRatio, 0, 0, view.pixelRatio, 0, 0);
    applyStrokeStyle(ctx, view.pixelRatio);
    surface.mirror = createMirror();
    pen.down = false;
  }

  // Sizes the canvas again only when its box or the pixel ratio differs from the last sizing, so a notice
  // that changed nothing keeps the trace. True when it resized (and so erased) the canvas.
  function resizeTraceCanvasIfChanged() {
    const rect = env.getRect();
    const ratio = Math.max(1, devicePixelRatio());
    if (rect.width === view.width && rect.height === view.height && ratio === view.pixelRatio) return false;
    resizeTraceCanvas();
    return true;
  }

  function clearTrace() {
    ctx.clearRect(0, 0, view.width, view.height);
    if (surface.mirror.words !== null) surface.mirror.words.fill(0);
    surface.mirror.stale = false;
    pen.down = false;
  }

  function drawTracePoints(snapshot) {
    const points = snapshot.points;
    if (!points || points.length === 0) return;
    const rect = env.getRect();
    const frame = { snapshot, rect, origin: env.getScreenOrigin(), anchor: null, autoTrace: env.isAutoTrace() };
    if (snapshot.coordinate_space === 'physical') {
      drawDevicePath(surface, pen, points, frame);
      return;
    }
    if (snapshot.coordinate_space === 'sensor') {
      frame.anchor = sensorAnchor.take(points, rect);
      // A new anchor moves the whole trace's frame: no line may join a point of the old one.
      if (frame.anchor !== penAnchor) {
        pen.down = false;
        penAnchor = frame.anchor;
      }
    }
    drawVectorPath(surface, pen, points, frame);
  }

  return {
    resizeTraceCanvas,
    resizeTraceCanvasIfChanged,
    clearTrace,
    drawTracePoints,
    sensorAnchor,
    get hasLastPoint() {
      return pen.down;
    },
  };
}
