// The guided CPI view in Chromium with a stand-in host: closed at start and silent; opened from the DPI
// readout by a click or Enter, closed by Escape; the distance sent with each request; the figures in both
// languages; the hwdb entry on Linux for a trusted figure; the layout inside the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, snapshot, calls, text } from '../support/browser.mjs';
import { dictionaries } from '../../../web/assets/texts.js';

const open = usePageHost();

const viewShown = (page) => page.evaluate(() => !document.getElementById('cpi-view').hidden);

// A trusted measurement of a 1600 CPI mouse at its 1600 step, three strokes per axis.
function answer(overrides = {}) {
  const trial = (axis, cpi, speed) => ({
    axis, counts: Math.round((cpi * 85.6) / 25.4), off_axis_counts: 40, duration_ms: 85600 / speed,
    speed_mm_s: speed, cpi, reported_dpi: 1600,
  });
  return {
    distance_mm: 85.6,
    trials: [trial('x', 1598.5, 90), trial('x', 1606.5, 345), trial('x', 1601.9, 92), trial('y', 1597.3, 340),
      trial('y', 1604.1, 95), trial('y', 1600.3, 350)],
    cpi: {
      x: { trials: 3, mean: 1602.3, min: 1598.5, max: 1606.5, spread_percent: 0.5 },
      y: { trials: 3, mean: 1600.6, min: 1597.3, max: 1604.1, spread_percent: 0.42 },
      mean: 1601.4,
    },
    reported_dpi: 1600,
    deviation_percent: 0.09,
    xy_asymmetry_percent: -0.11,
    slow_fast_percent: 0.12,
    verdict: 'ok',
    steps: [{ dpi: 1600, trials: 6, mean: 1601.4, deviation_percent: 0.09 }],
    moving: null,
    device_counts: true,
    ...overrides,
  };
}

// The stand-in answers get_cpi_trials with window.__cpiAnswer (refused while it is null).
async function serveCpi(page, value) {
  await page.evaluate((first) => {
    window.__cpiAnswer = first;
    const inner = window.kestrav.invoke;
    window.kestrav.invoke = (command, args) => {
      const result = inner(command, args);
      if (command !== 'get_cpi_trials') return result;
      if (window.__cpiAnswer === null) return Promise.reject('unknown command: get_cpi_trials');
      return Promise.resolve(structuredClone(window.__cpiAnswer));
    };
  }, value);
}

test('closed at start and asks nothing; a click or Enter on the DPI readout opens it, Escape closes it', async () => {
  const { page, context, pageErrors } = await open({ language: 'en', base: snapshot({ dpi: 1600, dpi_connected: true }) });
  await serveCpi(page, answer());
  await page.waitForTimeout(900);
  assert.equal(await viewShown(page), false);
  assert.equal((await calls(page, 'get_cpi_trials')).length, 0, 'a request while closed');
  assert.equal(await page.getAttribute('.dpi-section', 'aria-expanded'), 'false');

  await page.click('.dpi-section');
  assert.equal(await viewShown(page), true);
  await page.waitForFunction(() => document.querySelectorAll('#cpi-rows tr').length === 6);
  const asked = await calls(page, 'get_cpi_trials');
  assert.deepEqual(asked[0].args, { distance_mm: 85.6, reset: true }, 'the card by default, a fresh view');
  await page.waitForTimeout(700);
  const pace = (await calls(page, 'get_cpi_trials')).length;
  assert.ok(pace >= 2 && pace <= 5, `${pace} requests in about 0.7 s`);

  await page.keyboard.press('Escape');
  assert.equal(await viewShown(page), false);
  const closedAt = (await calls(page, 'get_cpi_trials')).length;
  await page.waitForTimeout(700);
  assert.equal((await calls(page, 'get_cpi_trials')).length, closedAt, 'a request after closing');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('dpi-section')), true,
    'focus goes back to the readout');

  await page.keyboard.press('Enter');
  assert.equal(await viewShown(page), true);
  await page.click('#cpi-close');
  assert.equal(await viewShown(page), false);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the chosen distance goes with each request; a typed length only once it reads', async () => {
  const { page, context } = await open({ language: 'en' });
  await serveCpi(page, answer());
  await page.click('.dpi-section');
  await page.check('input[name="cpi-distance"][value="ruler-in"]');
  await page.waitForFunction(() =>
    window.__standIn.calls.some((c) => c.command === 'get_cpi_trials' && c.args.distance_mm === 101.6));
  await page.check('input[name="cpi-distance"][value="custom"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'cpi-custom');
  await page.waitForFunction((text) => document.getElementById('cpi-verdict').textContent === text,
    dictionaries.en.cpiEnterDistance);
  const before = (await calls(page, 'get_cpi_trials')).length;
  await page.waitForTimeout(700);
  assert.equal((await calls(page, 'get_cpi_trials')).length, before, 'no request without a length');
  await page.type('#cpi-custom', '150');
  await page.waitForFunction(() =>
    window.__standIn.calls.some((c) => c.command === 'get_cpi_trials' && c.args.distance_mm === 150));
  // Start again: the next request restarts the host's view.
  await page.click('#cpi-reset');
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'get_cpi_trials')
    .some((c, i, all) => i > 0 && c.args.reset === true));
  await context.close();
});

const readView = (page) =>
  page.evaluate(() => ({
    rows: [...document.querySelectorAll('#cpi-rows tr')].map((tr) => [...tr.children].map((td) => td.textContent)),
    measured: document.getElementById('cpi-measured').textContent,
    steps: [...document.querySelectorAll('#cpi-steps li')].map((li) => li.textContent),
    asymmetry: document.getElementById('cpi-asymmetry').textContent,
    slowFast: document.getElementById('cpi-slow-fast').textContent,
    verdict: document.getElementById('cpi-verdict').textContent,
    tone: document.getElementById('cpi-verdict').dataset.tone,
    hwdbShown: !document.getElementById('cpi-hwdb').hidden,
    hwdb: document.getElementById('cpi-hwdb-entry').textContent,
    limits: document.querySelector('.cpi-limits').textContent,
  }));

test('figures in English and Chinese; per step when the step changed; the hwdb entry on Linux when trusted', async () => {
  const { page, context } = await open({ language: 'en', base: snapshot({ polling_rate: 1000 }) });
  // The test's Chromium runs on Linux: the entry is offered.
  await serveCpi(page, answer());
  await page.click('.dpi-section');
  await page.waitForFunction(() => document.querySelectorAll('#cpi-rows tr').length === 6);
  let view = await readView(page);
  assert.deepEqual(view.rows[1], ['2', 'X', '5414', '40', '345', '1606.5', '1600']);
  assert.equal(view.measured, 'Measured 1601 CPI against the 1600 step the mouse reports: +0.1 %');
  assert.deepEqual(view.steps, []);
  assert.equal(view.asymmetry, 'Y against X: \u22120.1 %');
  assert.equal(view.verdict, dictionaries.en.cpiVerdictOk);
  assert.equal(view.tone, 'trusted');
  assert.equal(view.hwdbShown, true);
  assert.equal(view.hwdb, 'mouse:usb:vVVVVpPPPP:name:*:\n MOUSE_DPI=1601@1000');
  assert.equal(view.limits, dictionaries.en.cpiLimits);

  await page.evaluate(() => {
    window.__cpiAnswer = {
      ...window.__cpiAnswer,
      verdict: 'spread',
      steps: [{ dpi: 800, trials: 3, mean: 401.4, deviation_percent: -49.83 },
        { dpi: 1600, trials: 3, mean: 803.5, deviation_percent: -49.78 }],
    };
  });
  await page.click('#language-toggle');
  await page.waitForFunction(() => document.querySelectorAll('#cpi-steps li').length === 2);
  view = await readView(page);
  assert.deepEqual(view.steps, ['800 档：3 次测得 401 CPI：\u221249.8 %', '1600 档：3 次测得 804 CPI：\u221249.8 %']);
  assert.equal(view.verdict, dictionaries.zh.cpiVerdictSpread);
  assert.equal(view.tone, 'caution');
  assert.equal(view.hwdbShown, false, 'no entry for a figure that is not trusted');
  assert.equal(view.limits, dictionaries.zh.cpiLimits);
  assert.equal(await text(page, '#cpi-title'), dictionaries.zh.cpiTitle);
  await context.close();
});

test('a host without the command: said quietly in the view, the page goes on', async () => {
  const { page, context, pageErrors } = await open({ language: 'en' });
  await serveCpi(page, null);
  await page.click('.dpi-section');
  await page.waitForFunction(() => document.getElementById('cpi-verdict').dataset.tone === 'unavailable');
  assert.equal(await text(page, '#cpi-verdict'), 'CPI measurement is not available (unknown command: get_cpi_trials)');
  assert.ok((await calls(page, 'get_capture_snapshot')).length > 5);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('inside the window and clear of the top rail, at the smallest and a large size', async () => {
  for (const viewport of [{ width: 960, height: 600 }, { width: 1920, height: 1080 }]) {
    const { page, context } = await open({ language: 'en', viewport });
    await serveCpi(page, answer());
    await page.click('.dpi-section');
    await page.waitForFunction(() => document.querySelectorAll('#cpi-rows tr').length === 6);
    const box = await page.locator('#cpi-view').boundingBox();
    const rail = await page.locator('.topbar').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `${JSON.stringify(box)} in ${viewport.width}`);
    assert.ok(box.y >= rail.y + rail.height - 1, `${JSON.stringify(box)} under the rail ${JSON.stringify(rail)}`);
    assert.ok(box.y + box.height <= viewport.height, `${JSON.stringify(box)} in ${viewport.height}`);
    await context.close();
  }
});
