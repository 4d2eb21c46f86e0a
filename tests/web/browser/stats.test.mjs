// The timing statistics panel in Chromium with a stand-in host: opening and closing (T, the switch), the
// request pace, texts in both languages, a host without the command, the layout, and the histogram's pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot, timingStats, calls, text } from '../support/browser.mjs';
import { HISTOGRAM_BAR_COLOR, histogramGeometry } from '../../../web/assets/histogram.js';
import { dictionaries } from '../../../web/assets/texts.js';

const open = usePageHost();

const statsCalls = async (page) => (await calls(page, 'get_timing_stats')).length;
const panelShown = (page) => page.evaluate(() => !document.getElementById('stats-panel').hidden);

// Records when the page asks for statistics (the stand-in's bridge is a plain object the test may wrap).
async function stampStatsRequests(page) {
  await page.evaluate(() => {
    window.__statsTimes = [];
    const inner = window.kestrav.invoke;
    window.kestrav.invoke = (command, args) => {
      if (command === 'get_timing_stats') window.__statsTimes.push(performance.now());
      return inner(command, args);
    };
  });
}

test('closed at start and asks nothing; T and the switch open and close it; at most 4 requests a second', async () => {
  const { page, context, pageErrors } = await open({ language: 'en', stats: timingStats() });
  await page.waitForTimeout(1200);
  assert.equal(await panelShown(page), false);
  assert.equal(await page.getAttribute('#stats-toggle', 'aria-expanded'), 'false');
  assert.equal(await statsCalls(page), 0, 'a request while closed');
  assert.ok((await calls(page, 'get_capture_snapshot')).length > 10, 'the snapshot loop runs meanwhile');

  await stampStatsRequests(page);
  await page.keyboard.press('t');
  assert.equal(await panelShown(page), true);
  assert.equal(await page.getAttribute('#stats-toggle', 'aria-expanded'), 'true');
  // A new answer on every request: the panel changes as often as the page asks, and no more.
  const { changes, start, end } = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const start = performance.now();
        let changed = 0;
        const observer = new MutationObserver(() => (changed += 1));
        observer.observe(document.getElementById('stats-reports'), { childList: true, characterData: true, subtree: true });
        const timer = setInterval(() => {
          window.__standIn.stats = { ...window.__standIn.stats, reports: window.__standIn.stats.reports + 1 };
        }, 5);
        setTimeout(() => {
          clearInterval(timer);
          observer.disconnect();
          resolve({ changes: changed, start, end: performance.now() });
        }, 2000);
      }),
  );
  const times = await page.evaluate(() => window.__statsTimes);
  const spacing = times.slice(1).map((t, i) => t - times[i]);
  assert.ok(spacing.every((ms) => ms >= 249), `requests closer than 250 ms: ${spacing}`);
  const inWindow = times.filter((t) => t >= start && t <= end).length;
  assert.ok(inWindow >= 6 && inWindow <= 9, `${inWindow} requests in ${end - start} ms`);
  assert.ok(changes >= 5 && changes <= inWindow + 1, `${changes} panel updates for ${inWindow} requests`);

  await page.keyboard.press('t');
  assert.equal(await panelShown(page), false);
  const closedAt = await statsCalls(page);
  await page.waitForTimeout(800);
  assert.equal(await statsCalls(page), closedAt, 'a request after closing');

  // The switch does the same; Shift+T too; a held T toggles once, not on every repeat.
  await page.click('#stats-toggle');
  assert.equal(await panelShown(page), true);
  assert.equal(await page.getAttribute('#stats-toggle', 'class'), 'stats-toggle open');
  await page.click('#stats-toggle');
  assert.equal(await panelShown(page), false);
  await page.keyboard.press('Shift+T');
  assert.equal(await panelShown(page), true);
  await page.keyboard.down('t');
  await page.keyboard.down('t');
  await page.keyboard.down('t');
  await page.keyboard.up('t');
  assert.equal(await panelShown(page), false);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('T typed into a text field types, and does not toggle the panel', async () => {
  const { page, context } = await open({ language: 'en', stats: timingStats() });
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'typing';
    document.body.appendChild(field);
  });
  await page.fill('#typing', '');
  await page.type('#typing', 'tT');
  assert.equal(await page.inputValue('#typing'), 'tT');
  assert.equal(await panelShown(page), false);
  // The page's own checkbox is no text field.
  await page.focus('#auto-trace');
  await page.keyboard.press('t');
  assert.equal(await panelShown(page), true);
  await context.close();
});

const figureIds = ['stats-window', 'stats-source', 'stats-p1', 'stats-p50', 'stats-p99', 'stats-p999', 'stats-low',
  'stats-longest', 'stats-reports', 'stats-rate', 'stats-gaps', 'stats-switches', 'stats-last-switch', 'stats-verdict'];
const readPanel = (page) =>
  page.evaluate((ids) => {
    const out = Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent]));
    // The timing figures' labels; the buttons and wheels section behind the panel's tab has its own test.
    out.labels = [...document.querySelectorAll('#stats-panel [data-i18n]')]
      .filter((n) => n.closest('#faults') === null)
      .map((n) => n.textContent);
    out.toggle = document.getElementById('stats-toggle').textContent;
    out.toggleTitle = document.getElementById('stats-toggle').title;
    out.tone = document.getElementById('stats-verdict').dataset.tone;
    return out;
  }, figureIds);

test('texts in English and Chinese, following the language switch while open', async () => {
  const answer = timingStats({
    mode_switches: [
      { t_us: 800000, from: 125, to: 1000 },
      { t_us: 3100000, from: 1000, to: 125 },
    ],
    verdict: 'fell_behind',
    dropped: 12,
  });
  const { page, context } = await open({ language: 'en', stats: answer });
  await page.keyboard.press('t');
  await page.waitForFunction(() => document.getElementById('stats-p50').textContent !== '\u2014');
  const figures = {
    'stats-p1': '612.4', 'stats-p50': '1000', 'stats-p99': '1392', 'stats-p999': '2874', 'stats-low': '719',
    'stats-longest': '4.13 ms', 'stats-reports': '4,974', 'stats-rate': '995', 'stats-gaps': '1', 'stats-switches': '2',
    'stats-last-switch': '1000 \u2192 125 Hz',
  };
  assert.deepEqual(await readPanel(page), {
    ...figures,
    'stats-window': 'LAST 5 S',
    'stats-source': 'ARRIVAL TIME',
    'stats-verdict': 'Not to be trusted: events were dropped (the computer fell behind)',
    labels: ['REPORT TIMING', 'INTERVAL \u00b5s', '1 % LOW', 'LONGEST', 'REPORTS', 'RATE', 'GAPS', 'MODE SWITCHES'],
    toggle: 'STATS',
    toggleTitle: 'Timing statistics (key T)',
    tone: 'caution',
  });
  await page.click('#language-toggle');
  assert.deepEqual(await readPanel(page), {
    ...figures,
    'stats-window': '最近 5 秒',
    'stats-source': '到达时间',
    'stats-verdict': '数据不可信：有事件丢失（电脑处理不过来）',
    labels: ['报告时序', '间隔 \u00b5s', '1% 低值', '最长间隔', '报告数', '回报率', '停顿', '回报率切换'],
    toggle: '统计',
    toggleTitle: '时序统计（T 键）',
    tone: 'caution',
  });
  // Each verdict's words as the page shows them, in the language chosen.
  for (const [verdict, key, tone] of [
    ['ok', 'verdictOk', 'trusted'],
    ['too_few_intervals', 'verdictTooFewIntervals', 'caution'],
    ['delivery_time', 'verdictDeliveryTime', 'caution'],
  ]) {
    for (const language of ['zh', 'en']) {
      if ((await text(page, '#language-toggle')) === (language === 'en' ? 'EN' : '中文')) await page.click('#language-toggle');
      await page.evaluate((v) => (window.__standIn.stats = { ...window.__standIn.stats, verdict: v }), verdict);
      const want = dictionaries[language][key];
      await page.waitForFunction((w) => document.getElementById('stats-verdict').textContent === w, want);
      assert.equal(await page.getAttribute('#stats-verdict', 'data-tone'), tone, `${verdict} ${language}`);
    }
  }
  await context.close();
});

test('a host without the command: a quiet line in the panel, the rest of the page unharmed, recovery', async () => {
  const { page, context, pageErrors, consoleErrors } = await open({ language: 'en' });
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  await page.keyboard.press('t');
  await page.waitForFunction(() => document.getElementById('stats-verdict').dataset.tone === 'unavailable');
  assert.equal(await text(page, '#stats-verdict'), 'Timing statistics are not available (unknown command: get_timing_stats)');
  assert.equal(await text(page, '#stats-p50'), '\u2014');
  await play(page, [snapshot({ observed_rate: 1000, active: true })]);
  await page.waitForFunction(() => document.getElementById('observed-rate').textContent === '1000');
  assert.equal(await text(page, '#capture-status'), 'RECEIVING');
  await page.waitForTimeout(600);
  assert.ok((await statsCalls(page)) >= 3, 'asking goes on');
  assert.equal(warnings.filter((w) => w.startsWith('Timing statistics failed')).length, 1, warnings.join('\n'));
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(pageErrors, []);
  // The command appears (a newer host behind the same page, as in a test): the figures come in.
  await page.evaluate((answer) => (window.__standIn.stats = answer), timingStats());
  await page.waitForFunction(() => document.getElementById('stats-p50').textContent === '1000');
  assert.equal(await page.getAttribute('#stats-verdict', 'data-tone'), 'caution');
  await context.close();
});

// Every readout of the rails and the corner, by selector.
const READOUTS = ['.brand', '.top-metrics', '.button-console', '.session-state', '#stats-toggle', '.vertical-wheel-layout',
  '.horizontal-wheel-layout', '.corner-info', '.app-footer'];

test('layout: the panel fits at 900 x 600 and wide, covers no readout, and moves nothing', async () => {
  const sizes = [
    { width: 900, height: 600 },
    { width: 1050, height: 640 },
    { width: 1280, height: 760 },
    { width: 1920, height: 1080 },
  ];
  for (const viewport of sizes) {
    for (const language of ['en', 'zh']) {
      const name = `${viewport.width} x ${viewport.height} ${language}`;
      const answer = timingStats({ mode_switches: [{ t_us: 1, from: 8000, to: 1000 }], reports: 39999, gaps: 1234 });
      const { page, context } = await open({ viewport, language, stats: answer });
      const boxes = () =>
        page.evaluate((selectors) => selectors.map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { s, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }), READOUTS);
      const closed = await boxes();
      await page.keyboard.press('t');
      await page.waitForFunction(() => document.getElementById('stats-p50').textContent === '1000');
      assert.deepEqual(await boxes(), closed, `${name}: a readout moved`);
      const panel = await page.evaluate(() => {
        const node = document.getElementById('stats-panel');
        const r = node.getBoundingClientRect();
        // A figure is cut when its cell clips it (dd ends in an ellipsis) or when it spills past its cell.
        const cut = [
          ...[...node.querySelectorAll('dd')].filter((n) => n.scrollWidth > n.clientWidth),
          ...[...node.querySelectorAll('b, em, dt, small, strong, span')].filter(
            (n) => n.getBoundingClientRect().right > n.parentElement.getBoundingClientRect().right + 0.5,
          ),
        ];
        return {
          left: r.left, top: r.top, right: r.right, bottom: r.bottom, height: r.height,
          scrolls: node.scrollHeight > node.clientHeight,
          cut: cut.map((n) => n.id || n.textContent),
          histogram: document.getElementById('stats-histogram').clientHeight,
        };
      });
      assert.ok(panel.left >= 0 && panel.top >= 0 && panel.right <= viewport.width && panel.bottom <= viewport.height, `${name}: ${JSON.stringify(panel)}`);
      assert.equal(panel.scrolls, false, `${name}: the panel scrolls`);
      assert.deepEqual(panel.cut, [], `${name}: text cut or spilling`);
      assert.ok(panel.histogram >= 100, `${name}: histogram ${panel.histogram} px high`);
      for (const box of closed) {
        const apart = box.right <= panel.left || box.left >= panel.right || box.bottom <= panel.top || box.top >= panel.bottom;
        assert.ok(apart, `${name}: the panel covers ${box.s} ${JSON.stringify(box)} ${JSON.stringify(panel)}`);
      }
      await context.close();
    }
  }
});

test('the histogram on screen: the bars of a known distribution, pixel for pixel, at pixel ratio 1 and 2', async () => {
  // 1000 Hz with a tail: bins 19 and 20 (794 µs to 1.26 ms), a few slower, one 8 ms interval.
  const counts = { 18: 40, 19: 1000, 20: 750, 21: 100, 29: 1 };
  for (const deviceScaleFactor of [1, 2]) {
    const { page, context } = await open({ language: 'en', deviceScaleFactor, stats: timingStats({}, counts) });
    await page.keyboard.press('t');
    await page.waitForFunction(() => document.getElementById('stats-p50').textContent === '1000');
    const shown = await page.evaluate(() => {
      const canvas = document.getElementById('stats-histogram');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return { w: canvas.clientWidth, h: canvas.clientHeight, bw: canvas.width, bh: canvas.height, data: [...data] };
    });
    assert.deepEqual([shown.bw, shown.bh], [shown.w * deviceScaleFactor, shown.h * deviceScaleFactor]);
    const [r, g, b] = [1, 3, 5].map((i) => Number.parseInt(HISTOGRAM_BAR_COLOR.slice(i, i + 2), 16));
    const isBar = (x, y) => {
      const o = (y * shown.bw + x) * 4;
      return shown.data[o] === r && shown.data[o + 1] === g && shown.data[o + 2] === b && shown.data[o + 3] === 255;
    };
    const geometry = histogramGeometry(timingStats({}, counts).histogram, shown.w, shown.h);
    assert.deepEqual(geometry.bars.map((bar) => bar.bin), [18, 19, 20, 21, 29]);
    const s = deviceScaleFactor;
    for (const bar of geometry.bars) {
      // Every device pixel of the bar, and none in the rows just above it.
      let missing = 0;
      for (let y = bar.y * s; y < (bar.y + bar.height) * s; y += 1) {
        for (let x = bar.x * s; x < (bar.x + bar.width) * s; x += 1) if (!isBar(x, y)) missing += 1;
      }
      assert.equal(missing, 0, `bin ${bar.bin}: ${missing} pixels missing`);
      const above = bar.y * s - 1;
      for (let x = bar.x * s; x < (bar.x + bar.width) * s; x += 1) assert.equal(isBar(x, above), false, `bin ${bar.bin} taller than ${bar.height}`);
    }
    // Nothing in the bar colour anywhere else.
    let stray = 0;
    for (let y = 0; y < shown.bh; y += 1) {
      for (let x = 0; x < shown.bw; x += 1) {
        if (!isBar(x, y)) continue;
        const inside = geometry.bars.some((bar) => x >= bar.x * s && x < (bar.x + bar.width) * s && y >= bar.y * s && y < (bar.y + bar.height) * s);
        if (!inside) stray += 1;
      }
    }
    assert.equal(stray, 0, `${stray} bar-coloured pixels outside the bars at ratio ${s}`);
    // The tallest bar fills the plot; 750 of 1000 is three quarters of it; the 8 ms interval stays visible.
    const byBin = Object.fromEntries(geometry.bars.map((bar) => [bar.bin, bar]));
    assert.equal(byBin[19].height, geometry.plot.height);
    assert.equal(byBin[20].height, Math.round(0.75 * geometry.plot.height));
    assert.equal(byBin[29].height, 2);
    await context.close();
  }
});
