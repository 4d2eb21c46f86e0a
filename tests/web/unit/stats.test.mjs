// The statistics panel's pure parts: number texts, verdict texts, the histogram's geometry, the T key and the
// request throttle under a fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DASH, formatDuration, formatHz, formatMicros, formatModeSwitch } from '../../../web/assets/format.js';
import { HISTOGRAM_MARGIN, histogramGeometry } from '../../../web/assets/histogram.js';
import { isTypingTarget, statsKeyToggles } from '../../../web/assets/keys.js';
import { STATS_INTERVAL_MS, createStatsPoller, statsView, verdictText } from '../../../web/assets/stats-panel.js';
import { dictionaries } from '../../../web/assets/texts.js';
import { fakeClock } from '../support/fake-clock.mjs';


test('numbers: percentiles, durations with their unit, rates; anything not a number is a dash', () => {
  const cases = [
    ['micros below 1 ms', formatMicros, 124.96, '125.0'],
    ['micros keep a tenth', formatMicros, 612.44, '612.4'],
    ['micros that round up to 1000 drop the tenth', formatMicros, 999.96, '1000'],
    ['micros from 1 ms are whole', formatMicros, 1391.8, '1392'],
    ['micros zero', formatMicros, 0, '0.0'],
    ['micros null (no interval)', formatMicros, null, DASH],
    ['micros negative', formatMicros, -3, DASH],
    ['micros text', formatMicros, '1000', DASH],
    ['duration in µs', formatDuration, 832.4, '832 \u00b5s'],
    ['duration that rounds into ms', formatDuration, 999.96, '1.00 ms'],
    ['duration in ms', formatDuration, 4126, '4.13 ms'],
    ['duration tens of ms', formatDuration, 12345, '12.3 ms'],
    ['duration that rounds into s', formatDuration, 999_999, '1.00 s'],
    ['duration in s', formatDuration, 2_412_000, '2.41 s'],
    ['duration past 1000 s', formatDuration, 1_234_567_890, '1235 s'],
    ['duration infinite', formatDuration, Infinity, DASH],
    ['rate rounded', formatHz, 995.5, '996'],
    ['rate 0 means none', formatHz, 0, DASH],
    ['rate null (non-finite on the wire)', formatHz, null, DASH],
  ];
  for (const [name, format, input, expected] of cases) assert.equal(format(input), expected, name);
  assert.equal(formatModeSwitch({ t_us: 1, from: 1000, to: 125 }), '1000 \u2192 125 Hz');
});

test('verdict: each code in both languages, coloured as trusted only when "ok"; an unknown code is shown', () => {
  const keys = {
    ok: 'verdictOk',
    fell_behind: 'verdictFellBehind',
    too_few_intervals: 'verdictTooFewIntervals',
    delivery_time: 'verdictDeliveryTime',
  };
  for (const language of ['en', 'zh']) {
    for (const [code, key] of Object.entries(keys)) {
      assert.deepEqual(verdictText(code, language), {
        text: dictionaries[language][key],
        tone: code === 'ok' ? 'trusted' : 'caution',
      }, `${code} ${language}`);
    }
  }
  // The words people read, pinned: the four must say different things.
  assert.equal(verdictText('ok', 'en').text, 'Figures can be trusted: device timestamps, enough reports');
  assert.equal(verdictText('fell_behind', 'en').text, 'Not to be trusted: events were dropped (the computer fell behind)');
  assert.equal(verdictText('too_few_intervals', 'en').text, 'Too few reports yet: move the mouse for a few seconds');
  assert.equal(verdictText('delivery_time', 'zh').text, '时间是报告到达电脑的时刻，而非鼠标发出的时刻：间隔包含系统延迟');
  assert.equal(new Set(Object.keys(keys).map((code) => verdictText(code, 'zh').text)).size, 4);
  assert.deepEqual(verdictText('late_reports', 'en'), { text: 'Unrecognised verdict: late_reports', tone: 'caution' });
  assert.deepEqual(verdictText(undefined, 'zh'), { text: '无法识别的结论：undefined', tone: 'caution' });
});

test('panel texts of a full answer, and of one with no intervals and missing fields', () => {
  const full = {
    reports: 4974,
    span_us: 4998125.5,
    rate_hz: 995.04,
    nearest_rate: 1000,
    interval_us: { p1: 612.4, p50: 1000.2, p99: 1391.8, p999: 2873.5, max: 4126 },
    one_percent_low_hz: 718.5,
    gaps: 1,
    mode_switches: [
      { t_us: 1200000, from: 125, to: 1000 },
      { t_us: 2400000, from: 1000, to: 125 },
    ],
    verdict: 'delivery_time',
    histogram: { min_us: 10, bins_per_decade: 10, counts: new Array(40).fill(0) },
    time_source: 'delivery',
    dropped: 0,
    window_s: 5,
  };
  const numbers = {
    p1: '612.4',
    p50: '1000',
    p99: '1392',
    p999: '2874',
    low: '719',
    longest: '4.13 ms',
    gaps: '1',
    switches: '2',
    lastSwitch: '1000 \u2192 125 Hz',
    reports: (4974).toLocaleString(),
    rate: '995',
  };
  assert.deepEqual(statsView(full, 'en'), {
    ...numbers,
    window: 'LAST 5 S',
    source: 'ARRIVAL TIME',
    verdict: { text: dictionaries.en.verdictDeliveryTime, tone: 'caution' },
  });
  assert.deepEqual(statsView({ ...full, time_source: 'device', verdict: 'ok', window_s: 10 }, 'zh'), {
    ...numbers,
    window: '最近 10 秒',
    source: '设备时间',
    verdict: { text: dictionaries.zh.verdictOk, tone: 'trusted' },
  });
  // One report: no interval (null on the wire), no rate; an older or newer host may leave keys out.
  assert.deepEqual(statsView({ reports: 1, interval_us: null, rate_hz: 0, one_percent_low_hz: 0, verdict: 'too_few_intervals' }, 'en'), {
    window: '',
    source: '',
    p1: DASH,
    p50: DASH,
    p99: DASH,
    p999: DASH,
    low: DASH,
    longest: DASH,
    gaps: DASH,
    switches: '0',
    lastSwitch: '',
    reports: '1',
    rate: DASH,
    verdict: { text: dictionaries.en.verdictTooFewIntervals, tone: 'caution' },
  });
});

function histogram(counts, bins = 40) {
  const all = new Array(bins).fill(0);
  for (const [bin, count] of Object.entries(counts)) all[Number(bin)] = count;
  return { min_us: 10, bins_per_decade: 10, counts: all };
}

test('histogram geometry: bars of a known distribution, whole pixels, heights linear with a visible floor', () => {
  // 400 px of plot: every bin exactly 10 px, a bar 9 px with a pixel between bars; 100 px of height.
  const width = 400 + HISTOGRAM_MARGIN.left + HISTOGRAM_MARGIN.right;
  const height = 100 + HISTOGRAM_MARGIN.top + HISTOGRAM_MARGIN.bottom;
  const { plot, bars, tallest } = histogramGeometry(histogram({ 19: 250, 20: 1000, 21: 125, 35: 1 }), width, height);
  assert.deepEqual(plot, { left: HISTOGRAM_MARGIN.left, top: HISTOGRAM_MARGIN.top, width: 400, height: 100 });
  assert.equal(tallest, 1000);
  const bottom = plot.top + plot.height;
  const bar = (bin, count, h) => ({ bin, count, x: plot.left + bin * 10, y: bottom - h, width: 9, height: h });
  assert.deepEqual(bars, [
    bar(19, 250, 25),
    bar(20, 1000, 100),
    bar(21, 125, 13), // 12.5 rounds up
    bar(35, 1, 2), // one interval of 1000 would be 0.1 px: the floor keeps it in sight
  ]);
});

test('histogram geometry: uneven bin widths tile the plot, narrow bins get no gap, hostile counts draw nothing', () => {
  const { plot, bars } = histogramGeometry(histogram(Object.fromEntries(Array.from({ length: 40 }, (_, k) => [k, 1]))), 113, 60);
  assert.equal(plot.width, 101);
  // 2.5 px a bin: no pixel to spare for a gap; bars of 2 or 3 px follow each other from the plot's left edge
  // to its right edge.
  assert.equal(bars[0].x, plot.left);
  assert.equal(bars[39].x + bars[39].width, plot.left + plot.width);
  for (let k = 1; k < 40; k += 1) assert.equal(bars[k].x, bars[k - 1].x + bars[k - 1].width, `bin ${k}`);
  assert.ok(bars.every((b) => b.width >= 2 && b.width <= 3), JSON.stringify(bars.map((b) => b.width)));
  const odd = histogramGeometry({ min_us: 10, bins_per_decade: 10, counts: [-5, 'x', NaN, null, Infinity, 0, 7] }, 200, 60);
  assert.deepEqual(odd.bars.map((b) => [b.bin, b.count, b.height]), [[6, 7, odd.plot.height]]);
  assert.deepEqual(histogramGeometry(histogram({ 3: 1 }), 10, 10).bars, [], 'a canvas smaller than its margins');
});

test('histogram geometry: ticks on a log axis at the standard intervals, with or without counts', () => {
  const width = 400 + HISTOGRAM_MARGIN.left + HISTOGRAM_MARGIN.right;
  const at = (us) => HISTOGRAM_MARGIN.left + Math.round(((Math.log10(us / 10) * 10) / 40) * 400) + 0.5;
  const labels = { 125: '125 \u00b5s', 1000: '1 ms', 8000: '8 ms' };
  const expected = [125, 250, 500, 1000, 2000, 4000, 8000].map((us) => ({ us, label: labels[us] ?? null, x: at(us) }));
  const { ticks } = histogramGeometry(histogram({ 20: 1 }), width, 120);
  assert.deepEqual(ticks, expected);
  // 1 ms starts bin 20 of 40: half way; a decade is a quarter of the axis.
  assert.equal(ticks[3].x, HISTOGRAM_MARGIN.left + 200.5);
  assert.equal(ticks[6].x - ticks[3].x, Math.round(100 * Math.log10(8)));
  assert.deepEqual(histogramGeometry(null, width, 120).ticks, expected, 'the axis before the first answer');
  // The scale comes from the answer: 20 bins from 100 µs at 20 a decade end at 1 ms, the last tick inside.
  const fine = histogramGeometry({ min_us: 100, bins_per_decade: 20, counts: new Array(20).fill(0) }, width, 120);
  assert.deepEqual(fine.ticks.map((t) => [t.us, t.x]), [
    [125, HISTOGRAM_MARGIN.left + Math.round(400 * Math.log10(1.25)) + 0.5],
    [250, HISTOGRAM_MARGIN.left + Math.round(400 * Math.log10(2.5)) + 0.5],
    [500, HISTOGRAM_MARGIN.left + Math.round(400 * Math.log10(5)) + 0.5],
    [1000, HISTOGRAM_MARGIN.left + 400.5],
  ]);
});

test('T key: by its place on the keyboard, not repeated, no Alt/Control/Meta, not while typing', () => {
  const base = { code: 'KeyT', key: 't', repeat: false, altKey: false, ctrlKey: false, metaKey: false, target: { tagName: 'BODY' } };
  const cases = [
    ['plain', {}, true],
    ['Shift (T)', { key: 'T', shiftKey: true }, true],
    ['an input method composing (key "Process")', { key: 'Process' }, true],
    ['on the auto trace checkbox', { target: { tagName: 'INPUT', type: 'checkbox' } }, true],
    ['on a button', { target: { tagName: 'BUTTON' } }, true],
    ['auto-repeat', { repeat: true }, false],
    ['Control', { ctrlKey: true }, false],
    ['Alt', { altKey: true }, false],
    ['Meta', { metaKey: true }, false],
    ['another key that types "t" (Dvorak K)', { code: 'KeyK' }, false],
    ['in a text input', { target: { tagName: 'INPUT', type: 'text' } }, false],
    ['in an input of no type', { target: { tagName: 'input' } }, false],
    ['in a search field', { target: { tagName: 'INPUT', type: 'search' } }, false],
    ['in a text area', { target: { tagName: 'TEXTAREA' } }, false],
    ['in editable content', { target: { tagName: 'DIV', isContentEditable: true } }, false],
  ];
  for (const [name, change, expected] of cases) assert.equal(statsKeyToggles({ ...base, ...change }), expected, name);
  assert.equal(isTypingTarget(null), false);
});

// A fake clock with timers, and a host whose answers the test controls.
function harness({ answerAfterMs = 0, fail = null, throws = false } = {}) {
  const { clock, now, setTimer, clearTimer, advance } = fakeClock();
  const requests = [];
  const rendered = [];
  const errors = [];
  const poller = createStatsPoller({
    invoke(command, args) {
      requests.push({ at: clock.now, command, args });
      if (throws) throw fail;
      const answer = () => (fail ? Promise.reject(fail) : Promise.resolve({ n: requests.length }));
      if (answerAfterMs === 0) return answer();
      return new Promise((resolve, reject) => {
        setTimer(() => answer().then(resolve, reject), answerAfterMs);
      });
    },
    render: (stats) => rendered.push({ at: clock.now, n: stats.n }),
    onError: (error) => errors.push({ at: clock.now, error }),
    now,
    setTimer,
    clearTimer,
  });
  return { poller, clock, requests, rendered, errors, advance };
}

test('throttle: a request on opening, then one every 250 ms while answers come at once', async () => {
  const { poller, requests, rendered, advance } = harness();
  await advance(1000);
  assert.deepEqual(requests, [], 'nothing while closed');
  poller.open();
  await advance(0);
  assert.deepEqual(requests, [{ at: 1000, command: 'get_timing_stats', args: {} }]);
  await advance(999);
  assert.deepEqual(requests.map((r) => r.at), [1000, 1250, 1500, 1750]);
  assert.deepEqual(rendered.map((r) => r.at), [1000, 1250, 1500, 1750]);
  // Opening twice starts no second chain.
  poller.open();
  await advance(1000);
  assert.equal(requests.length, 8);
  assert.ok(requests.every((r, i) => i === 0 || r.at - requests[i - 1].at >= STATS_INTERVAL_MS));
});

test('throttle: a slow answer delays the next request, never two outstanding', async () => {
  const { poller, requests, rendered, advance } = harness({ answerAfterMs: 400 });
  poller.open();
  await advance(1300);
  // Asked at 0, answered at 400 (late: ask again at once), at 800, at 1200.
  assert.deepEqual(requests.map((r) => r.at), [0, 400, 800, 1200]);
  assert.deepEqual(rendered.map((r) => r.at), [400, 800, 1200]);
  // Closed and opened again while the request of 1200 is out: no second one before its answer at 1600.
  poller.close();
  await advance(50);
  poller.open();
  await advance(350);
  assert.deepEqual(requests.map((r) => r.at), [0, 400, 800, 1200, 1600]);
  assert.deepEqual(rendered.map((r) => r.at), [400, 800, 1200, 1600]);
});

test('throttle: closing stops requests and drops a late answer; opening again keeps the 250 ms', async () => {
  const slow = harness({ answerAfterMs: 100 });
  slow.poller.open();
  await slow.advance(50);
  slow.poller.close();
  await slow.advance(1000);
  assert.deepEqual(slow.requests.map((r) => r.at), [0]);
  assert.deepEqual(slow.rendered, [], 'the answer of 100 ms came after closing');
  assert.deepEqual(slow.clock.timers, []);

  // Closed and opened again 100 ms after a request: the next one waits until 250 ms after it.
  const { poller, requests, advance } = harness();
  poller.open();
  await advance(10);
  poller.close();
  await advance(90);
  poller.open();
  await advance(200);
  assert.deepEqual(requests.map((r) => r.at), [0, 250]);
  // Toggled open and shut every 25 ms for a second: still at most one request per 250 ms.
  poller.close();
  for (let i = 0; i < 20; i += 1) {
    poller.open();
    await advance(25);
    poller.close();
    await advance(25);
  }
  const starts = requests.map((r) => r.at);
  assert.deepEqual(starts, [0, 250, 500, 750, 1000, 1250]);
});

test('throttle: failures are reported while open and the requests go on at the same pace', async () => {
  const refused = 'unknown command: get_timing_stats';
  const { poller, requests, errors, rendered, advance } = harness({ fail: refused });
  poller.open();
  await advance(600);
  assert.deepEqual(requests.map((r) => r.at), [0, 250, 500]);
  assert.deepEqual(errors.map((e) => [e.at, e.error]), [[0, refused], [250, refused], [500, refused]]);
  assert.deepEqual(rendered, []);
  // An invoke that throws instead of rejecting (no bridge at all) is a failure like any other.
  const thrown = harness({ fail: new TypeError('window.kestrav is undefined'), throws: true });
  thrown.poller.open();
  await thrown.advance(300);
  assert.deepEqual(thrown.errors.map((e) => [e.at, String(e.error)]), [
    [0, 'TypeError: window.kestrav is undefined'],
    [250, 'TypeError: window.kestrav is undefined'],
  ]);
});
