// The buttons and wheels section in Chromium with a stand-in host: the slot marks (asked for only after the
// counts change while the panel is closed, and without moving a clean slot), the section's figures, the gap
// histogram's pixels, and the two guided steps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot, timingStats, inputFaults, calls, text } from '../support/browser.mjs';
import { GAP_TICKS } from '../../../web/assets/faults-panel.js';
import { HISTOGRAM_BAR_COLOR, histogramGeometry } from '../../../web/assets/histogram.js';

const open = usePageHost();

const faultCalls = async (page) => (await calls(page, 'get_input_faults')).length;
const box = (page, selector) => page.locator(selector).boundingBox();

// Opens the statistics panel (T) on its buttons and wheels tab and waits for the first figures.
async function openSection(page) {
  await page.keyboard.press('t');
  assert.equal(await page.locator('#faults').isHidden(), true, 'the panel opens on its timing figures');
  await page.click('#faults-tab');
  assert.equal(await page.locator('#stats-timing').isHidden(), true);
  await page.waitForFunction(() => document.getElementById('faults-left-presses').textContent === '10');
}

// Left chatters twice in ten presses (a press bounce of 2 ms, a lost contact of 5 ms); the histogram has
// those two gaps and eight clean ones of 150 ms.
function chattering(extra = {}) {
  const histogram = new Array(37).fill(0);
  histogram[13] = 1; // 2 ms
  histogram[16] = 1; // 5 ms
  histogram[31] = 8; // 150 ms
  return inputFaults({
    buttons: {
      left: {
        presses: 10, releases: 10, press_bounce: 1, spurious_release: 1, chatter: 2, chatter_per_100_presses: 20,
        shortest_gap_us: 2000, longest_chatter_span_us: 5000, gap_histogram: histogram,
      },
      right: { presses: 4, releases: 4, chatter_per_100_presses: 0, shortest_gap_us: 300000 },
    },
    wheel: { vertical: { events: 14, strokes: 3, reverse_blips: 1, leading_blips: 1, mismatched_strokes: 0 } },
    longest_chatter_span_us: 5000,
    pairs: 9,
    ...extra,
  });
}

test('the marks: one request at start and after each change of the counts, a mark on the chattering slot only', async () => {
  const { page, pageErrors } = await open({ language: 'en', faults: inputFaults() });
  await page.waitForTimeout(800);
  const atStart = await faultCalls(page);
  assert.equal(atStart, 1, 'the first snapshot\u2019s counts are asked about once (marks after a reload)');
  await page.waitForTimeout(600);
  assert.equal(await faultCalls(page), atStart, 'asked with the panel closed and no count changed');
  await page.evaluate((answer) => {
    window.__standIn.faults = answer;
  }, chattering());
  const before = { left: await box(page, '[data-button="left"]'), right: await box(page, '[data-button="right"]') };
  assert.equal(await page.locator('#left-chatter').isHidden(), true);

  await play(page, [snapshot({ metrics: { button_counts: { ...snapshot().metrics.button_counts, left_down: 1 } } })]);
  await page.waitForFunction(() => !document.getElementById('left-chatter').hidden);
  assert.equal(await text(page, '#left-chatter'), '2');
  assert.equal(await page.getAttribute('#left-chatter', 'title'), 'Chatter: 2');
  for (const name of ['right', 'middle', 'x1', 'x2']) {
    assert.equal(await page.locator(`#${name}-chatter`).isHidden(), true, name);
  }
  assert.deepEqual(await box(page, '[data-button="right"]'), before.right, 'a clean slot did not move');
  assert.deepEqual(await box(page, '[data-button="left"]'), before.left, 'the mark sits over its slot');
  const asked = await faultCalls(page);
  assert.ok(asked - atStart >= 1 && asked - atStart <= 2, `${asked - atStart} requests for one change`);
  await page.waitForTimeout(700);
  assert.equal(await faultCalls(page), asked, 'no more without a change');
  assert.deepEqual(pageErrors, []);
});

test('the section: figures per button and wheel, the X11 caution, and the histogram with its three lines', async () => {
  const { page, pageErrors } = await open({ language: 'en', stats: timingStats(), faults: chattering({ source: 'x_server' }) });
  await openSection(page);
  assert.equal(await text(page, '#faults-left-press-bounce'), '1');
  assert.equal(await text(page, '#faults-left-spurious'), '1');
  assert.equal(await text(page, '#faults-left-per100'), '20.0');
  assert.equal(await text(page, '#faults-left-shortest'), '2.0 ms');
  assert.equal(await text(page, '#faults-right-shortest'), '300.0 ms');
  assert.equal(await text(page, '#faults-vertical-reverse'), '1');
  assert.equal(await text(page, '#faults-vertical-mismatched'), '0');
  assert.equal(await text(page, '#faults-horizontal-mismatched'), '\u2014');
  assert.match(await text(page, '#faults-trust'), /X11 already dropped bounces under 25 ms/);
  assert.equal(await page.getAttribute('#faults-trust', 'data-tone'), 'caution');

  // Pixels: the bars where the geometry puts them, in the bar colour; the 25 ms line in the caution colour.
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById('faults-histogram');
    const ctx = canvas.getContext('2d');
    return {
      width: canvas.clientWidth,
      height: canvas.clientHeight,
      ratio: canvas.width / canvas.clientWidth,
      data: Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data),
      rowWidth: canvas.width,
    };
  });
  const pixel = (x, y) => {
    const i = (Math.round(y * shot.ratio) * shot.rowWidth + Math.round(x * shot.ratio)) * 4;
    return shot.data.slice(i, i + 4);
  };
  const counts = new Array(37).fill(0);
  counts[13] = 1;
  counts[16] = 1;
  counts[31] = 8;
  const geometry = histogramGeometry({ min_us: 100, bins_per_decade: 10, counts }, shot.width, shot.height, GAP_TICKS);
  assert.equal(geometry.bars.length, 3);
  const green = [0x42, 0xf5, 0x8d];
  for (const bar of geometry.bars) {
    const [r, g, b] = pixel(bar.x + bar.width / 2, bar.y + bar.height - 1);
    assert.deepEqual([r, g, b], green, `bar ${bar.bin}`);
  }
  const line25 = geometry.ticks.find((t) => t.us === 25000);
  const [r, g, b] = pixel(line25.x - 0.5, geometry.plot.top + 2);
  assert.ok(r > 150 && g > 100 && b < 90, `the 25 ms line is amber: ${[r, g, b]}`);
  assert.equal(HISTOGRAM_BAR_COLOR, '#42f58d');
  assert.deepEqual(pageErrors, []);
});

test('the double-click step: five deliberate double clicks, then the threshold and the quirk', async () => {
  const { page, pageErrors } = await open({ language: 'en', stats: timingStats(), faults: chattering() });
  await openSection(page);
  assert.match(await text(page, '#faults-recommend'), /measure your double click/);
  await page.click('#faults-dblclick');
  assert.equal(await text(page, '#faults-dblclick-text'), 'Double-click as fast as you can, five times: 0 of 5');
  // Five double clicks after pair 9: gaps of 110, 96, 104, 99 and 120 ms, with the pauses between them
  // (over 500 ms) and one bounce (2 ms) that do not count.
  const gaps = [110, 800, 96, 2, 104, 900, 99, 700, 120];
  await page.evaluate((list) => {
    const recent = list.map((ms, i) => ({
      number: 10 + i, button: 'left', press_us: i * 1e6, gap_us: ms * 1000, class: ms === 2 ? 'press_bounce' : 'clean',
    }));
    window.__standIn.faults = { ...window.__standIn.faults, recent, pairs: 18 };
  }, gaps);
  await page.waitForFunction(() => /96\.0 ms/.test(document.getElementById('faults-dblclick-text').textContent));
  // Chatter spans up to 5 ms, the fastest double click is 96 ms apart: (5 + 96) / 2, rounded.
  assert.match(await text(page, '#faults-recommend'), /Set a debounce of 51 ms/);
  assert.equal(await page.locator('#faults-quirk').isHidden(), false);
  assert.match(await text(page, '#faults-quirk'), /AttrBouncingTimeoutMs=51/);
  assert.match(await text(page, '#faults-quirk-note'), /libinput quirks validate/);
  assert.deepEqual(pageErrors, []);
});

test('the notch step: the count against the notches rolled, and the ratio of a wheel that sends too many', async () => {
  const { page, pageErrors } = await open({ language: 'en', stats: timingStats(), faults: chattering() });
  await openSection(page);
  await page.fill('#faults-notches', '12');
  await page.click('#faults-notch-start');
  assert.equal(await text(page, '#faults-notch-up'), 'Roll the wheel exactly 12 notches, slowly, one way');
  await page.evaluate(() => {
    const w = window.__standIn.faults.wheel.vertical;
    window.__standIn.faults.wheel.vertical = { ...w, positive: { events: 96, notches: 96, units: 96 * 120 } };
  });
  await page.waitForFunction(() => /8\.00/.test(document.getElementById('faults-notch-up').textContent));
  assert.equal(
    await text(page, '#faults-notch-up'),
    '\u2191 96 events, 96 notches, 11520/120 units for the 12 you rolled: 8.00 \u00d7, a fault of the wheel or its driver',
  );
  assert.equal(await text(page, '#faults-notch-down'), '\u2193 no wheel event yet');
  assert.deepEqual(pageErrors, []);
});

test('layout: the section fits the panel at 900 x 600 and wide, in both languages, without cut figures', async () => {
  for (const viewport of [{ width: 900, height: 600 }, { width: 1920, height: 1080 }]) {
    for (const language of ['en', 'zh']) {
      const name = `${viewport.width} x ${viewport.height} ${language}`;
      const { page, context } = await open({ viewport, language, stats: timingStats(), faults: chattering() });
      await openSection(page);
      const panel = await page.evaluate(() => {
        const node = document.getElementById('stats-panel');
        const r = node.getBoundingClientRect();
        const cut = [...node.querySelectorAll('#faults td, #faults th, #faults button')].filter(
          (n) => n.scrollWidth > n.clientWidth + 0.5,
        );
        return { bottom: r.bottom, scrolls: node.scrollHeight > node.clientHeight, cut: cut.map((n) => n.id || n.textContent) };
      });
      assert.ok(panel.bottom <= viewport.height, `${name}: ${JSON.stringify(panel)}`);
      assert.equal(panel.scrolls, false, `${name}: the panel scrolls`);
      assert.deepEqual(panel.cut, [], `${name}: cut`);
      await context.close();
    }
  }
});
