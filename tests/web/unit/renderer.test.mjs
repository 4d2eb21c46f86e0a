// The trace renderer over a recording canvas: device-pixel path, vector path, sizing and pen lifting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTraceRenderer } from '../../../web/assets/kestrav-page.js';
import { createFakeCanvas, filledPixels } from '../support/fake-canvas.mjs';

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

test('device path: worked lines, both ends, shared joins, identity transform', () => {
  const { ops, ctx, renderer } = setup();
  renderer.drawTracePoints(physical([[0, 0], [4, 2], [7, 3]]));
  assert.deepEqual(filledPixels(ops), [
    `0,0@${GREEN}`, `1,1@${GREEN}`, `2,1@${GREEN}`, `3,2@${GREEN}`, `4,2@${GREEN}`,
    `4,2@${GREEN}`, `5,2@${GREEN}`, `6,3@${GREEN}`, `7,3@${GREEN}`,
  ]);
  assert.ok(ops.every((o) => o.op !== 'fillRect' || (o.w === 1 && o.h === 1 && o.transform[0] === 1)));
  assert.deepEqual(ctx.transform, [1, 0, 0, 1, 0, 0], 'standing transform restored (ratio 1)');
});

test('device path: pixel ratio 2 maps page units to device pixels and restores the standing transform', () => {
  const { ops, ctx, renderer } = setup({ ratio: 2 });
  renderer.drawTracePoints(physical([[10, 10], [15, 10]], { scale: 2, wx: -1920, wy: 40 }));
  const pixels = filledPixels(ops);
  assert.equal(pixels.length, 11, 'a 10 device pixel move fills 11 pixels');
  assert.equal(pixels[0], `20,20@${GREEN}`);
  assert.equal(pixels.at(-1), `30,20@${GREEN}`);
  assert.deepEqual(ctx.transform, [2, 0, 0, 2, 0, 0]);
});

test('device path: cases that draw nothing or lift the pen', () => {
  const cases = [
    { name: 'first point alone', points: [[5, 5]], pixels: 0 },
    { name: 'same device pixel twice', points: [[5, 5], [5.2, 4.9]], pixels: 0 },
    { name: 'no button moves the pen without drawing', points: [[0, 0], [9, 0, null], [9, 3]], pixels: 4 },
    { name: 'edges are on the canvas', points: [[0, 0], [100, 0], [100, 50]], pixels: 101 + 51 - 1 + 1 },
    { name: 'off the canvas lifts the pen', points: [[90, 10], [100.1, 10], [95, 10], [96, 10]], pixels: 2 },
    { name: 'above the canvas lifts the pen', points: [[5, 0], [5, -0.1], [5, 5], [5, 6]], pixels: 2 },
    { name: 'zero steps are drawn like any other', points: [[1, 1, 'left', 0, 0], [3, 1, 'left', 0, 0]], pixels: 3 },
  ];
  for (const c of cases) {
    const { ops, renderer } = setup();
    renderer.drawTracePoints(physical(c.points));
    assert.equal(filledPixels(ops).length, c.pixels, c.name);
  }
});

test('device path: colour per held button and auto trace', () => {
  const { ops, renderer, env } = setup();
  renderer.drawTracePoints(physical([[0, 0], [1, 0, 'middle'], [2, 0, 'right'], [3, 0, 'x1'], [4, 0, 'x2'], [5, 0, null]]));
  assert.deepEqual(filledPixels(ops), ['0,0@#57a9ff', '1,0@#57a9ff', '1,0@#ff7260', '2,0@#ff7260', '2,0@#ffb13b',
    '3,0@#ffb13b', '3,0@#ff8a3d', '4,0@#ff8a3d']);
  ops.length = 0;
  env.autoTrace = true;
  renderer.drawTracePoints(physical([[6, 0, null], [8, 0, 'right']]));
  assert.deepEqual(filledPixels(ops), [`5,0@${GREEN}`, `6,0@${GREEN}`, `6,0@${GREEN}`, `7,0@${GREEN}`, `8,0@${GREEN}`]);
});

test('trace continues across snapshots; clear, resize and empty snapshots', () => {
  const { ops, renderer } = setup();
  renderer.drawTracePoints(physical([[0, 0], [2, 0]]));
  renderer.drawTracePoints({ ...physical([]), points: [] });
  assert.ok(renderer.hasLastPoint, 'an empty snapshot leaves the pen down');
  ops.length = 0;
  renderer.drawTracePoints(physical([[4, 0]]));
  assert.deepEqual(filledPixels(ops), [`2,0@${GREEN}`, `3,0@${GREEN}`, `4,0@${GREEN}`], 'joins the previous snapshot');

  renderer.clearTrace();
  assert.deepEqual(ops.at(-1), { op: 'clearRect', x: 0, y: 0, w: 100, h: 50 });
  ops.length = 0;
  renderer.drawTracePoints(physical([[6, 0]]));
  assert.equal(filledPixels(ops).length, 0, 'after a clear the next point starts a new line');

  renderer.resizeTraceCanvas();
  assert.equal(renderer.hasLastPoint, false, 'a resize lifts the pen');
});

test('device path: a canvas offset inside the page shifts the mapping', () => {
  const { ops, renderer } = setup({ left: 10, top: 5 });
  renderer.drawTracePoints(physical([[20, 15], [21, 15]]));
  assert.deepEqual(filledPixels(ops), [`10,10@${GREEN}`, `11,10@${GREEN}`]);
});

function vector(points, space = 'quartz') {
  return { ...physical(points), coordinate_space: space };
}

const pathOps = (ops) => ops.filter((o) => o.op !== 'fillRect').map((o) => (o.op === 'stroke' ? `stroke ${o.color}` : o.x === undefined ? o.op : `${o.op} ${o.x},${o.y}`));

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
