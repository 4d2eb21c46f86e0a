// The plot view in Chromium with a stand-in host: opening and closing (P, the switch, Escape, its button), the
// request pace open and closed, the arguments each control sends, refusals in both languages, saving PNG and
// SVG through a stand-in save dialog, and the layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, calls, text, plotReply, snapshot, play } from '../support/browser.mjs';
import { dictionaries } from '../../../web/assets/texts.js';

const open = usePageHost();

const plotCalls = async (page) => (await calls(page, 'get_plot')).length;
const viewShown = (page) => page.evaluate(() => !document.getElementById('plot-view').hidden);
const lastPlotArgs = async (page) => (await calls(page, 'get_plot')).at(-1)?.args;

// Records when the page asks for a plot, and with what (the stand-in's bridge is a plain object the test may wrap).
async function stampPlotRequests(page) {
  await page.evaluate(() => {
    window.__plotTimes = [];
    const inner = window.kestrav.invoke;
    window.kestrav.invoke = (command, args) => {
      if (command === 'get_plot') window.__plotTimes.push({ at: performance.now(), args: JSON.parse(JSON.stringify(args)) });
      return inner(command, args);
    };
  });
}

// Waits until the shown image is the stand-in's plot of the asked size, and returns that size. `fields` go into
// the reply (reports, lost).
async function showPlotAtAskedSize(page, fields = {}) {
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'get_plot'));
  const { width, height } = await lastPlotArgs(page);
  await page.evaluate((reply) => (window.__standIn.plot = reply), plotReply({ ...fields, width, height }));
  await page.waitForFunction(
    ([w, h]) => {
      const image = document.getElementById('plot-image');
      return !image.hidden && image.complete && image.naturalWidth === w && image.naturalHeight === h;
    },
    [width, height],
  );
  return { width, height };
}

test('closed at start and asks nothing; P, the switch, Escape and CLOSE open and close it; at most 2 requests a second', async () => {
  const { page, context, pageErrors, consoleErrors } = await open({ language: 'en', plot: plotReply() });
  await page.waitForTimeout(1200);
  assert.equal(await viewShown(page), false);
  assert.equal(await page.getAttribute('#plot-toggle', 'aria-expanded'), 'false');
  assert.equal(await plotCalls(page), 0, 'a request while closed');
  assert.ok((await calls(page, 'get_capture_snapshot')).length > 10, 'the snapshot loop runs meanwhile');

  await stampPlotRequests(page);
  await page.keyboard.press('p');
  assert.equal(await viewShown(page), true);
  assert.equal(await page.getAttribute('#plot-toggle', 'aria-expanded'), 'true');
  assert.equal(await page.getAttribute('#plot-toggle', 'class'), 'stats-toggle plot-toggle open');
  await page.waitForFunction(() => document.getElementById('plot-status').textContent === '9,876 reports in the plot');
  // The image is the reply's SVG, as an image: nothing of it enters the document as markup.
  const shown = await page.evaluate(() => {
    const image = document.getElementById('plot-image');
    const src = image.getAttribute('src');
    return { src, svg: decodeURIComponent(src.slice(src.indexOf(',') + 1)), loaded: image.naturalWidth, hidden: image.hidden, svgNodes: document.querySelectorAll('svg').length };
  });
  assert.ok(shown.src.startsWith('data:image/svg+xml;'), shown.src.slice(0, 40));
  assert.equal(shown.svg, plotReply().svg);
  assert.deepEqual([shown.hidden, shown.loaded, shown.svgNodes], [false, 960, 0]);

  // A few seconds open: never two requests closer than 500 ms, and about two a second.
  const start = await page.evaluate(() => performance.now());
  await page.waitForTimeout(3000);
  const end = await page.evaluate(() => performance.now());
  const times = await page.evaluate(() => window.__plotTimes.map((r) => r.at));
  const spacing = times.slice(1).map((t, i) => t - times[i]);
  // The pace is kept from turn to turn; reading the image area's size before each request takes up to a few
  // ms more or less on a busy machine, which is the tolerance here.
  assert.ok(spacing.every((ms) => ms >= 497), `requests closer than 500 ms: ${spacing}`);
  const inWindow = times.filter((t) => t >= start && t <= end).length;
  // At most 7 in 3 s (one at each end); fewer only when the machine is too busy to run the timers on time.
  assert.ok(inWindow >= 4 && inWindow <= 7, `${inWindow} requests in ${end - start} ms`);

  await page.keyboard.press('Escape');
  assert.equal(await viewShown(page), false);
  assert.equal(await page.getAttribute('#plot-toggle', 'aria-expanded'), 'false');
  const closedAt = await plotCalls(page);
  await page.waitForTimeout(1200);
  assert.equal(await plotCalls(page), closedAt, 'a request after closing');

  // The switch opens and closes it; its CLOSE button closes it; Shift+P opens, P closes, a held P toggles once.
  await page.click('#plot-toggle');
  assert.equal(await viewShown(page), true);
  await page.click('#plot-toggle');
  assert.equal(await viewShown(page), false);
  await page.click('#plot-toggle');
  await page.click('#plot-close');
  assert.equal(await viewShown(page), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'plot-toggle');
  await page.keyboard.press('Shift+P');
  assert.equal(await viewShown(page), true);
  await page.keyboard.press('p');
  assert.equal(await viewShown(page), false);
  await page.keyboard.down('p');
  await page.keyboard.down('p');
  await page.keyboard.down('p');
  await page.keyboard.up('p');
  assert.equal(await viewShown(page), true);
  // Escape while the view is closed does nothing to it; T still opens the statistics under it.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  assert.equal(await viewShown(page), false);
  assert.deepEqual(pageErrors, []);
  // The only 404 is the browser's own request for /favicon.ico, which the page does not have.
  assert.deepEqual(consoleErrors.filter((e) => !e.includes('404')), []);
  await context.close();
});

test('P on a select of the view picks an option by its letter, and does not close the view', async () => {
  const { page, context } = await open({ language: 'en', plot: plotReply() });
  await page.keyboard.press('p');
  await page.focus('#plot-style');
  await page.keyboard.press('d');
  assert.equal(await page.inputValue('#plot-style'), 'dots');
  await page.keyboard.press('p');
  assert.equal(await viewShown(page), true);
  await context.close();
});

test('the controls: each choice is sent as its argument, soon after the change, at the image area\u2019s size', async () => {
  const { page, context } = await open({ language: 'en', plot: plotReply() });
  await page.keyboard.press('p');
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'get_plot'));
  const area = await page.evaluate(() => {
    const frame = document.getElementById('plot-frame');
    const box = frame.getBoundingClientRect();
    return { width: Math.floor(box.width - 2 * frame.clientLeft), height: Math.floor(box.height - 2 * frame.clientTop) };
  });
  assert.deepEqual(await lastPlotArgs(page), { type: 'interval', range_s: 10, style: 'lines', average_ms: 0, ...area });
  // The options offered, in order.
  const offered = await page.evaluate(() =>
    Object.fromEntries(['plot-type', 'plot-range', 'plot-style', 'plot-average'].map((id) => [id, [...document.getElementById(id).options].map((o) => [o.value, o.textContent])])),
  );
  assert.deepEqual(offered, {
    'plot-type': [
      ['interval', 'Interval (ms)'], ['frequency', 'Frequency (Hz)'], ['xcount', 'X counts'], ['ycount', 'Y counts'],
      ['xycount', 'X and Y counts'], ['xvelocity', 'X velocity (m/s)'], ['yvelocity', 'Y velocity (m/s)'],
      ['xyvelocity', 'Speed along the path (m/s)'], ['xy', 'X\u2013Y path'],
    ],
    'plot-range': [['5', 'Last 5 s'], ['10', 'Last 10 s'], ['30', 'Last 30 s'], ['60', 'Last 60 s'], ['all', 'All since the last clear']],
    'plot-style': [['lines', 'Lines'], ['stems', 'Stems'], ['dots', 'Dots']],
    'plot-average': [['0', 'Off'], ['1', '1 ms'], ['2', '2 ms'], ['4', '4 ms'], ['8', '8 ms'], ['16', '16 ms']],
  });

  const cases = [
    { select: '#plot-type', value: 'xyvelocity', expected: { type: 'xyvelocity' } },
    { select: '#plot-type', value: 'xy', expected: { type: 'xy' } },
    { select: '#plot-range', value: '5', expected: { range_s: 5 } },
    { select: '#plot-range', value: '60', expected: { range_s: 60 } },
    { select: '#plot-range', value: 'all', expected: { range_s: null } },
    { select: '#plot-style', value: 'stems', expected: { style: 'stems' } },
    { select: '#plot-style', value: 'dots', expected: { style: 'dots' } },
    { select: '#plot-average', value: '8', expected: { average_ms: 8 } },
    { select: '#plot-average', value: '16', expected: { average_ms: 16 } },
    { select: '#plot-average', value: '0', expected: { average_ms: 0 } },
  ];
  await stampPlotRequests(page);
  await page.waitForFunction(() => window.__plotTimes.length > 0);
  let want = await lastPlotArgs(page);
  for (const { select, value, expected } of cases) {
    const name = `${select} ${value}`;
    await page.waitForTimeout(200);
    const before = await page.evaluate(() => window.__plotTimes.length);
    await page.selectOption(select, value);
    const changedAt = await page.evaluate(() => performance.now());
    want = { ...want, ...expected };
    await page.waitForFunction(
      ([w, n]) => window.__plotTimes.slice(n).some((r) => JSON.stringify(r.args) === JSON.stringify(w)),
      [want, before],
    );
    const times = await page.evaluate(() => window.__plotTimes);
    const first = times.findIndex((r, i) => i >= before && JSON.stringify(r.args) === JSON.stringify(want));
    assert.ok(first >= 0 && first <= before + 1, `${name}: ${JSON.stringify(times.slice(before))}`);
    // Asked as soon as the pace allows: half a second after the request before it, or at once.
    const allowed = Math.max(changedAt, times[first - 1].at + 500);
    assert.ok(times[first].at - allowed < 250, `${name}: asked ${times[first].at - allowed} ms after the pace allowed`);
  }
  await context.close();
});

const REFUSALS = [
  { code: 'no_cpi', key: 'plotRefusedNoCpi' },
  { code: 'no_reports', key: 'plotRefusedNoReports' },
  { code: 'error', text: 'width 50 is below 120' },
  { code: 'not_yet_known', text: 'a newer host\u2019s reason' },
];

test('refusals: known codes in the page\u2019s words in both languages, others in the host\u2019s; no image, no saving', async () => {
  const { page, context } = await open({ language: 'en', plot: plotReply() });
  await page.keyboard.press('p');
  await page.waitForFunction(() => !document.getElementById('plot-image').hidden);
  assert.equal(await page.isDisabled('#plot-save-png'), false);
  for (const { code, key, text: hostText } of REFUSALS) {
    for (const language of ['en', 'zh']) {
      if ((await text(page, '#language-toggle')) === (language === 'en' ? 'EN' : '中文')) await page.click('#language-toggle');
      const refusal = { code, text: hostText ?? 'the host\u2019s English text' };
      await page.evaluate((r) => (window.__standIn.plot = { svg: null, refusal: r, reports: 1, lost: 0 }), refusal);
      const want = key ? dictionaries[language][key] : hostText;
      await page.waitForFunction((w) => document.getElementById('plot-status').textContent === w, want);
      assert.equal(await page.getAttribute('#plot-status', 'data-tone'), 'caution', `${code} ${language}`);
      assert.equal(await page.evaluate(() => document.getElementById('plot-image').hidden), true, `${code}: an image`);
      assert.equal(await page.isDisabled('#plot-save-png'), true, `${code}: PNG can be saved`);
      assert.equal(await page.isDisabled('#plot-save-svg'), true, `${code}: SVG can be saved`);
    }
  }
  // Lost reports are said; the plot is back and can be saved again.
  await page.evaluate((r) => (window.__standIn.plot = r), plotReply({ reports: 480000, lost: 52000 }));
  await page.waitForFunction(
    (w) => document.getElementById('plot-status').textContent === w,
    dictionaries.zh.plotReports.replace('{n}', '480,000') + ' \u00b7 ' + dictionaries.zh.plotLost.replace('{n}', '52,000'),
  );
  assert.equal(await page.isDisabled('#plot-save-svg'), false);
  await context.close();
});

test('a host without get_plot: a quiet line in the view, the rest of the page unharmed', async () => {
  const { page, context, pageErrors, consoleErrors } = await open({ language: 'en' });
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  await page.keyboard.press('p');
  await page.waitForFunction(() => document.getElementById('plot-status').dataset.tone === 'unavailable');
  assert.equal(await text(page, '#plot-status'), 'Plots are not available (unknown command: get_plot)');
  assert.equal(await page.isDisabled('#plot-save-png'), true);
  await play(page, [snapshot({ observed_rate: 1000, active: true })]);
  await page.waitForFunction(() => document.getElementById('observed-rate').textContent === '1000');
  await page.waitForTimeout(1100);
  assert.ok((await plotCalls(page)) >= 3, 'asking goes on');
  assert.equal(warnings.filter((w) => w.startsWith('Plot failed')).length, 1, warnings.join('\n'));
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

// The status line's texts in the order they were shown, from the moment this is called.
async function watchStatus(page) {
  await page.evaluate(() => {
    window.__statusSeen = [];
    const node = document.getElementById('plot-status');
    const note = () => {
      const t = node.textContent;
      const png = document.getElementById('plot-save-png').disabled;
      const svg = document.getElementById('plot-save-svg').disabled;
      const entry = `${t}${png && svg ? ' [disabled]' : ''}`;
      if (window.__statusSeen.at(-1) !== entry) window.__statusSeen.push(entry);
    };
    new MutationObserver(note).observe(node, { childList: true, characterData: true, subtree: true });
    for (const id of ['plot-save-png', 'plot-save-svg']) {
      new MutationObserver(note).observe(document.getElementById(id), { attributes: true });
    }
  });
}

// The PNG's signature and its IHDR's width and height, read from base64.
function pngSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  assert.deepEqual([...bytes.subarray(0, 8)], signature, 'not a PNG');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('Save PNG: the shown plot drawn at the asked size, then the dialog\u2019s result polled until saved', async () => {
  for (const deviceScaleFactor of [1, 2]) {
    const pending = { state: 'pending', path: null, error: null };
    const saved = { state: 'saved', path: '/home/user/kestrav-interval-2026-12-17.png', error: null };
    const { page, context, pageErrors } = await open({
      language: 'en',
      deviceScaleFactor,
      plot: plotReply(),
      saveResults: [pending, pending, pending, saved],
    });
    await page.keyboard.press('p');
    const size = await showPlotAtAskedSize(page);
    await page.waitForFunction(() => !document.getElementById('plot-save-png').disabled);
    await watchStatus(page);
    await page.click('#plot-save-png');
    await page.waitForFunction(() => document.getElementById('plot-status').textContent.includes('Saved'));
    const [save] = await calls(page, 'save_plot');
    assert.deepEqual(Object.keys(save.args).sort(), ['format', 'png_base64']);
    assert.equal(save.args.format, 'png');
    assert.ok(!save.args.png_base64.startsWith('data:'), 'the data: prefix was sent');
    assert.deepEqual(pngSize(save.args.png_base64), size, `ratio ${deviceScaleFactor}`);
    // The PNG holds the plot, not an empty canvas: the stand-in's background and its line are in it.
    const pixels = await page.evaluate(async ({ base64, width, height }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context2d = canvas.getContext('2d');
      context2d.drawImage(image, 0, 0);
      const at = (x, y) => [...context2d.getImageData(x, y, 1, 1).data];
      // The zigzag's first peak is at (width / 40, 0.3 height); the middle of the first flank is on the line.
      return { corner: at(width - 2, height - 2), line: at(Math.round(width / 80), Math.round(height / 2)) };
    }, { base64: save.args.png_base64, ...size });
    assert.deepEqual(pixels.corner, [0xf4, 0xf6, 0xf5, 255]);
    assert.ok(pixels.line[1] < 200 && pixels.line[0] < 120, `no line where the plot has one: ${pixels.line}`);

    const results = await calls(page, 'get_save_result');
    assert.equal(results.length, 4);
    assert.ok(results.every((c) => c.args.ticket === 1));
    const seen = await page.evaluate(() => window.__statusSeen);
    const reports = `${(9876).toLocaleString('en-US')} reports in the plot`;
    assert.deepEqual(
      seen.filter((s) => s.includes('Sav')),
      [`${reports} \u00b7 Saving\u2026 [disabled]`, `${reports} \u00b7 Saved ${saved.path}`],
    );
    assert.equal(await page.isDisabled('#plot-save-png'), false, 'saving again is possible');
    assert.deepEqual(pageErrors, []);
    await context.close();
  }
});

test('Save SVG: format svg only; a failure and a cancel are shown; asking stops when the dialog is done', async () => {
  const cases = [
    { name: 'failed', result: { state: 'failed', path: null, error: 'open /root/p.svg: Permission denied' }, expected: 'Saving failed: open /root/p.svg: Permission denied', tone: 'caution' },
    { name: 'cancelled', result: { state: 'cancelled', path: null, error: null }, expected: 'Not saved: the dialog was cancelled', tone: 'waiting' },
    { name: 'saved', result: { state: 'saved', path: 'C:\\Users\\u\\kestrav-xy-2026-12-17.svg', error: null }, expected: 'Saved C:\\Users\\u\\kestrav-xy-2026-12-17.svg', tone: 'trusted' },
  ];
  for (const { name, result, expected, tone } of cases) {
    const { page, context } = await open({ language: 'en', plot: plotReply(), saveResults: [{ state: 'pending' }, result] });
    await page.keyboard.press('p');
    await page.waitForFunction(() => !document.getElementById('plot-save-svg').disabled);
    await page.click('#plot-save-svg');
    await page.waitForFunction((w) => document.getElementById('plot-status').textContent.endsWith(w), expected);
    assert.deepEqual((await calls(page, 'save_plot')).map((c) => c.args), [{ format: 'svg' }], name);
    assert.equal(await page.getAttribute('#plot-status', 'data-tone'), tone === 'trusted' ? 'trusted' : tone, name);
    const asked = (await calls(page, 'get_save_result')).length;
    await page.waitForTimeout(700);
    assert.equal((await calls(page, 'get_save_result')).length, asked, `${name}: asking went on`);
    assert.equal(asked, 2, name);
    await context.close();
  }
});

test('Save while the dialog is open: the buttons are disabled and closing the view stops the asking until it opens again', async () => {
  const { page, context } = await open({ language: 'zh', plot: plotReply(), saveResults: [{ state: 'pending' }] });
  await page.keyboard.press('p');
  await page.waitForFunction(() => !document.getElementById('plot-save-svg').disabled);
  await page.click('#plot-save-svg');
  await page.waitForFunction((w) => document.getElementById('plot-status').textContent.endsWith(w), dictionaries.zh.plotSaving);
  assert.equal(await page.isDisabled('#plot-save-png'), true);
  assert.equal(await page.isDisabled('#plot-save-svg'), true);
  await page.waitForTimeout(600);
  assert.ok((await calls(page, 'get_save_result')).length >= 2);
  await page.keyboard.press('Escape');
  const closedAt = (await calls(page, 'get_save_result')).length;
  await page.waitForTimeout(800);
  assert.equal((await calls(page, 'get_save_result')).length, closedAt, 'asked while closed');
  await page.evaluate(() => (window.__standIn.saveResults = [{ state: 'saved', path: '/tmp/图表.svg', error: null }]));
  await page.keyboard.press('p');
  await page.waitForFunction((w) => document.getElementById('plot-status').textContent.endsWith(w), '已保存 /tmp/图表.svg');
  // Once done, the outcome is not said again at the next opening.
  await page.keyboard.press('Escape');
  await page.keyboard.press('p');
  await page.waitForFunction((w) => document.getElementById('plot-status').textContent === w, '图中 9,876 个报告');
  await context.close();
});

// Every readout of the rails and the corner, and the switches, by selector.
const READOUTS = ['.brand', '.top-metrics', '.button-console', '.session-state', '#stats-toggle', '#language-toggle',
  '.vertical-wheel-layout', '.horizontal-wheel-layout', '.corner-info', '.app-footer'];

test('layout: the switch beside STATS, and the view fits at 900 x 600 and 1920 x 1080 in both languages', async () => {
  for (const viewport of [{ width: 900, height: 600 }, { width: 1050, height: 640 }, { width: 1920, height: 1080 }]) {
    for (const language of ['en', 'zh']) {
      const name = `${viewport.width} x ${viewport.height} ${language}`;
      const { page, context } = await open({ viewport, language, plot: plotReply() });
      const boxOf = (selectors) =>
        page.evaluate((list) => list.map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { s, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }), selectors);
      const closed = await boxOf(READOUTS);
      // The switch: the statistics switch's size and row, left of it, over nothing else.
      const [plotSwitch, statsSwitch] = await boxOf(['#plot-toggle', '#stats-toggle']);
      assert.deepEqual([plotSwitch.top, plotSwitch.bottom, plotSwitch.right - plotSwitch.left], [statsSwitch.top, statsSwitch.bottom, statsSwitch.right - statsSwitch.left], name);
      assert.ok(plotSwitch.right <= statsSwitch.left && statsSwitch.left - plotSwitch.right <= 8, `${name}: ${JSON.stringify([plotSwitch, statsSwitch])}`);
      assert.ok(plotSwitch.left >= 0 && plotSwitch.bottom <= viewport.height);
      const switchText = await page.evaluate(() => {
        const node = document.getElementById('plot-toggle');
        return node.scrollWidth <= node.clientWidth;
      });
      assert.ok(switchText, `${name}: the switch's text spills`);
      for (const box of closed.filter((b) => b.s !== '.session-state' && b.s !== '#stats-toggle')) {
        const apart = box.right <= plotSwitch.left || box.left >= plotSwitch.right || box.bottom <= plotSwitch.top || box.top >= plotSwitch.bottom;
        assert.ok(apart, `${name}: the switch covers ${box.s}`);
      }

      await page.keyboard.press('p');
      await showPlotAtAskedSize(page, { reports: 480000, lost: 123456 });
      await page.waitForFunction(() => document.getElementById('plot-status').textContent.includes('480'));
      assert.deepEqual(await boxOf(READOUTS), closed, `${name}: a readout moved`);
      const view = await page.evaluate(() => {
        const node = document.getElementById('plot-view');
        const r = node.getBoundingClientRect();
        const spill = [...node.querySelectorAll('strong, label, select, button, span, p, .plot-frame')].filter((n) => {
          const b = n.getBoundingClientRect();
          return b.right > r.right + 0.5 || b.left < r.left - 0.5 || b.bottom > r.bottom + 0.5 || n.scrollWidth > n.clientWidth + 1;
        });
        const frameNode = document.getElementById('plot-frame');
        const box = frameNode.getBoundingClientRect();
        const frame = { width: box.width - 2 * frameNode.clientLeft, height: box.height - 2 * frameNode.clientTop };
        const image = document.getElementById('plot-image').getBoundingClientRect();
        return {
          left: r.left, top: r.top, right: r.right, bottom: r.bottom,
          scrolls: node.scrollHeight > node.clientHeight || node.scrollWidth > node.clientWidth,
          spill: spill.map((n) => n.id || n.className || n.textContent),
          frame,
          image: { width: image.width, height: image.height },
        };
      });
      assert.ok(view.left >= 0 && view.top >= 0 && view.right <= viewport.width && view.bottom <= viewport.height, `${name}: ${JSON.stringify(view)}`);
      assert.equal(view.scrolls, false, `${name}: the view scrolls`);
      assert.deepEqual(view.spill, [], `${name}: spilling or cut`);
      assert.ok(view.frame.width >= 600 && view.frame.height >= 240, `${name}: plot area ${JSON.stringify(view.frame)}`);
      // The image is drawn at the size it was asked at, one CSS px per plot px, and fills the area but for the
      // fraction of a px the asked size leaves off.
      assert.deepEqual(view.image, { width: Math.floor(view.frame.width), height: Math.floor(view.frame.height) }, name);
      for (const box of closed) {
        const apart = box.right <= view.left || box.left >= view.right || box.bottom <= view.top || box.top >= view.bottom;
        assert.ok(apart, `${name}: the view covers ${box.s} ${JSON.stringify(box)} ${JSON.stringify(view)}`);
      }
      await context.close();
    }
  }
});
