// The buttons and wheels section's pure parts: the debounce recommendation and its boundaries, the guided
// double click and notch count, the section's texts, the slot marks and the request rule under a fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DOUBLE_CLICKS_WANTED,
  FAULTS_INTERVAL_MS,
  chatterMarks,
  collectDoubleClicks,
  countsSignature,
  createFaultsRequests,
  faultsView,
  gapHistogram,
  libinputQuirk,
  notchCount,
  notchCountText,
  recommendDebounce,
  recommendationView,
} from '../../../web/assets/faults-panel.js';
import { DASH } from '../../../web/assets/format.js';
import { dictionaries } from '../../../web/assets/texts.js';

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('debounce: a whole millisecond above the longest chatter and below the fastest double click', () => {
  const cases = [
    ['no chatter', null, 90_000, { kind: 'clean' }],
    ['chatter, no double click measured', 3_000, null, { kind: 'measure' }],
    ['the midpoint', 3_000, 100_000, { kind: 'threshold', ms: 52 }],
    ['chatter as slow as the double click', 90_000, 90_000, { kind: 'none' }],
    ['chatter slower than the double click', 95_000, 90_000, { kind: 'none' }],
    ['no whole millisecond between 3.2 and 3.9 ms', 3_200, 3_900, { kind: 'none' }],
    ['exactly one whole millisecond between', 9_900, 11_000, { kind: 'threshold', ms: 10 }],
    ['strictly above a chatter of whole milliseconds', 12_000, 14_000, { kind: 'threshold', ms: 13 }],
  ];
  for (const [name, chatter, deliberate, expected] of cases) {
    assert.deepEqual(recommendDebounce(chatter, deliberate), expected, name);
  }
});

test('debounce: the quirk on Linux, the plain sentence on Windows, in both languages', () => {
  assert.equal(
    libinputQuirk(30),
    '[Kestrav debounce]\nMatchUdevType=mouse\nAttrBouncingTimeoutMs=30\nAttrBouncingTimeoutSpuriousMs=14',
  );
  for (const language of ['en', 'zh']) {
    const linux = recommendationView({ kind: 'threshold', ms: 30 }, 'kernel', language);
    assert.match(linux.text, /30/);
    assert.match(linux.text, /local-overrides\.quirks/);
    assert.equal(linux.quirk, libinputQuirk(30));
    assert.equal(recommendationView({ kind: 'threshold', ms: 30 }, 'x_server', language).quirk, libinputQuirk(30));
    const windows = recommendationView({ kind: 'threshold', ms: 30 }, 'hook', language);
    assert.equal(windows.quirk, null);
    assert.match(windows.text, /30/);
    for (const kind of ['clean', 'measure', 'none']) {
      const view = recommendationView({ kind }, 'kernel', language);
      assert.equal(typeof view.text, 'string', `${kind} ${language}`);
      assert.equal(view.quirk, null);
    }
  }
});

test('double click step: five deliberate pairs after the start, chatter and pauses left out', () => {
  const seen = new Map();
  const pair = (number, gap_us, cls = 'clean') => ({ number, button: 'left', press_us: number * 1e6, gap_us, class: cls });
  // Pair 3 came before the step started; 5 is chatter; 6 is the pause between two double clicks.
  let progress = collectDoubleClicks(seen, [pair(3, 60_000), pair(4, 110_000), pair(5, 2_000, 'press_bounce'), pair(6, 700_000)], 3);
  assert.deepEqual(progress, { count: 1, fastestUs: null });
  // The same pairs again (a later answer's `recent` overlaps) count once.
  progress = collectDoubleClicks(seen, [pair(4, 110_000), pair(7, 95_000, 'clean'), pair(8, 72_000, 'suspect')], 3);
  assert.deepEqual(progress, { count: 3, fastestUs: null });
  progress = collectDoubleClicks(seen, [pair(9, 101_000), pair(10, 499_999)], 3);
  assert.equal(progress.count, DOUBLE_CLICKS_WANTED);
  assert.equal(progress.fastestUs, 72_000, 'a suspect gap that was deliberate counts');
});

test('notch count: per direction against the notches rolled, the ratio naming a driver fault', () => {
  const answer = (up, down) => ({
    wheel: { vertical: { positive: up, negative: down } },
  });
  const start = answer({ events: 2, notches: 2, units: 240 }, { events: 0, notches: 0, units: 0 });
  // Eight events of one notch each per detent: 24 detents rolled up give 192 of everything.
  const now = answer({ events: 194, notches: 194, units: 194 * 120 }, { events: 3, notches: -3, units: -360 });
  const result = notchCount(start, now, 24);
  assert.deepEqual(result.up, { events: 192, notches: 192, units: 23040, ratio: 8 });
  assert.deepEqual(result.down, { events: 3, notches: 3, units: 360, ratio: 0.125 });
  assert.match(notchCountText(result.up, 24, 'en'), /8\.00/);
  const exact = notchCount(null, answer({ events: 24, notches: 24, units: 2880 }, {}), 24);
  assert.equal(exact.up.ratio, 1);
  assert.match(notchCountText(exact.up, 24, 'en'), /matches/);
  assert.equal(notchCountText(exact.down, 24, 'en'), dictionaries.en.faultsNotchWaiting);
});

const answer = {
  buttons: {
    left: { presses: 10, press_bounce: 1, release_bounce: 0, spurious_release: 1, suspect: 2, chatter_per_100_presses: 20, shortest_gap_us: 2_000, chatter: 2, gap_histogram: [1, 0, 2] },
    right: { presses: 0, chatter_per_100_presses: null, shortest_gap_us: null, chatter: 0, gap_histogram: [0, 3, 0] },
  },
  wheel: { vertical: { events: 14, strokes: 3, reverse_blips: 1, leading_blips: 1, mismatched_strokes: null } },
  source: 'x_server',
};

test('section texts: figures, dashes for what the answer lacks, and the X11 caution', () => {
  const view = faultsView(answer, 'en');
  assert.deepEqual(view.rows[0], {
    name: 'left', presses: '10', pressBounce: '1', releaseBounce: '0', spurious: '1', suspect: '2', per100: '20.0', shortest: '2.0 ms',
  });
  assert.equal(view.rows[1].per100, DASH);
  assert.equal(view.rows[1].shortest, DASH);
  assert.equal(view.rows[2].presses, DASH, 'a button the answer does not name');
  assert.deepEqual(view.wheels[0], { name: 'vertical', events: '14', strokes: '3', reverse: '1', leading: '1', mismatched: DASH });
  assert.equal(view.trust.tone, 'caution');
  assert.match(view.trust.text, /25 ms/);
  assert.equal(faultsView({ ...answer, source: 'kernel' }, 'zh').trust.tone, 'trusted');
  assert.deepEqual(chatterMarks(answer), { left: 2, right: 0, middle: 0, x1: 0, x2: 0 });
  assert.deepEqual(gapHistogram(answer).counts, [1, 3, 2]);
});

test('texts: every key of the section in both languages', () => {
  const keys = Object.keys(dictionaries.en).filter((k) => k.startsWith('faults'));
  assert.ok(keys.length > 30);
  for (const key of keys) assert.equal(typeof dictionaries.zh[key], 'string', key);
});

test('requests: none while closed and unchanged, one after a change, steady while open, never two at once', async () => {
  let clock = 0;
  const timers = [];
  const calls = [];
  let answerNow;
  const requests = createFaultsRequests({
    invoke: (command) => {
      calls.push({ command, at: clock });
      return new Promise((resolve) => {
        answerNow = resolve;
      });
    },
    render: () => {},
    onError: () => {},
    now: () => clock,
    setTimer: (callback, ms) => {
      timers.push({ callback, at: clock + ms });
      return timers.length;
    },
    clearTimer: () => {},
  });
  const runDue = async () => {
    timers.sort((a, b) => a.at - b.at);
    while (timers.length > 0 && timers[0].at <= clock) {
      const timer = timers.shift();
      timer.callback(); // resolves only once its answer comes
      await flush();
    }
  };
  await runDue();
  assert.equal(calls.length, 0, 'closed and nothing changed');
  requests.markDirty();
  await runDue();
  assert.equal(calls.length, 1);
  assert.equal(calls[0].command, 'get_input_faults');
  requests.markDirty();
  clock += FAULTS_INTERVAL_MS * 4;
  await runDue();
  assert.equal(calls.length, 1, 'not while one is outstanding');
  answerNow({});
  await flush();
  await runDue();
  assert.equal(calls.length, 2, 'the change that came meanwhile is asked for after');
  answerNow({});
  await flush();
  clock += FAULTS_INTERVAL_MS * 4;
  await runDue();
  assert.equal(calls.length, 2, 'closed: no change, no request');
  requests.setOpen(true);
  for (let i = 0; i < 3; i += 1) {
    await runDue();
    answerNow({});
    await flush();
    clock += FAULTS_INTERVAL_MS;
  }
  await runDue();
  assert.equal(calls.length, 6);
  const spacing = calls.slice(2).map((c, i, all) => (i === 0 ? FAULTS_INTERVAL_MS : c.at - all[i - 1].at));
  assert.ok(spacing.every((ms) => ms >= FAULTS_INTERVAL_MS), spacing.join());
});

test('counts signature: changes with any button or wheel count, not with motion', () => {
  const metrics = {
    button_counts: { left_down: 1, left_up: 1 },
    wheel_up_count: 0,
    wheel_down_count: 0,
    side_wheel_left_count: 0,
    side_wheel_right_count: 0,
    position: [3, 4],
  };
  const first = countsSignature(metrics);
  assert.equal(countsSignature({ ...metrics, position: [9, 9] }), first);
  assert.notEqual(countsSignature({ ...metrics, button_counts: { left_down: 2, left_up: 1 } }), first);
  assert.notEqual(countsSignature({ ...metrics, wheel_down_count: 1 }), first);
});
