// The CPI view's pure parts: distances typed and chosen, the texts of one get_cpi_trials answer in both
// languages, the hwdb entry, and the request pace under a fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CPI_INTERVAL_MS,
  cpiVerdictText,
  cpiView,
  createCpiPoller,
  distanceFor,
  hwdbEntry,
  measuredMouseIds,
  parseDistance,
  signedPercent,
} from '../../../web/assets/cpi-view.js';
import { DASH } from '../../../web/assets/format.js';
import { dictionaries } from '../../../web/assets/texts.js';

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('distances: the fixed lengths, and a typed one only when it is a length', () => {
  const cases = [
    ['10 cm ruler', 'ruler-cm', '', 100],
    ['4 in ruler', 'ruler-in', '', 101.6],
    ['bank card', 'card', 'ignored', 85.6],
    ['typed whole', 'custom', '120', 120],
    ['typed with a comma', 'custom', ' 85,60 ', 85.6],
    ['typed from a point', 'custom', '.5', 0.5],
    ['typed zero', 'custom', '0', null],
    ['typed negative', 'custom', '-10', null],
    ['typed with a unit', 'custom', '10cm', null],
    ['typed too long', 'custom', '10001', null],
    ['typed exponent', 'custom', '1e3', null],
    ['nothing typed', 'custom', '', null],
    ['an unknown choice', 'yard', '914', null],
  ];
  for (const [name, choice, typed, expected] of cases) assert.equal(distanceFor(choice, typed), expected, name);
  assert.equal(parseDistance(undefined), null);
});

test('signed percentages: one decimal, a true minus sign, dashes for no figure', () => {
  const cases = [
    [-0.8, '\u22120.8'],
    [-0.04, '+0.0'],
    [12, '+12.0'],
    [-49.95, '\u221249.9'],
    [null, DASH],
    [Number.NaN, DASH],
  ];
  for (const [value, expected] of cases) assert.equal(signedPercent(value), expected, String(value));
});

// A get_cpi_trials answer as the host writes it: two trials at the 800 step, one at 1600.
const reply = {
  distance_mm: 85.6,
  trials: [
    { axis: 'x', counts: 1353, off_axis_counts: 7, duration_ms: 928, speed_mm_s: 92.2, cpi: 401.5, reported_dpi: 800 },
    { axis: 'y', counts: 1352, off_axis_counts: 9, duration_ms: 232, speed_mm_s: 369, cpi: 401.2, reported_dpi: 800 },
    { axis: 'x', counts: 2708, off_axis_counts: 14, duration_ms: 0, speed_mm_s: null, cpi: 803.5, reported_dpi: 1600 },
  ],
  cpi: { x: { trials: 2, mean: 602.5, min: 401.5, max: 803.5, spread_percent: 66.72 }, y: null, mean: 535.4 },
  reported_dpi: 1600,
  deviation_percent: -66.54,
  xy_asymmetry_percent: -33.41,
  slow_fast_percent: null,
  verdict: 'spread',
  steps: [
    { dpi: 800, trials: 2, mean: 401.4, deviation_percent: -49.83 },
    { dpi: 1600, trials: 1, mean: 803.5, deviation_percent: -49.78 },
  ],
  moving: { axis: 'y', counts: 310, off_axis_counts: 2, reports: 40 },
  device_counts: true,
};

test('the view of an answer: rows, the measured CPI in words, per step, asymmetry, slow/fast, verdict', () => {
  const view = cpiView(reply, 'en', { linux: true, rateHz: 1000 });
  assert.deepEqual(view.rows[2], { n: '3', axis: 'X', counts: '2708', offAxis: '14', speed: DASH, cpi: '803.5', step: '1600' });
  assert.equal(view.rows[1].axis, 'Y');
  assert.equal(view.measured, 'Measured 535 CPI against the 1600 step the mouse reports: \u221266.5 %');
  assert.deepEqual(view.steps, [
    'At the 800 step: 401 CPI, \u221249.8 % (strokes: 2)',
    'At the 1600 step: 804 CPI, \u221249.8 % (strokes: 1)',
  ]);
  assert.equal(view.moving, 'Moving: 310 counts along Y');
  assert.equal(view.asymmetry, 'Y against X: \u221233.4 %');
  assert.equal(view.slowFast, dictionaries.en.cpiSlowFastNone);
  assert.deepEqual(view.verdict, { text: dictionaries.en.cpiVerdictSpread, tone: 'caution' });
  assert.equal(view.hwdb, null, 'no hwdb entry for a figure that is not trusted');

  const zh = cpiView(reply, 'zh', { linux: true });
  assert.equal(zh.measured, '实测 535 CPI，鼠标报告的档位为 1600：\u221266.5 %');

  // One step only: no per-step lines; no step at all: said so.
  const oneStep = cpiView({ ...reply, steps: reply.steps.slice(1) }, 'en');
  assert.deepEqual(oneStep.steps, []);
  assert.equal(cpiView({ ...reply, reported_dpi: null }, 'en').measured, 'Measured 535 CPI; the mouse reports no DPI step');
  assert.equal(cpiView({}, 'en').measured, dictionaries.en.cpiNoTrials);
  assert.deepEqual(cpiView({}, 'en').rows, []);
  assert.equal(cpiView({ ...reply, moving: null }, 'en').moving, dictionaries.en.cpiStill);
});

test('hwdb: on Linux and for a trusted figure only, the measured CPI at the report rate', () => {
  const ok = { ...reply, verdict: 'ok', cpi: { ...reply.cpi, mean: 1587.26 } };
  assert.equal(cpiView(ok, 'en', { linux: true, rateHz: 1000 }).hwdb, 'mouse:usb:vVVVVpPPPP:name:*:\n MOUSE_DPI=1587@1000');
  assert.equal(cpiView(ok, 'en', { linux: false, rateHz: 1000 }).hwdb, null);
  assert.equal(hwdbEntry(1587.26, 0), 'mouse:usb:vVVVVpPPPP:name:*:\n MOUSE_DPI=1587', 'no rate known: none written');
  assert.equal(hwdbEntry(800, 125, { vid: '046D', pid: 'c08b' }), 'mouse:usb:v046dpc08b:name:*:\n MOUSE_DPI=800@125');
  assert.equal(hwdbEntry(800, 125, { vid: '46d:', pid: 'c08b\n' }), 'mouse:usb:vVVVVpPPPP:name:*:\n MOUSE_DPI=800@125');
});

test('verdicts: each code in both languages, trusted only for "ok", an unknown one shown', () => {
  const codes = ['ok', 'not_device_counts', 'too_few_trials', 'off_axis', 'spread'];
  for (const language of ['en', 'zh']) {
    const texts = codes.map((code) => cpiVerdictText(code, language));
    assert.equal(new Set(texts.map((v) => v.text)).size, codes.length, language);
    assert.deepEqual(texts.map((v) => v.tone), ['trusted', 'caution', 'caution', 'caution', 'caution']);
  }
  assert.deepEqual(cpiVerdictText('bent', 'en'), { text: 'Unrecognised verdict: bent', tone: 'caution' });
});

// The paced poller keeps at most one timer: the test fires it by hand, at the time it was set for.
function manualTimer() {
  const timer = { now: 0, pending: null };
  timer.setTimer = (callback, ms) => (timer.pending = { callback, at: timer.now + ms });
  timer.clearTimer = () => {
    timer.pending = null;
  };
  timer.fire = async () => {
    const { callback, at } = timer.pending;
    timer.pending = null;
    timer.now = Math.max(timer.now, at);
    callback();
    await flush();
    await flush();
  };
  return timer;
}

test('requests: none while closed; reset on the first after opening and after reset(); none without a distance', async () => {
  const timer = manualTimer();
  const asked = [];
  const rendered = [];
  let mm = 85.6;
  const poller = createCpiPoller({
    invoke: (command, args) => {
      asked.push({ at: timer.now, command, args });
      return Promise.resolve({ verdict: 'too_few_trials' });
    },
    distance: () => mm,
    render: (answer) => rendered.push(answer),
    onError: assert.fail,
    now: () => timer.now,
    setTimer: timer.setTimer,
    clearTimer: timer.clearTimer,
  });
  assert.equal(timer.pending, null, 'closed: nothing scheduled');

  poller.open();
  for (let i = 0; i < 3; i += 1) await timer.fire();
  assert.deepEqual(asked.map((a) => [a.at, a.command, a.args]), [
    [0, 'get_cpi_trials', { distance_mm: 85.6, reset: true }],
    [CPI_INTERVAL_MS, 'get_cpi_trials', { distance_mm: 85.6 }],
    [2 * CPI_INTERVAL_MS, 'get_cpi_trials', { distance_mm: 85.6 }],
  ]);
  assert.equal(rendered.length, 3);

  // The user is typing a length: nothing asked until it reads, and the reset waits for that request.
  poller.reset();
  mm = null;
  await timer.fire();
  await timer.fire();
  assert.equal(asked.length, 3);
  mm = 100;
  await timer.fire();
  assert.deepEqual(asked[3].args, { distance_mm: 100, reset: true });

  poller.close();
  assert.equal(timer.pending, null, 'closed again: nothing scheduled');
  assert.ok(CPI_INTERVAL_MS >= 250);
});

test('an answer that arrives after closing is dropped; errors are reported while open', async () => {
  const timer = manualTimer();
  let answer;
  const errors = [];
  const rendered = [];
  const poller = createCpiPoller({
    invoke: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
    distance: () => 85.6,
    render: (value) => rendered.push(value),
    onError: (error) => errors.push(error),
    now: () => timer.now,
    setTimer: timer.setTimer,
    clearTimer: timer.clearTimer,
  });
  poller.open();
  await timer.fire();
  poller.close();
  answer.resolve({ verdict: 'ok' });
  await flush();
  assert.deepEqual(rendered, []);
  poller.open();
  await timer.fire();
  answer.reject('unknown command: get_cpi_trials');
  await flush();
  assert.deepEqual(errors, ['unknown command: get_cpi_trials']);
});

test('hwdb IDs: the one kind of readable mouse, else none rather than the wrong one', () => {
  const mouse = (vendor_id, product_id, readable = true) => ({ path: '/dev/input/event5', name: 'M', vendor_id, product_id, readable });
  const cases = [
    ['one mouse', [mouse(1133, 49291)], { vid: '046d', pid: 'c08b' }],
    ['two nodes of one mouse', [mouse(1133, 49291), mouse(1133, 49291)], { vid: '046d', pid: 'c08b' }],
    ['an unreadable second kind is left out', [mouse(1133, 49291), mouse(0x1532, 0x84, false)], { vid: '046d', pid: 'c08b' }],
    ['two kinds of mouse', [mouse(1133, 49291), mouse(0x1532, 0x84)], null],
    ['none readable', [mouse(1133, 49291, false)], null],
    ['IDs out of range', [mouse(70000, 1)], null],
    ['no answer (a host without the command)', null, null],
  ];
  for (const [name, devices, expected] of cases) {
    assert.deepEqual(measuredMouseIds(devices === null ? null : { rules: 'linux', devices }), expected, name);
  }
  assert.equal(hwdbEntry(800, 1000, measuredMouseIds({ devices: [mouse(1, 2)] })), 'mouse:usb:v0001p0002:name:*:\n MOUSE_DPI=800@1000');
});
