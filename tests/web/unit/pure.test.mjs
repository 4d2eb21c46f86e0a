// Pure parts of the page script: the integer line, the wheel meter, status and DPI texts, Space key rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatCount, formatPair } from '../../../web/assets/format.js';
import { spaceKeyDown, spaceKeyUp } from '../../../web/assets/keys.js';
import { pageMarkup } from '../../../web/assets/markup.js';
import {
  wheelMeterStep,
  createWheelMeterState,
  captureStatusKey,
  captureStatusText,
  dpiReadout,
} from '../../../web/assets/readouts.js';
import { dictionaries, languageFromStored } from '../../../web/assets/texts.js';
import { isOnCanvas, mapPoint, pixelLine } from '../../../web/assets/trace-geometry.js';
import { pointColor, traceColorFor } from '../../../web/assets/trace-renderer.js';

function line(x0, y0, x1, y1) {
  const pixels = [];
  pixelLine(x0, y0, x1, y1, (x, y) => pixels.push([x, y]));
  return pixels;
}

test('integer line: worked examples and shapes', () => {
  const cases = [
    { name: 'shallow (0,0)-(4,2)', from: [0, 0], to: [4, 2], want: [[0, 0], [1, 1], [2, 1], [3, 2], [4, 2]] },
    { name: 'shallow (0,0)-(3,1)', from: [0, 0], to: [3, 1], want: [[0, 0], [1, 0], [2, 1], [3, 1]] },
    { name: 'single pixel', from: [5, 7], to: [5, 7], want: [[5, 7]] },
    { name: 'vertical upwards', from: [2, 3], to: [2, 0], want: [[2, 3], [2, 2], [2, 1], [2, 0]] },
    { name: 'diagonal backwards', from: [3, 3], to: [0, 0], want: [[3, 3], [2, 2], [1, 1], [0, 0]] },
    { name: 'rounds its ends', from: [0.4, 0.6], to: [2.5, 1.2], want: [[0, 1], [1, 1], [2, 1], [3, 1]] },
  ];
  for (const c of cases) {
    assert.deepEqual(line(...c.from, ...c.to), c.want, c.name);
  }
  assert.equal(line(0, 0, 10, 0).length, 11, 'a 10 px horizontal move fills 11 pixels');
});

test('integer line: every octant is 8-connected and reaches both ends', () => {
  const ends = [[7, 3], [3, 7], [-3, 7], [-7, 3], [-7, -3], [-3, -7], [3, -7], [7, -3], [9, 0], [0, -9]];
  for (const [ex, ey] of ends) {
    const pixels = line(0, 0, ex, ey);
    assert.deepEqual(pixels[0], [0, 0]);
    assert.deepEqual(pixels.at(-1), [ex, ey]);
    assert.equal(pixels.length, Math.max(Math.abs(ex), Math.abs(ey)) + 1, `to ${ex},${ey}`);
    for (let i = 1; i < pixels.length; i += 1) {
      const step = [pixels[i][0] - pixels[i - 1][0], pixels[i][1] - pixels[i - 1][1]];
      assert.ok(Math.abs(step[0]) <= 1 && Math.abs(step[1]) <= 1, `gap at ${pixels[i]} towards ${ex},${ey}`);
    }
  }
});

test('wheel meter: positions, clamping and tick spacing', () => {
  const cases = [
    { name: 'zero on the centre line', delta: 0, range: 100, inverted: false, value: 0, position: '50%' },
    { name: 'range 120, delta 40', delta: 40, range: 120, inverted: false, value: 40, position: '66.66666666666666%' },
    { name: 'inverted puts a positive delta above centre', delta: 50, range: 100, inverted: true, value: 50, position: '25%' },
    { name: '20000 clamps to the top end', delta: 20000, range: 100, inverted: true, value: 9999, position: '0%' },
    { name: '-20000 clamps to the bottom end', delta: -20000, range: 100, inverted: true, value: -9999, position: '100%' },
    { name: 'beyond range widens it', delta: -300, range: 100, inverted: false, value: -300, position: '0%' },
  ];
  for (const c of cases) {
    const state = { range: c.range, previousTotalCount: 0 };
    const step = wheelMeterStep(c.delta, 0, state, 19, c.inverted);
    assert.equal(step.value, c.value, c.name);
    assert.equal(step.position, c.position, c.name);
  }

  const spacings = [
    { range: 100, vertical: '15.00px', horizontal: '19.00px' },
    { range: 1000, vertical: '7.50px', horizontal: '9.50px' },
    { range: 9999, vertical: '5.00px', horizontal: '6.33px' },
  ];
  for (const s of spacings) {
    assert.equal(wheelMeterStep(0, 0, { range: s.range, previousTotalCount: 0 }, 15, true).tickSpacing, s.vertical);
    assert.equal(wheelMeterStep(0, 0, { range: s.range, previousTotalCount: 0 }, 19, false).tickSpacing, s.horizontal);
  }
});

test('wheel meter: range only grows until the counts go backwards', () => {
  const state = createWheelMeterState();
  wheelMeterStep(400, 400, state, 15, true);
  assert.equal(state.range, 400);
  wheelMeterStep(10, 410, state, 15, true);
  assert.equal(state.range, 400, 'a smaller value keeps the range');
  assert.equal(wheelMeterStep(10, 410, state, 15, true).position, `${100 - (50 + (10 / 400) * 50)}%`);
  wheelMeterStep(2, 2, state, 15, true);
  assert.equal(state.range, 100, 'a host reset (total count dropped) zooms back in');
  assert.equal(state.previousTotalCount, 2);
});

test('status text: first matching rule wins', () => {
  const cases = [
    { name: 'no snapshot', snapshot: null, key: 'waitingForMotion' },
    { name: 'idle', snapshot: { capture_permission: 'granted', active: false }, key: 'waitingForMotion' },
    { name: 'active', snapshot: { capture_permission: 'granted', active: true }, key: 'receiving' },
    { name: 'denied wins over active', snapshot: { capture_permission: 'denied', active: true }, key: 'inputMonitoringRequired' },
  ];
  for (const c of cases) assert.equal(captureStatusKey(c.snapshot), c.key, c.name);
  assert.equal(captureStatusText({ capture_permission: 'x', active: true }, 'en'), 'INPUT MONITORING REQUIRED');
  assert.equal(captureStatusText(null, 'zh'), '等待移动');
});

test('DPI readout: value, tooltip and classes', () => {
  const cases = [
    { snapshot: { dpi: null, dpi_connected: false }, want: { text: '\u2014', titleKey: 'hidDisconnected', connected: false, live: false } },
    { snapshot: { dpi: null, dpi_connected: true }, want: { text: '\u2014', titleKey: 'hidConnected', connected: true, live: false } },
    { snapshot: { dpi: 16000, dpi_connected: true }, want: { text: '16000', titleKey: 'hidLive', connected: true, live: true } },
  ];
  for (const c of cases) assert.deepEqual(dpiReadout(c.snapshot), c.want);
  assert.equal(dictionaries.en.hidConnected, 'DPI PORT CONNECTED \u00b7 WAITING FOR DATA');
});

test('number display: grouped counts, plain coordinates', { skip: !new Intl.NumberFormat().resolvedOptions().locale.startsWith('en') && 'locale is not English' }, () => {
  assert.equal(formatCount(9999), '9,999');
  assert.equal(formatCount(-9999), '-9,999');
  assert.equal(formatPair(-1920, 10800), '[-1920,10800]');
});

test('stored language: Chinese unless exactly "en"', () => {
  for (const [stored, want] of [['en', 'en'], ['zh', 'zh'], [null, 'zh'], ['', 'zh'], ['EN', 'zh'], ['en ', 'zh']]) {
    assert.equal(languageFromStored(stored), want, JSON.stringify(stored));
  }
  assert.deepEqual(Object.keys(dictionaries.en), Object.keys(dictionaries.zh));
});

test('Space key rules: which sequences clear', () => {
  const space = (extra = {}) => ({ code: 'Space', repeat: false, altKey: false, ctrlKey: false, metaKey: false, ...extra });
  const cases = [
    { name: 'press and release', events: [['down', space()], ['up', space()]], clears: 1 },
    { name: 'auto-repeat clears once, on release', events: [['down', space()], ['down', space({ repeat: true })], ['down', space({ repeat: true })], ['up', space()]], clears: 1 },
    { name: 'Control+Space', events: [['down', space({ ctrlKey: true })], ['up', space({ ctrlKey: true })]], clears: 0 },
    { name: 'Alt+Space', events: [['down', space({ altKey: true })], ['up', space()]], clears: 0 },
    { name: 'Meta+Space', events: [['down', space({ metaKey: true })], ['up', space()]], clears: 0 },
    { name: 'Shift+Space', events: [['down', space({ shiftKey: true })], ['up', space({ shiftKey: true })]], clears: 1 },
    { name: 'focus lost before release', events: [['down', space()], ['blur'], ['up', space()]], clears: 0 },
    { name: 'release without press', events: [['up', space()]], clears: 0 },
    { name: 'another key', events: [['down', { ...space(), code: 'KeyA' }], ['up', { ...space(), code: 'KeyA' }]], clears: 0 },
    { name: 'release of another key keeps Space armed', events: [['down', space()], ['up', { ...space(), code: 'KeyA' }], ['up', space()]], clears: 1 },
  ];
  for (const c of cases) {
    const state = { spaceArmed: false };
    let clears = 0;
    for (const [kind, event] of c.events) {
      if (kind === 'down') spaceKeyDown(event, state);
      else if (kind === 'up') clears += spaceKeyUp(event, state) === 'clear' ? 1 : 0;
      else state.spaceArmed = false;
    }
    assert.equal(clears, c.clears, c.name);
  }
  const state = { spaceArmed: false };
  assert.equal(spaceKeyDown(space({ repeat: true }), state), null, 'a repeat alone does not arm');
});

test('trace colour: button priority and auto trace', () => {
  const held = (names) => Object.fromEntries(['left', 'middle', 'right', 'x1', 'x2'].map((n) => [n, names.includes(n)]));
  const cases = [
    [['left', 'right'], '#00ff00'],
    [['middle', 'right'], '#57a9ff'],
    [['right'], '#ff7260'],
    [['x1'], '#ffb13b'],
    [['x2'], '#ff8a3d'],
    [['x1', 'x2'], '#ffb13b'],
    [[], null],
  ];
  for (const [names, color] of cases) assert.equal(traceColorFor(held(names)), color, names.join('+'));
  assert.equal(pointColor(held([]), true), '#00ff00');
  assert.equal(pointColor(held(['right']), true), '#00ff00');
});

test('coordinate mapping: physical, quartz and the scale floor', () => {
  const rect = { left: 10, top: 20 };
  const point = { screen_x: 812, screen_y: 440 };
  const physical = { coordinate_space: 'physical', window_x: 320, window_y: 157, scale_factor: 1.25 };
  assert.deepEqual(mapPoint(point, physical, rect, { x: 0, y: 0 }), { x: (812 - 320) / 1.25 - 10, y: (440 - 157) / 1.25 - 20 });
  const quartz = { ...physical, coordinate_space: 'quartz' };
  assert.deepEqual(mapPoint(point, quartz, rect, { x: 300, y: 100 }), { x: 502, y: 320 });
  assert.deepEqual(mapPoint(point, quartz, rect, null), mapPoint(point, physical, rect, null), 'quartz before any mouse move');
  const zeroScale = { ...physical, scale_factor: 0 };
  assert.deepEqual(mapPoint({ screen_x: 321, screen_y: 157 }, zeroScale, { left: 0, top: 0 }, null), { x: 100, y: 0 });
  assert.ok(isOnCanvas(800, 600, 800, 600) && isOnCanvas(0, 0, 800, 600));
  assert.ok(!isOnCanvas(800.1, 10, 800, 600) && !isOnCanvas(10, -0.1, 800, 600));
});

test('markup: ids of the panel and the twelve slots', () => {
  const html = pageMarkup();
  const ids = [...html.matchAll(/ id="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(new Set(ids).size, ids.length, 'ids are unique');
  for (const id of ['trace-canvas', 'observed-rate', 'dpi-value', 'status-dot', 'capture-status', 'language-toggle',
    'cursor-position', 'max-position', 'auto-trace', 'clear-help-button', 'clear-help-message', 'wheel-up-count',
    'wheel-raw-marker', 'wheel-raw-value', 'wheel-down-count', 'side-wheel-left-count', 'side-wheel-raw-marker',
    'side-wheel-raw-value', 'side-wheel-right-count', 'x2-down', 'x2-up']) {
    assert.ok(ids.includes(id), id);
  }
  assert.equal(html.match(/class="button-event/g).length, 12);
  assert.equal(html.match(/class="button-event reserved" aria-disabled="true"/g).length, 7);
});
