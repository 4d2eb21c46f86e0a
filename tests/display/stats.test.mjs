// The real program under Xvfb: T opens the timing statistics panel, and XTest motion at 1000 per second shows
// there as about 1000 Hz with the arrival-time verdict (X11 gives delivery times, never the device's own).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { HISTOGRAM_BAR_COLOR, histogramGeometry } from '../../web/assets/histogram.js';
import { dictionaries } from '../../web/assets/texts.js';
import { Session, sleep } from './harness.mjs';

const deliveryVerdicts = [dictionaries.en.verdictDeliveryTime, dictionaries.zh.verdictDeliveryTime];

describe('timing statistics through the real window', { timeout: 180000 }, () => {
  const session = new Session();
  let movedAt;

  before(async () => {
    await session.start();
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
    // Over the window, away from the screen's edges. A report this placement may make must have left the
    // 5 s window before the measured motion starts, or it would stretch the span the rate is taken over.
    await session.inject('move', snapshot.value.window_x + 200, snapshot.value.window_y + 300);
    movedAt = Date.now();
  });
  after(() => session.stop());

  const panelShown = () => session.execute("return !document.getElementById('stats-panel').hidden;");

  test('T opens the panel; 2 s of motion at 1000 per second read about 1000 Hz with the arrival-time verdict', async () => {
    assert.equal(await panelShown(), false, 'the panel is open at start');
    // The host answers the command itself, in its live form, before the page is asked to show it.
    const direct = await session.invoke('get_timing_stats', {});
    assert.equal(direct.ok, true, JSON.stringify(direct));
    assert.equal(direct.value.time_source, 'delivery');
    assert.equal(direct.value.window_s, 5);
    assert.equal(direct.value.histogram.counts.length, 40);

    await session.keyPress('t');
    await session.waitFor(panelShown, { timeoutMs: 3000, what: 'the panel to open on T' });

    await sleep(Math.max(0, movedAt + 5500 - Date.now()));
    // Back and forth, so the pointer never rests against the screen's edge.
    await session.inject('motion', 1000, 1, 1, 0, 'motion', 1000, 1, -1, 0);
    // Inside the 5 s window the panel now holds the whole run: about 2000 reports over about 2 s. The page
    // asks 4 times a second; wait for an answer that saw the end of the motion.
    await sleep(600);
    const read = () =>
      session.execute(`const byId = (id) => document.getElementById(id).textContent;
        return { rate: byId('stats-rate'), reports: byId('stats-reports'), verdict: byId('stats-verdict'),
                 p50: byId('stats-p50'), tone: document.getElementById('stats-verdict').dataset.tone };`);
    const shown = await read();
    const rate = Number(shown.rate);
    const reports = Number(shown.reports.replace(/\D/g, ''));
    assert.ok(Math.abs(rate - 1000) <= 30, `rate ${shown.rate} Hz is not 1000 within 3% (${JSON.stringify(shown)})`);
    assert.ok(reports >= 1900 && reports <= 2005, `reports ${shown.reports} for 2000 events`);
    assert.ok(deliveryVerdicts.includes(shown.verdict), `verdict: ${shown.verdict}`);
    assert.equal(shown.tone, 'caution');
    const p50 = Number(shown.p50);
    assert.ok(p50 > 800 && p50 < 1250, `median interval ${shown.p50} µs`);

    // The page drew its tallest bar near 1 ms: the column with the most bar-coloured pixels on the canvas, in
    // the bin the page's geometry puts there.
    const drawn = await session.execute(
      `const c = document.getElementById('stats-histogram');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const rgb = [1, 3, 5].map((i) => parseInt(arguments[0].slice(i, i + 2), 16));
      let best = { column: -1, pixels: 0 };
      for (let x = 0; x < c.width; x += 1) {
        let pixels = 0;
        for (let y = 0; y < c.height; y += 1) {
          const o = (y * c.width + x) * 4;
          if (data[o] === rgb[0] && data[o + 1] === rgb[1] && data[o + 2] === rgb[2]) pixels += 1;
        }
        if (pixels > best.pixels) best = { column: x, pixels };
      }
      return { ...best, w: c.clientWidth, h: c.clientHeight, ratio: c.width / c.clientWidth };`,
      [HISTOGRAM_BAR_COLOR],
    );
    assert.ok(drawn.pixels > 0, `no bar drawn: ${JSON.stringify(drawn)}`);
    const axis = histogramGeometry({ min_us: 10, bins_per_decade: 10, counts: new Array(40).fill(1) }, drawn.w, drawn.h);
    const x = drawn.column / drawn.ratio;
    const bin = axis.bars.find((bar) => x >= bar.x && x < bar.x + bar.width + 1)?.bin;
    const binStartUs = 10 * 10 ** (bin / 10);
    assert.ok(binStartUs >= 500 && binStartUs < 2000, `the tallest bar is in bin ${bin} (${JSON.stringify(drawn)})`);

    await session.keyPress('t');
    await session.waitFor(async () => !(await panelShown()), { timeoutMs: 3000, what: 'the panel to close on T' });
  });
});
