// The link lines and capture reasons from get_capture_devices answers, in both languages; hostile answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deviceLines, intervalText, linkLine } from '../../../web/assets/link-lines.js';

const fullSpeed = {
  bus: 'usb', speed_mbps: 12, usb_version: '2.00', endpoint: '0x81', b_interval: 1,
  interval_us: 1000, scheduled_interval_us: 1000, ceiling_hz: 1000,
};
const polledFaster = { ...fullSpeed, b_interval: 10, interval_us: 10000, scheduled_interval_us: 8000, ceiling_hz: 125 };
const eightK = { ...fullSpeed, speed_mbps: 480, interval_us: 125, scheduled_interval_us: 125, ceiling_hz: 8000 };
const lowOnWindows = { ...fullSpeed, speed_mbps: 1.5, b_interval: 36, interval_us: 36000, scheduled_interval_us: 32000, ceiling_hz: 31.25 };

test('one link in either language', () => {
  const cases = [
    ['full speed as asked', fullSpeed, 'en', 'USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz'],
    ['polled faster than asked', polledFaster, 'en', 'USB full speed, endpoint asks for 10 ms, polled every 8 ms: ceiling 125 Hz'],
    ['8 kHz', eightK, 'en', 'USB high speed, endpoint asks for 125 \u00b5s: ceiling 8000 Hz'],
    ['a fractional ceiling', lowOnWindows, 'en', 'USB low speed, endpoint asks for 36 ms, polled every 32 ms: ceiling 31.25 Hz'],
    ['Chinese', fullSpeed, 'zh', 'USB 全速，端点请求 1 ms：上限 1000 Hz'],
    ['Bluetooth', { bus: 'bluetooth' }, 'en', 'Bluetooth: no USB endpoint to read'],
    ['a speed not named', { ...fullSpeed, speed_mbps: 40000 }, 'en', 'USB 40000 Mb/s speed, endpoint asks for 1 ms: ceiling 1000 Hz'],
    ['bInterval 0: no figures', { ...fullSpeed, interval_us: null, scheduled_interval_us: null, ceiling_hz: null }, 'en', ''],
    ['unreadable', null, 'en', ''],
    ['not an object', 'usb', 'en', ''],
  ];
  for (const [name, link, language, want] of cases) assert.equal(linkLine(link, language), want, name);
  assert.equal(intervalText(4096000), '4.096 s');
});

test('the panel names both mice when two have a link; reasons for silent ones; the tooltip', () => {
  const answer = {
    rules: 'linux',
    devices: [
      { path: '/dev/input/event5', name: 'Gaming mouse', readable: true, reason: null, link: eightK },
      { path: '/dev/input/event6', name: 'Office mouse', readable: true, reason: null, link: fullSpeed },
      { path: '/dev/input/event7', name: 'Grabbed', readable: true, reason: 'held by "keyd" (pid 90)', link: null },
      { path: '/dev/input/event8', name: 'Locked', readable: false, reason: 'Permission denied', link: fullSpeed },
    ],
  };
  const lines = deviceLines(answer, 'en');
  assert.deepEqual(lines.links, [
    'Gaming mouse: USB high speed, endpoint asks for 125 \u00b5s: ceiling 8000 Hz',
    'Office mouse: USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz',
  ]);
  assert.deepEqual(lines.reasons, [
    'Silent /dev/input/event7: held by "keyd" (pid 90)',
    'Silent /dev/input/event8: Permission denied',
  ]);
  assert.equal(lines.tooltip, `${lines.links.join('\n')}\nCeiling as Linux (xHCI) polls the endpoint`);

  const one = deviceLines({ rules: 'windows', devices: [answer.devices[1]] }, 'en');
  assert.deepEqual(one.links, ['USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz']);
  assert.equal(one.tooltip, 'USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz\nCeiling as Windows polls the endpoint');
});

test('answers of an older host or of the wrong shape read as no device', () => {
  for (const answer of [null, undefined, {}, { devices: 'none' }, { devices: [null, 3, 'x'] }, []]) {
    assert.deepEqual(deviceLines(answer, 'en'), { links: [], reasons: [], tooltip: '' }, JSON.stringify(answer));
  }
});
