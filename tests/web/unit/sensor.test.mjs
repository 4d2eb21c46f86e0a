// The "sensor" trace (relative counts, as a Wayland session sends them): the mapping, the rules that pin the
// counts to the page, and what the renderer does with them. Physical and quartz snapshots must not notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSensorAnchor, mapPoint } from '../../../web/assets/trace-geometry.js';
import { createTraceRenderer } from '../../../web/assets/trace-renderer.js';
import { createFakeCanvas, painted } from '../support/fake-canvas.mjs';

const GREEN = '#00ff00';
const LEFT = { left: true, middle: false, right: false, x1: false, x2: false };

const counts = ([sx, sy, dx = 1, dy = 0]) => ({ dx, dy, screen_x: sx, screen_y: sy, buttons: LEFT });

function sensor(points, scale = 1) {
  // window_x/window_y carry nothing for sensor counts; non-zero here so a mapping that used them shows.
  return { coordinate_space: 'sensor', scale_factor: scale, window_x: 333, window_y: 444, points: points.map(counts) };
}

test('sensor mapping: page position of the anchor plus counts since it, in page units', () => {
  const anchor = { pageX: 400, pageY: 300, sensorX: 7000, sensorY: -250 };
  const cases = [
    { name: 'the anchor itself', point: [7000, -250], scale: 1.25, rect: { left: 0, top: 0 }, want: { x: 400, y: 300 } },
    { name: 'counts divided by the scale', point: [7125, -375], scale: 1.25, rect: { left: 0, top: 0 }, want: { x: 500, y: 200 } },
    { name: 'canvas offset inside the page', point: [7010, -240], scale: 1, rect: { left: 10, top: 20 }, want: { x: 400, y: 290 } },
    { name: 'scale 0 is floored at 0.01', point: [7001, -250], scale: 0, rect: { left: 0, top: 0 }, want: { x: 500, y: 300 } },
  ];
  for (const c of cases) {
    const snapshot = { coordinate_space: 'sensor', scale_factor: c.scale, window_x: 333, window_y: 444 };
    assert.deepEqual(mapPoint({ screen_x: c.point[0], screen_y: c.point[1] }, snapshot, c.rect, { x: 50, y: 60 }, anchor), c.want, c.name);
  }

  // An anchor handed to the other spaces changes nothing.
  const point = { screen_x: 812, screen_y: 440 };
  const rect = { left: 10, top: 20 };
  for (const space of ['physical', 'quartz']) {
    const snapshot = { coordinate_space: space, window_x: 320, window_y: 157, scale_factor: 1.25 };
    for (const origin of [null, { x: 300, y: 100 }]) {
      assert.deepEqual(mapPoint(point, snapshot, rect, origin, anchor), mapPoint(point, snapshot, rect, origin), `${space}, origin ${JSON.stringify(origin)}`);
    }
  }
});

// Steps: ['move', clientX, clientY] (a mouse move over the window), ['leave'] (the pointer left the window),
// ['snap', [[sx, sy], ...]] (a sensor snapshot's points, through take()).
const RECT = { left: 10, top: 20, width: 200, height: 100 };

test('sensor anchor: where it is taken, when it is kept', () => {
  const cases = [
    {
      name: 'no sighting: the canvas centre with the first point',
      steps: [['snap', [[500, 600], [510, 600]]], ['snap', [[900, 900]]]],
      want: { pageX: 110, pageY: 70, sensorX: 500, sensorY: 600 },
    },
    {
      name: 'no sighting and no points yet: none',
      steps: [['snap', []]],
      want: null,
    },
    {
      name: 'sighting before any sensor position: pending',
      steps: [['move', 40, 50], ['snap', []]],
      want: null,
      pending: true,
    },
    {
      name: 'pending sighting completed by the first point to arrive',
      steps: [['move', 40, 50], ['snap', []], ['snap', [[500, 600], [530, 610]]], ['snap', [[700, 700]]]],
      want: { pageX: 40, pageY: 50, sensorX: 500, sensorY: 600 },
    },
    {
      name: 'sighting after points: the last point of the latest snapshot that had points',
      steps: [['snap', [[500, 600], [530, 610]]], ['snap', [[540, 620], [550, 625]]], ['snap', []], ['move', 40, 50]],
      want: { pageX: 40, pageY: 50, sensorX: 550, sensorY: 625 },
    },
    {
      name: 'later moves while inside keep it',
      steps: [['snap', [[500, 600]]], ['move', 40, 50], ['snap', [[560, 640]]], ['move', 90, 95], ['snap', [[570, 650]]], ['move', 1, 2]],
      want: { pageX: 40, pageY: 50, sensorX: 500, sensorY: 600 },
    },
    {
      name: 'leaving alone keeps it',
      steps: [['snap', [[500, 600]]], ['move', 40, 50], ['snap', [[560, 640]]], ['leave'], ['snap', [[570, 650]]]],
      want: { pageX: 40, pageY: 50, sensorX: 500, sensorY: 600 },
    },
    {
      name: 'the first move after leaving takes it again',
      steps: [['snap', [[500, 600]]], ['move', 40, 50], ['leave'], ['snap', [[560, 640], [570, 650]]], ['move', 190, 5]],
      want: { pageX: 190, pageY: 5, sensorX: 570, sensorY: 650 },
    },
    {
      name: 'a sighting replaces the centre anchor',
      steps: [['snap', [[500, 600], [520, 600]]], ['move', 40, 50]],
      want: { pageX: 40, pageY: 50, sensorX: 520, sensorY: 600 },
    },
    {
      name: 'a second pending sighting replaces the first',
      steps: [['move', 40, 50], ['leave'], ['move', 60, 70], ['snap', [[500, 600]]]],
      want: { pageX: 60, pageY: 70, sensorX: 500, sensorY: 600 },
    },
  ];
  for (const c of cases) {
    const tracker = createSensorAnchor();
    for (const [kind, ...args] of c.steps) {
      if (kind === 'move') tracker.pointerMoved(...args);
      else if (kind === 'leave') tracker.pointerLeft();
      else tracker.take(args[0].map(counts), RECT);
    }
    assert.deepEqual(tracker.anchor, c.want, c.name);
    assert.equal(tracker.pending, c.pending ?? false, `${c.name}: pending`);
  }
});

function setup({ width = 200, height = 100, left = 0, top = 0 } = {}) {
  const { canvas, ctx, ops } = createFakeCanvas();
  const env = {
    rect: { left, top, width, height },
    getRect: () => env.rect,
    getDevicePixelRatio: () => 1,
    getScreenOrigin: () => null,
    isAutoTrace: () => false,
  };
  const renderer = createTraceRenderer(canvas, env);
  renderer.resizeTraceCanvas();
  ops.length = 0;
  return { ctx, ops, env, renderer };
}

// The path calls since the last look, as short strings; empties the list.
function takePath(ops) {
  const out = ops
    .filter((o) => ['moveTo', 'lineTo', 'stroke'].includes(o.op))
    .map((o) => (o.op === 'stroke' ? 'stroke' : `${o.op} ${o.x},${o.y}`));
  ops.length = 0;
  return out;
}

test('sensor trace: drawn from where the pointer came in, joined while it stays, a new line after re-entry', () => {
  const { ops, renderer } = setup();
  renderer.sensorAnchor.pointerMoved(30, 20);
  renderer.drawTracePoints(sensor([[1000, 500], [1010, 500], [1010, 520]], 2));
  assert.deepEqual(takePath(ops), ['moveTo 30,20', 'lineTo 35,20', 'lineTo 35,30', 'stroke'], 'pending sighting paired with the first point');

  renderer.sensorAnchor.pointerMoved(150, 90); // still inside: the sighting changes nothing
  renderer.drawTracePoints(sensor([[1020, 520]], 2));
  assert.deepEqual(takePath(ops), ['moveTo 35,30', 'lineTo 40,30', 'stroke'], 'continues from the last point');

  renderer.sensorAnchor.pointerLeft();
  renderer.sensorAnchor.pointerMoved(80, 40); // paired with (1020, 520)
  renderer.drawTracePoints(sensor([[1030, 520], [1040, 520]], 2));
  assert.deepEqual(takePath(ops), ['moveTo 85,40', 'lineTo 90,40', 'stroke'], 'no line joins the old anchor to the new one');
});

test('sensor trace: clearing and resizing lift the pen and keep the anchor', () => {
  const cases = [
    { name: 'clear', run: (renderer) => renderer.clearTrace() },
    { name: 'resize', run: (renderer, env) => { env.rect = { ...env.rect, width: 300 }; renderer.resizeTraceCanvas(); } },
  ];
  for (const c of cases) {
    const { ops, env, renderer } = setup();
    renderer.sensorAnchor.pointerMoved(30, 20);
    renderer.drawTracePoints(sensor([[1000, 500], [1010, 500]]));
    const anchor = renderer.sensorAnchor.anchor;
    c.run(renderer, env);
    ops.length = 0;
    renderer.drawTracePoints(sensor([[1020, 500], [1030, 500]]));
    assert.equal(renderer.sensorAnchor.anchor, anchor, `${c.name}: same anchor`);
    assert.deepEqual(takePath(ops), ['moveTo 50,20', 'lineTo 60,20', 'stroke'], `${c.name}: new line, old frame`);
  }
});

test('sensor trace: with no sighting it starts at the canvas centre; counts off the canvas lift the pen', () => {
  const { ops, renderer } = setup({ left: 10, top: 20 });
  renderer.drawTracePoints(sensor([[-40, 7], [-30, 7], [-30, 67], [-30, 57], [-20, 57]]));
  assert.deepEqual(takePath(ops), [
    'moveTo 100,50', 'lineTo 110,50', 'stroke', // centre of a 200 x 100 canvas, whatever its page offset
    'moveTo 110,100', 'lineTo 120,100', 'stroke', // y = 110 was off the canvas: a new line from the return
  ]);
});

test('pointer sightings leave physical and quartz traces alone', () => {
  const { ctx, ops, renderer } = setup();
  const physical = (points) => ({ coordinate_space: 'physical', scale_factor: 1, window_x: 0, window_y: 0, points: points.map(counts) });
  renderer.drawTracePoints(physical([[0, 0], [2, 0]]));
  renderer.sensorAnchor.pointerMoved(150, 90);
  renderer.sensorAnchor.pointerLeft();
  renderer.sensorAnchor.pointerMoved(10, 10);
  renderer.drawTracePoints(physical([[4, 0]]));
  assert.deepEqual(painted(ctx), [0, 1, 2, 3, 4].map((x) => `${x},0@${GREEN}`), 'device path joins across the sightings');

  const quartz = (points) => ({ coordinate_space: 'quartz', scale_factor: 1, window_x: 0, window_y: 0, points: points.map(counts) });
  ops.length = 0;
  renderer.drawTracePoints(quartz([[10, 10]]));
  renderer.sensorAnchor.pointerLeft();
  renderer.sensorAnchor.pointerMoved(100, 60);
  renderer.drawTracePoints(quartz([[20, 10]]));
  assert.deepEqual(takePath(ops), ['moveTo 4,0', 'lineTo 10,10', 'stroke', 'moveTo 10,10', 'lineTo 20,10', 'stroke']);
});
