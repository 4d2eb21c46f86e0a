// The real program with its real page under Xvfb, reading a mouse node mocked by umockdev (the real
// libudev and libevdev): the page's readouts follow the mocked frames. Under X11 the screen positions stay
// X's; on a Wayland session (told by XDG_SESSION_TYPE) the trace is drawn from the summed counts, anchored
// where the page saw the pointer.
//
// The mocked mouse plays kestrav_evdev_script's live pattern: after a lead of 6 s (the script starts with
// umockdev-run, the node is read only once the window is up) a back-button click, a wheel notch towards the
// user, a square of 100 counts a side with the left button held, then one count right and back per frame,
// at one frame per millisecond.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Session } from './harness.mjs';

const SCRIPT_TOOL = process.env.KESTRAV_EVDEV_SCRIPT;
const FIXTURES = process.env.KESTRAV_EVDEV_FIXTURES;
const FRAMES = 9000;

function mockedMouse() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kestrav-evdev-'));
  const script = path.join(dir, 'live.script');
  writeFileSync(script, execFileSync(SCRIPT_TOOL, ['1000', String(FRAMES), 'live']));
  return [
    'umockdev-run',
    '-d', path.join(FIXTURES, '046D_C07D_mouse.umockdev'),
    '-i', `/dev/input/event5=${path.join(FIXTURES, '046D_C07D_mouse.ioctl')}`,
    '-s', `/dev/input/event5=${script}`,
    '--',
  ];
}

// The vector path strokes a one-pixel line on whole coordinates, which lands half on each of two pixel
// rows: #00ff00 at half strength.
function traceGreenNear(image, x, y, radius) {
  for (let dy = -radius; dy <= radius; dy += 1) {
    for (let dx = -radius; dx <= radius; dx += 1) {
      const [r, g, b] = image.pixel(Math.round(x) + dx, Math.round(y) + dy);
      if (r < 40 && b < 40 && g >= 100) return true;
    }
  }
  return false;
}

// The counts of the script's clicks and notch, as the page shows them.
async function waitForCounts(session) {
  const read = async () => ({
    x1: [Number(await session.text('x1-down')), Number(await session.text('x1-up'))],
    left: [Number(await session.text('left-down')), Number(await session.text('left-up'))],
    wheelDown: Number(await session.text('wheel-down-count')),
  });
  const expected = JSON.stringify({ x1: [1, 1], left: [1, 1], wheelDown: 1 });
  await session.waitFor(async () => JSON.stringify(await read()) === expected, {
    timeoutMs: 20000,
    what: `counts ${expected} (last ${JSON.stringify(await read())})`,
  });
}

// The page's own RATE readout, sampled in the page every 100 ms for 2 s while the frames run.
async function medianRate(session) {
  const rows = await session.execute(`return new Promise((resolve) => {
    const rows = [];
    const timer = setInterval(() => {
      rows.push(Number(document.getElementById('observed-rate').textContent));
      if (rows.length === 20) { clearInterval(timer); resolve(rows); }
    }, 100);
  });`);
  const sorted = rows.filter((rate) => rate > 0).sort((a, b) => a - b);
  assert.ok(sorted.length >= 10, `too few live readings: ${rows}`);
  return sorted[Math.floor(sorted.length / 2)];
}

describe('evdev capture under X11: counts and rate from the mocked mouse', { timeout: 180000 }, () => {
  const session = new Session();
  before(() => session.start({ args: ['--capture', 'evdev'], launcher: mockedMouse() }));
  after(() => session.stop());

  test('the page counts the mocked clicks and notch and reads its rate; positions stay physical', async () => {
    await waitForCounts(session);
    // One frame per millisecond of the mock's wall time: its pacing, not the stamps, sets the arrival, and
    // the mock's player falls behind it on a loaded machine. So the RATE readout is held to the rate the
    // frames really arrived at (the host's count of reports over its 5 s window), and that to the mock's
    // 1000 Hz class. The player's lag comes and goes, so the arrival rate is read before and after the 2 s of
    // readings, and the readout must lie within 5% of the span between the two.
    const { value: before } = await session.invoke('get_timing_stats', {});
    const rate = await medianRate(session);
    const { value: stats } = await session.invoke('get_timing_stats', {});
    assert.equal(stats.nearest_rate, 1000, `the frames arrived at ${stats.rate_hz} Hz`);
    const low = Math.min(before.rate_hz, stats.rate_hz);
    const high = Math.max(before.rate_hz, stats.rate_hz);
    assert.ok(rate >= 0.95 * low && rate <= 1.05 * high,
      `median rate ${rate} Hz is not within 5% of the arrival rate, ${low} to ${high} Hz`);
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.value.coordinate_space, 'physical');
    assert.equal(await session.execute("return document.getElementById('sensor-note').hidden;"), true);
    assert.doesNotMatch(session.stderr, /capture: /, 'a readable node needs no notice');
  });
});

describe('evdev capture on a Wayland session: the trace in sensor space', { timeout: 180000 }, () => {
  const session = new Session();
  let anchor;
  before(async () => {
    await session.start({ args: ['--capture', 'auto'], launcher: mockedMouse(), env: { XDG_SESSION_TYPE: 'wayland' } });
    // The pointer comes over the window before the frames start: that is where the trace begins.
    const { value } = await session.invoke('get_capture_snapshot', {});
    anchor = { x: 400, y: 300 };
    await session.inject('move', value.window_x + anchor.x, value.window_y + anchor.y);
  });
  after(() => session.stop());

  test('the square of counts is drawn from where the pointer came in, and the page says so', async () => {
    await waitForCounts(session);
    assert.equal(await session.execute("return document.getElementById('sensor-note').hidden;"), false);
    const image = await session.screenshot();
    const scale = await session.execute('return window.devicePixelRatio || 1;');
    const at = (dx, dy) => [Math.round((anchor.x + dx) * scale), Math.round((anchor.y + dy) * scale)];
    for (const [dx, dy] of [[50, 0], [100, 50], [50, 100], [0, 50]]) {
      assert.ok(traceGreenNear(image, ...at(dx, dy), 3), `no green on the square's side at +${dx},+${dy}`);
    }
    assert.equal(traceGreenNear(image, ...at(50, 50), 10), false, 'green inside the square');
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.value.coordinate_space, 'sensor');
  });
});
