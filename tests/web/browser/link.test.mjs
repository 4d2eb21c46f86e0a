// The mice's links and capture reasons in the statistics panel and the rate readout's tooltip, in Chromium
// with a stand-in host that answers get_capture_devices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, timingStats, calls, text } from '../support/browser.mjs';

const open = usePageHost();

const fullSpeed = {
  bus: 'usb', speed_mbps: 12, usb_version: '2.00', endpoint: '0x81', b_interval: 1,
  interval_us: 1000, scheduled_interval_us: 1000, ceiling_hz: 1000,
};

// The stand-in answers get_capture_devices with `answer` (its bridge is a plain object the test may wrap).
async function answerDevices(page, answer) {
  await page.evaluate((value) => {
    const inner = window.kestrav.invoke;
    window.kestrav.invoke = (command, args) => {
      if (command === 'get_capture_devices') {
        window.__standIn.calls.push({ command, args });
        return Promise.resolve(structuredClone(value));
      }
      return inner(command, args);
    };
  }, answer);
}

test('one mouse: its link under the verdict and in the rate tooltip; a silent one with its reason', async () => {
  const { page, context, pageErrors, consoleErrors } = await open({ language: 'en', stats: timingStats() });
  await answerDevices(page, {
    rules: 'linux',
    devices: [
      { path: '/dev/input/event5', name: 'Kestrav test mouse', readable: true, reason: null, link: fullSpeed },
      {
        path: '/dev/input/event9', name: 'Grabbed mouse', readable: true, link: null,
        reason: 'held by "input-remapper" (pid 812), which also holds /dev/uinput',
      },
    ],
  });
  // Asked once after start-up, before any opening: the tooltip is there with the panel closed.
  await page.waitForFunction(() => document.querySelector('.polling-rate-metric').title !== '');
  assert.equal(
    await page.getAttribute('.polling-rate-metric', 'title'),
    'USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz\nCeiling as Linux (xHCI) polls the endpoint',
  );
  await page.keyboard.press('t');
  await page.waitForFunction(() => document.getElementById('stats-link').textContent !== '');
  assert.equal(await text(page, '#stats-link'), 'USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz');
  assert.equal(await page.isVisible('#stats-capture-reasons'), true);
  assert.equal(
    await text(page, '#stats-capture-reasons'),
    'Silent /dev/input/event9: held by "input-remapper" (pid 812), which also holds /dev/uinput',
  );
  assert.ok((await calls(page, 'get_capture_devices')).length >= 2, 'asked again on opening');
  assert.deepEqual(pageErrors, []);
  // NOTE: the browser's first page asks for /favicon.ico, which the test server does not have.
  assert.deepEqual(consoleErrors.filter((message) => !message.includes('status of 404')), []);
  await context.close();
});

test('two mice: both named; a host without the command leaves the lines empty and the page quiet', async () => {
  const { page, context, pageErrors, consoleErrors } = await open({ language: 'zh', stats: timingStats() });
  await answerDevices(page, {
    rules: 'windows',
    devices: [
      { path: 'a', name: 'Gaming mouse', readable: true, reason: null, link: { ...fullSpeed, speed_mbps: 480, interval_us: 125, scheduled_interval_us: 125, ceiling_hz: 8000 } },
      { path: 'b', name: 'Office mouse', readable: true, reason: null, link: fullSpeed },
    ],
  });
  await page.keyboard.press('t');
  await page.waitForFunction(() => document.getElementById('stats-link').textContent !== '');
  assert.equal(
    await text(page, '#stats-link'),
    'Gaming mouse: USB 高速，端点请求 125 \u00b5s：上限 8000 Hz\nOffice mouse: USB 全速，端点请求 1 ms：上限 1000 Hz',
  );
  assert.equal(await page.isVisible('#stats-capture-reasons'), false);
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(consoleErrors, []);
  await context.close();

  // The plain stand-in answers null for a command it does not know.
  const older = await open({ language: 'en', stats: timingStats() });
  await older.page.keyboard.press('t');
  await older.page.waitForTimeout(1500);
  assert.equal(await text(older.page, '#stats-link'), '');
  assert.equal(await older.page.getAttribute('.polling-rate-metric', 'title'), '');
  assert.deepEqual(older.pageErrors, []);
  assert.deepEqual(older.consoleErrors, []);
  await older.context.close();
});
