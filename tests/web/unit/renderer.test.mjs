// The trace renderer over a recording canvas: device-pixel path, vector path, sizing and pen lifting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTraceRenderer } from '../../../web/assets/trace-renderer.js';
import { createFakeCanvas, painted } from '../support/fake-canvas.mjs';

const GREEN = '#00ff00';
const held = (name) => ({ left: false, middle: false, right: false, x1: false, x2: false, ...(name ? { [name]: true } : {}) });

function setup({ width = 100, height = 50, ratio = 1, left = 0, top = 0, autoTrace = false, origin = null } = {}) {
  const { canvas, ctx, ops } = createFakeCanvas();
  const env = {
    rect: { left, top, width, height },
    ratio,
    autoTrace,
    origin,
    getRect: () => env.rect,
    getDevicePixelRatio: () => env.ratio,
    getScreenOrigin: () => env.origin,
    isAutoTrace: () => env.autoTrace,
  };
  const renderer = createTraceRenderer(canvas, env);
  renderer.resizeTraceCanvas();
  ops.length = 0;
  return { canvas, ctx, ops, env, renderer };
}

// Points in page units, turned into physical screen pixels with the given scale and window origin.
function physical(points, { scale = 1, wx = 0, wy = 0 } = {}) {
  return {
    coordinate_space: 'physical',
    scale_factor: scale,
    window_x: wx,
    window_y: wy,
    points: points.map(([x, y, button = 'left', dx = 1, dy = 0]) => ({
      dx,
      dy,
      screen_x: x * scale + wx,
      screen_y: y * scale + wy,
      buttons: held(button),
    })),
  };
}

test('sizing: backing store, transform, stroke style and rounding', () => {
  const { canvas, ctx } = setup({ width: 100.4, height: 50.2, ratio: 1.5 });
  assert.equal(canvas.width, 151);
  assert.equal(canvas.height, 75);
  assert.deepEqual(ctx.transform, [1.5, 0, 0, 1.5, 0, 0]);
  assert.equal(ctx.lineWidth, 1 / 1.5);
  assert.equal(ctx.strokeStyle, GREEN);
  const low = setup({ ratio: 0.5 });
  assert.deepEqual(low.ctx.transform, [1, 0, 0, 1, 0, 0], 'a ratio under 1 counts as 1');
  assert.equal(low.ctx.lineWidth, 1);
});

const px = (list, color = GREEN) => list.map(([x, y]) => `${x},${y}@${color}`);

test('device path: the integer lines of the device pixels, joined across points', () => {
  const { ctx, renderer } = setup();
  renderer.drawTracePoints(physical([[0, 0], [4, 2], [7, 3]]));
  assert.deepEqual(painted(ctx), px([[0, 0], [1, 1], [2, 1], [3, 2], [4, 2], [5, 2], [6, 3], [7, 3]]));
  assert.deepEqual(ctx.transform, [1, 0, 0, 1, 0, 0], 'standing transform untouched');
});

test('device path: pixel ratio 2 maps page units to device pixels', () => {
  const { ctx, renderer } = setup({ ratio: 2 });
  renderer.drawTracePoints(physical([[10, 10], [15, 10]], { scale: 2, wx: -1920, wy: 40 }));
  assert.deepEqual(painted(ctx), px(Array.from({ length: 11 }, (_, i) => [20 + i, 20])), 'a 10 device pixel move fills 11 pixels');
  assert.deepEqual(ctx.transform, [2, 0, 0, 2, 0, 0]);
});

test('device path: cases that draw nothing or lift the pen', () => {
  const cases = [
    { name: 'first point alone', points: [[5, 5]], pixels: 0 },
    { name: 'same device pixel twice', points: [[5, 5], [5.2, 4.9]], pixels: 0 },
    { name: 'no button moves the pen without drawing', points: [[0, 0], [9, 0, null], [9, 3]], pixels: 4 },
    // x = 100 and y = 50 are on the canvas, but their pixels lie just outside the 100 x 50 backing store.
    { name: 'edges are on the canvas', points: [[0, 0], [100, 0], [100, 50]], pixels: 100 },
    { name: 'off the canvas lifts the pen', points: [[90, 10], [100.1, 10], [95, 10], [96, 10]], pixels: 2 },
    { name: 'above the canvas lifts the pen', points: [[5, 0], [5, -0.1], [5, 5], [5, 6]], pixels: 2 },
    { name: 'zero steps are drawn like any other', points: [[1, 1, 'left', 0, 0], [3, 1, 'left', 0, 0]], pixels: 3 },
  ];
  for (const c of cases) {
    const { ctx, renderer } = setup();
    renderer.drawTracePoints(physical(c.points));
    assert.equal(painted(ctx).length, c.pixels, c.name);
  }
});

test('device path: colour per held button, the later segment wins the shared pixel; auto trace', () => {
  const { ctx, renderer, env } = setup();
  renderer.drawTracePoints(physical([[0, 0], [1, 0, 'middle'], [2, 0, 'right'], [3, 0, 'x1'], [4, 0, 'x2'], [5, 0, null]]));
  assert.deepEqual(painted(ctx), ['0,0@#57a9ff', '1,0@#ff7260', '2,0@#ffb13b', '3,0@#ff8a3d', '4,0@#ff8a3d']);
  env.autoTrace = true;
  renderer.drawTracePoints(physical([[6, 0, null], [8, 0, 'right']]));
  assert.deepEqual(painted(ctx).slice(4), ['4,0@#ff8a3d', ...px([[5, 0], [6, 0], [7, 0], [8, 0]])]);
});

test('trace continues across snapshots; clear, resize and empty snapshots', () => {
  const { ctx, renderer } = setup();
  renderer.drawTracePoints(physical([[0, 0], [2, 0]]));
  renderer.drawTracePoints({ ...physical([]), points: [] });
  assert.ok(renderer.hasLastPoint, 'an empty snapshot leaves the pen down');
  renderer.drawTracePoints(physical([[4, 0]]));
  assert.deepEqual(painted(ctx), px([[0, 0], [1, 0], [2, 0], [3, 0], [4, 0]]), 'joins the previous snapshot');

  renderer.clearTrace();
  assert.deepEqual(ctx.ops.at(-1), { op: 'clearRect', x: 0, y: 0, w: 100, h: 50 });
  assert.deepEqual(painted(ctx), []);
  renderer.drawTracePoints(physical([[6, 0]]));
  assert.deepEqual(painted(ctx), [], 'after a clear the next point starts a new line');
  renderer.drawTracePoints(physical([[8, 0]]));
  assert.deepEqual(painted(ctx), px([[6, 0], [7, 0], [8, 0]]), 'the cleared pixels do not come back');

  renderer.resizeTraceCanvas();
  assert.equal(renderer.hasLastPoint, false, 'a resize lifts the pen');
});

test('device path: a canvas offset inside the page shifts the mapping', () => {
  const { ctx, renderer } = setup({ left: 10, top: 5 });
  renderer.drawTracePoints(physical([[20, 15], [21, 15]]));
  assert.deepEqual(painted(ctx), px([[10, 10], [11, 10]]));
});

test('device path keeps what the vector path stroked meanwhile', () => {
  const { ctx, renderer } = setup();
  renderer.drawTracePoints(physical([[0, 0], [2, 0]]));
  ctx.fillStyle = '#123456';
  ctx.fillRect(3, 0, 1, 1); // stands in for a stroke of the vector path
  renderer.drawTracePoints(vector([[400, 40]])); // off the canvas: the pen lifts
  renderer.drawTracePoints(physical([[4, 0], [6, 0]]));
  assert.deepEqual(painted(ctx), [...px([[0, 0], [1, 0], [2, 0]]), '3,0@#123456', ...px([[4, 0], [5, 0], [6, 0]])]);

  // The same when the vector path drew first, before the device path ever made its copy.
  const fresh = setup();
  fresh.ctx.fillStyle = '#123456';
  fresh.ctx.fillRect(3, 0, 1, 1);
  fresh.renderer.drawTracePoints(vector([[400, 40]]));
  fresh.renderer.drawTracePoints(physical([[4, 0], [6, 0]]));
  assert.deepEqual(painted(fresh.ctx), ['3,0@#123456', ...px([[4, 0], [5, 0], [6, 0]])]);
});

test('device path writes back only what changed: a box for a short stroke, strips for a long sweep', () => {
  const cases = [
    { name: 'short stroke', points: [[10, 10], [20, 10], [20, 40]], pixels: 41, maxPuts: 1, maxArea: 11 * 31 },
    { name: 'diagonal sweep', points: [[0, 0], [999, 599]], pixels: 1000, maxPuts: 40, maxArea: (1000 * 600) / 8 },
  ];
  for (const c of cases) {
    const { ctx, renderer } = setup({ width: 1000, height: 600 });
    renderer.drawTracePoints(physical(c.points));
    const puts = ctx.ops.filter((o) => o.op === 'putImageData');
    const area = puts.reduce((sum, o) => sum + o.sw * o.sh, 0);
    assert.ok(puts.length <= c.maxPuts && area <= c.maxArea, `${c.name}: ${puts.length} puts, ${area} pixels`);
    assert.equal(painted(ctx).length, c.pixels, `${c.name}: every pixel of the line is written back`);
  }
});

function vector(points, space = 'quartz') {
  return { ...physical(points), coordinate_space: space };
}

const pathOps = (ops) => ops.filter((o) => ['beginPath', 'moveTo', 'lineTo', 'stroke'].includes(o.op)).map((o) => (o.op === 'stroke' ? `stroke ${o.color}` : o.x === undefined ? o.op : `${o.op} ${o.x},${o.y}`));

test('vector path: one stroke per colour run, joined to the last point', () => {
  const { ops, renderer } = setup();
  renderer.drawTracePoints(vector([[0, 0], [1, 0], [2, 0], [3, 0, 'right'], [4, 0, 'right']], 'anything'));
  assert.deepEqual(pathOps(ops), [
    'beginPath', 'moveTo 0,0', 'lineTo 1,0', 'lineTo 2,0', `stroke ${GREEN}`,
    'beginPath', 'moveTo 2,0', 'lineTo 3,0', 'lineTo 4,0', 'stroke #ff7260',
  ]);
  ops.length = 0;
  renderer.drawTracePoints(vector([[5, 0, 'right']]));
  assert.deepEqual(pathOps(ops), ['beginPath', 'moveTo 4,0', 'lineTo 5,0', 'stroke #ff7260'], 'continues the previous snapshot');
});

test('vector path: zero steps are skipped, no button and off-canvas break the line', () => {
  const { ops, renderer } = setup();
  renderer.drawTracePoints(vector([[0, 0], [50, 40, 'left', 0, 0], [1, 0], [2, 0, null], [3, 0], [200, 0], [4, 0], [5, 0]]));
  assert.deepEqual(pathOps(ops), [
    'beginPath', 'moveTo 0,0', 'lineTo 1,0', `stroke ${GREEN}`,
    'beginPath', 'moveTo 2,0', 'lineTo 3,0', `stroke ${GREEN}`,
    'beginPath', 'moveTo 4,0', 'lineTo 5,0', `stroke ${GREEN}`,
  ]);
});

test('vector path: quartz maps through the viewport origin once a mouse move gave it', () => {
  const { ops, renderer, env } = setup();
  env.origin = { x: 100, y: 200 };
  const snapshot = {
    coordinate_space: 'quartz', scale_factor: 2, window_x: 0, window_y: 0,
    points: [[110, 210], [120, 230]].map(([x, y]) => ({ dx: 1, dy: 1, screen_x: x, screen_y: y, buttons: held('left') })),
  };
  renderer.drawTracePoints(snapshot);
  assert.deepEqual(pathOps(ops), ['beginPath', 'moveTo 10,10', 'lineTo 20,30', `stroke ${GREEN}`]);
});

// Found by the end-to-end tests on a loaded machine: the style sheet arrived after start-up, the canvas's box
// grew from 300 x 150 to the window, and the backing store kept the old size.
test('the canvas is sized again when its box or the pixel ratio changed, and only then', () => {
  const { canvas, ctx, env, renderer } = setup({ width: 300, height: 150 });
  renderer.drawTracePoints(physical([[0, 0], [2, 0]]));
  assert.equal(renderer.resizeTraceCanvasIfChanged(), false, 'same box, same ratio');
  assert.deepEqual(painted(ctx), px([[0, 0], [1, 0], [2, 0]]), 'a notice that changed nothing keeps the trace');

  const cases = [
    { name: 'the style sheet stretched the canvas', rect: { width: 1280, height: 760 }, ratio: 1, backing: [1280, 760] },
    { name: 'the pixel ratio changed', rect: { width: 1280, height: 760 }, ratio: 2, backing: [2560, 1520] },
  ];
  for (const c of cases) {
    env.rect = { left: 0, top: 0, ...c.rect };
    env.ratio = c.ratio;
    assert.equal(renderer.resizeTraceCanvasIfChanged(), true, c.name);
    assert.deepEqual([canvas.width, canvas.height], c.backing, c.name);
    assert.equal(renderer.hasLastPoint, false, `${c.name}: the pen is lifted`);
  }
});
