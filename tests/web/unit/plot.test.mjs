// The plot view's pure parts: the get_plot arguments, the status line's texts, the image URL, the request pace
// with stale answers dropped, and the save flow's polling, on a fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plotKeyToggles } from '../../../web/assets/keys.js';
import {
  PLOT_INTERVAL_MS,
  SAVE_POLL_MS,
  createPlotPoller,
  createSaveFlow,
  dataUrlPayload,
  plotArgs,
  plotReplyStatus,
  saveStatus,
  svgDataUrl,
} from '../../../web/assets/plot-view.js';
import { dictionaries } from '../../../web/assets/texts.js';
import { fakeClock } from '../support/fake-clock.mjs';

const chosen = (change = {}) => ({ type: 'interval', range: '10', style: 'lines', average: '0', ...change });

test('get_plot arguments from the chosen values and the image area', () => {
  const size = { width: 683, height: 305 };
  const base = { type: 'interval', range_s: 10, style: 'lines', average_ms: 0, width: 683, height: 305 };
  const cases = [
    { name: 'defaults', input: [chosen(), size], expected: base },
    { name: 'last 5 s', input: [chosen({ range: '5' }), size], expected: { ...base, range_s: 5 } },
    { name: 'last 60 s', input: [chosen({ range: '60' }), size], expected: { ...base, range_s: 60 } },
    { name: 'all since the last clear is null', input: [chosen({ range: 'all' }), size], expected: { ...base, range_s: null } },
    { name: 'an unknown range falls back to 10 s', input: [chosen({ range: '7' }), size], expected: base },
    { name: 'average 8 ms is a number', input: [chosen({ average: '8' }), size], expected: { ...base, average_ms: 8 } },
    { name: 'average off is 0', input: [chosen({ average: '0' }), size], expected: base },
    {
      name: 'type and style go as chosen',
      input: [chosen({ type: 'xyvelocity', style: 'dots' }), size],
      expected: { ...base, type: 'xyvelocity', style: 'dots' },
    },
    {
      name: 'fractional px are cut to whole ones (the image must fit)',
      input: [chosen(), { width: 683.9, height: 305.5 }],
      expected: base,
    },
    { name: 'a collapsed area still asks 1 px', input: [chosen(), { width: 0, height: -3 }], expected: { ...base, width: 1, height: 1 } },
  ];
  for (const { name, input, expected } of cases) assert.deepEqual(plotArgs(...input), expected, name);
});

test('the status line: reports, lost reports, refusals in the page\u2019s words or the host\u2019s', () => {
  const cases = [
    { name: 'a plot', reply: { svg: '<svg/>', refusal: null, reports: 12345, lost: 0 }, en: '12,345 reports in the plot', tone: 'trusted' },
    {
      name: 'a plot with lost reports',
      reply: { svg: '<svg/>', refusal: null, reports: 480000, lost: 1500 },
      en: '480,000 reports in the plot \u00b7 1,500 older reports no longer kept',
      tone: 'caution',
    },
    {
      name: 'no CPI',
      reply: { svg: null, refusal: { code: 'no_cpi', text: 'host words' }, reports: 0, lost: 0 },
      key: 'plotRefusedNoCpi',
      tone: 'caution',
    },
    {
      name: 'no reports',
      reply: { svg: null, refusal: { code: 'no_reports', text: 'host words' }, reports: 1, lost: 0 },
      key: 'plotRefusedNoReports',
      tone: 'caution',
    },
    {
      name: 'an error: the host\u2019s text',
      reply: { svg: null, refusal: { code: 'error', text: 'height 90 is below 120' }, reports: 5, lost: 0 },
      en: 'height 90 is below 120',
      zh: 'height 90 is below 120',
      tone: 'caution',
    },
    {
      name: 'an unknown code: the host\u2019s text',
      reply: { svg: null, refusal: { code: 'too_far', text: 'range too far back' }, reports: 5, lost: 0 },
      en: 'range too far back',
      zh: 'range too far back',
      tone: 'caution',
    },
  ];
  for (const { name, reply, key, en, zh, tone } of cases) {
    for (const language of ['en', 'zh']) {
      const want = key ? dictionaries[language][key] : language === 'en' ? en : zh;
      const got = plotReplyStatus(reply, language);
      if (want !== undefined) assert.equal(got.text, want, `${name} ${language}`);
      assert.equal(got.tone, tone, name);
    }
  }
  assert.equal(plotReplyStatus({ svg: '<svg/>', refusal: null, reports: 3, lost: 2 }, 'zh').text, '图中 3 个报告 \u00b7 2 个较早的报告已不再保留');
});

test('the save part of the status line', () => {
  const cases = [
    { name: 'idle', save: { state: 'idle' }, expected: null },
    { name: 'saving', save: { state: 'saving' }, expected: { text: 'Saving\u2026', tone: 'waiting' } },
    { name: 'pending', save: { state: 'pending' }, expected: { text: 'Saving\u2026', tone: 'waiting' } },
    {
      name: 'saved',
      save: { state: 'saved', path: '/home/a/kestrav-interval-2026-12-17.png' },
      expected: { text: 'Saved /home/a/kestrav-interval-2026-12-17.png', tone: 'trusted' },
    },
    { name: 'cancelled', save: { state: 'cancelled' }, expected: { text: 'Not saved: the dialog was cancelled', tone: 'waiting' } },
    {
      name: 'failed',
      save: { state: 'failed', error: 'open /x.png: Permission denied' },
      expected: { text: 'Saving failed: open /x.png: Permission denied', tone: 'caution' },
    },
  ];
  for (const { name, save, expected } of cases) assert.deepEqual(saveStatus(save, 'en'), expected, name);
});

test('the image URL keeps every character of the SVG; the PNG payload is what follows the comma', () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg"><text>100% #1 &amp; 间隔 \u00b5s \u2013 a,b</text></svg>';
  const url = svgDataUrl(svg);
  assert.ok(url.startsWith('data:image/svg+xml;charset=utf-8,'));
  assert.equal(decodeURIComponent(dataUrlPayload(url)), svg);
  // '#' would end the URL and '%' start an escape: both must be encoded.
  assert.equal(/[#%](?![0-9A-F]{2})/.test(dataUrlPayload(url).replaceAll(/%[0-9A-F]{2}/g, '')), false);
  assert.equal(dataUrlPayload('data:image/png;base64,iVBORw0KGgo='), 'iVBORw0KGgo=');
  assert.equal(dataUrlPayload('data:,'), '');
  assert.equal(dataUrlPayload('nothing'), '');
});

test('P key: by its place on the keyboard, not repeated, no Alt/Control/Meta, not while typing or choosing', () => {
  const base = { code: 'KeyP', key: 'p', repeat: false, altKey: false, ctrlKey: false, metaKey: false, target: { tagName: 'BODY' } };
  const cases = [
    ['plain', {}, true],
    ['Shift (P)', { key: 'P', shiftKey: true }, true],
    ['on a button of the view', { target: { tagName: 'BUTTON' } }, true],
    ['the T key', { code: 'KeyT' }, false],
    ['auto-repeat', { repeat: true }, false],
    ['Control (print)', { ctrlKey: true }, false],
    ['on a select of the view (its type-ahead)', { target: { tagName: 'SELECT' } }, false],
    ['in a text input', { target: { tagName: 'INPUT', type: 'text' } }, false],
  ];
  for (const [name, change, expected] of cases) assert.equal(plotKeyToggles({ ...base, ...change }), expected, name);
});

// The plot poller on a fake clock; the host answers after `answerAfterMs` with the args it was asked.
function plotHarness({ answerAfterMs = 0 } = {}) {
  const time = fakeClock();
  const requests = [];
  const rendered = [];
  const view = { args: { type: 'interval', range_s: 10, style: 'lines', average_ms: 0, width: 600, height: 300 } };
  const poller = createPlotPoller({
    invoke(command, args) {
      requests.push({ at: time.now(), command, args });
      const answer = { svg: `<svg>${args.type}</svg>`, refusal: null, reports: requests.length, lost: 0 };
      return new Promise((resolve) => time.setTimer(() => resolve(answer), answerAfterMs));
    },
    args: () => view.args,
    render: (reply, args) => rendered.push({ at: time.now(), svg: reply.svg, args }),
    onError: (error) => assert.fail(String(error)),
    now: time.now,
    setTimer: time.setTimer,
    clearTimer: time.clearTimer,
  });
  return { poller, requests, rendered, view, advance: time.advance };
}

test('get_plot: nothing while closed, then every 500 ms while open, none after closing', async () => {
  const { poller, requests, advance } = plotHarness();
  await advance(3000);
  assert.deepEqual(requests, []);
  poller.open();
  await advance(2999);
  assert.deepEqual(requests.map((r) => r.at), [3000, 3500, 4000, 4500, 5000, 5500]);
  assert.ok(requests.every((r) => r.command === 'get_plot'));
  poller.close();
  await advance(3000);
  assert.equal(requests.length, 6);
  // Opened again at once: the bound holds across closing (the last request was at 5500).
  poller.open();
  await advance(0);
  assert.equal(requests.length, 7);
  assert.ok(requests[6].at - requests[5].at >= PLOT_INTERVAL_MS);
});

test('get_plot: an answer for a plot no longer chosen is dropped; a size change alone is not', async () => {
  const { poller, requests, rendered, view, advance } = plotHarness({ answerAfterMs: 200 });
  poller.open();
  await advance(100);
  view.args = { ...view.args, type: 'xy' }; // changed while the interval plot is on its way
  await advance(150);
  assert.deepEqual(rendered, [], 'the interval answer was shown for xy');
  await advance(450); // the next request (at 500) asks for xy; its answer comes at 700
  assert.deepEqual(requests.map((r) => r.args.type), ['interval', 'xy']);
  assert.deepEqual(rendered.map((r) => r.svg), ['<svg>xy</svg>']);
  view.args = { ...view.args, width: 900 };
  await advance(500);
  assert.deepEqual(rendered.map((r) => [r.svg, r.args.width]), [['<svg>xy</svg>', 600], ['<svg>xy</svg>', 900]]);
});

// The save flow on a fake clock; `results` are get_save_result's answers in turn.
function saveHarness({ results = [], saveFails = null, resultFails = null } = {}) {
  const time = fakeClock();
  const requests = [];
  const states = [];
  const view = { open: true };
  const host = { results: [...results] };
  const flow = createSaveFlow({
    invoke(command, args) {
      requests.push({ at: time.now(), command, args });
      if (command === 'save_plot') return saveFails ? Promise.reject(saveFails) : Promise.resolve({ ticket: 7 });
      if (resultFails) return Promise.reject(resultFails);
      return Promise.resolve(host.results.length > 1 ? host.results.shift() : host.results[0]);
    },
    render: (save) => states.push(save.state === 'saved' ? `saved ${save.path}` : save.state === 'failed' ? `failed ${save.error}` : save.state),
    active: () => view.open,
    setTimer: time.setTimer,
    clearTimer: time.clearTimer,
  });
  return { flow, requests, states, view, advance: time.advance };
}

const pending = { state: 'pending', path: null, error: null };

test('saving: save_plot, then get_save_result every 250 ms while pending, until saved, cancelled or failed', async () => {
  const outcomes = [
    { name: 'saved', last: { state: 'saved', path: '/tmp/p.svg', error: null }, expected: 'saved /tmp/p.svg' },
    { name: 'cancelled', last: { state: 'cancelled', path: null, error: null }, expected: 'cancelled' },
    { name: 'failed', last: { state: 'failed', path: null, error: 'disk full' }, expected: 'failed disk full' },
    { name: 'a state the page does not know', last: { state: 'odd' }, expected: 'failed unexpected save state: odd' },
  ];
  for (const { name, last, expected } of outcomes) {
    const { flow, requests, states, advance } = saveHarness({ results: [pending, pending, last] });
    await flow.start(async () => ({ format: 'svg' }));
    assert.equal(flow.busy(), true, name);
    await advance(2000);
    assert.deepEqual(requests.map((r) => [r.at, r.command]), [
      [0, 'save_plot'],
      [250, 'get_save_result'],
      [500, 'get_save_result'],
      [750, 'get_save_result'],
    ], name);
    assert.deepEqual(requests[0].args, { format: 'svg' });
    assert.deepEqual(requests[1].args, { ticket: 7 });
    assert.deepEqual(states, ['saving', 'pending', expected], name);
    assert.equal(flow.busy(), false, name);
  }
});

test('saving: a second start while one is pending does nothing; a refused command fails the save', async () => {
  const one = saveHarness({ results: [pending] });
  await one.flow.start(async () => ({ format: 'svg' }));
  await one.flow.start(async () => ({ format: 'png', png_base64: 'x' }));
  assert.equal(one.requests.filter((r) => r.command === 'save_plot').length, 1);

  const refused = saveHarness({ saveFails: 'no plot to save' });
  await refused.flow.start(async () => ({ format: 'svg' }));
  await refused.advance(1000);
  assert.deepEqual(refused.states, ['saving', 'failed no plot to save']);
  assert.equal(refused.requests.length, 1);

  const drawing = saveHarness();
  await drawing.flow.start(async () => {
    throw new Error('The canvas has been tainted by cross-origin data.');
  });
  assert.deepEqual(drawing.states, ['saving', 'failed The canvas has been tainted by cross-origin data.']);
  assert.equal(drawing.requests.length, 0);

  const lostTicket = saveHarness({ resultFails: 'unknown ticket 7' });
  await lostTicket.flow.start(async () => ({ format: 'svg' }));
  await lostTicket.advance(1000);
  assert.deepEqual(lostTicket.states, ['saving', 'pending', 'failed unknown ticket 7']);
  assert.equal(lostTicket.requests.length, 2, 'asking stopped after the failure');
});

test('saving: no get_save_result while the view is closed; opening again picks up the pending save', async () => {
  const { flow, requests, states, view, advance } = saveHarness({ results: [pending, pending, { state: 'saved', path: '/p.png' }] });
  await flow.start(async () => ({ format: 'svg' }));
  await advance(300); // one poll at 250
  view.open = false;
  flow.pause();
  await advance(2000);
  assert.equal(requests.length, 2, 'asked while closed');
  view.open = true;
  flow.resume();
  await advance(600);
  assert.deepEqual(requests.slice(2).map((r) => r.at), [2550, 2800]);
  assert.deepEqual(states.at(-1), 'saved /p.png');
  assert.equal(SAVE_POLL_MS, 250);
  // The outcome is forgotten at the next opening; a pending save is not.
  flow.forget();
  assert.equal(flow.save.state, 'idle');
  await flow.start(async () => ({ format: 'svg' }));
  flow.forget();
  assert.equal(flow.save.state, 'pending');
});
