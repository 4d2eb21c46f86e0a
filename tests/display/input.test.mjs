// The real program with its real page under Xvfb: XTest input must show up in the page's readouts and trace.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Session, countGreen, greenNear, sleep } from './harness.mjs';

const receivingTexts = ['RECEIVING', '接收中'];
const waitingTexts = ['WAITING FOR MOTION', '等待移动'];

describe('input through the real window', { timeout: 180000 }, () => {
  const session = new Session();
  let origin;

  before(async () => {
    await session.start();
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
    origin = { x: snapshot.value.window_x, y: snapshot.value.window_y, scale: snapshot.value.scale_factor };
  });
  after(() => session.stop());

  // The page has drawn every point up to (x, y) once its position readout shows it.
  const drawnUpTo = (x, y) =>
    session.waitFor(async () => (await session.text('cursor-position')) === `[${x},${y}]`, {
      timeoutMs: 5000,
      what: `the position readout [${x},${y}]`,
    });

  test('relative motion at 1000 per second reads 1000 Hz, live, then waiting once it stops', async () => {
    await session.inject('move', origin.x + 200, origin.y + 300);
    // The page samples its own readouts every 100 ms for 3.5 s (one WebDriver round trip, so a slow driver
    // does not skew the timing) while the motion runs for the first 2 s.
    const sampled = session.execute(`return new Promise((resolve) => {
      const rows = [];
      const timer = setInterval(() => {
        rows.push({
          rate: Number(document.getElementById('observed-rate').textContent),
          live: document.getElementById('status-dot').classList.contains('live'),
          status: document.getElementById('capture-status').textContent,
          held: document.querySelector('.button-event[data-button="left"]').classList.contains('pressed'),
        });
        if (rows.length === 35) { clearInterval(timer); resolve(rows); }
      }, 100);
    });`);
    // Back and forth, so the pointer never rests against the screen's edge; the second half with the left
    // button held over the window, which is an implicit grab that raw events must still get through.
    await session.inject('motion', 1000, 1, 1, 0, 'press', 1, 'motion', 1000, 1, -1, 0, 'release', 1);
    const rows = await sampled;
    const during = rows.filter((row) => row.live && row.rate > 0);
    const held = rows.filter((row) => row.held);
    const heldRates = held.slice(2).map((row) => (row.live ? row.rate : 0)).sort((a, b) => a - b);
    assert.ok(held.length >= 5 && heldRates[Math.floor(heldRates.length / 2)] > 900,
      `no steady rate while the button was held: ${JSON.stringify(held)}`);
    // The first estimates cover the start of the motion; the steady readings follow.
    const steady = during.slice(2).map((row) => row.rate).sort((a, b) => a - b);
    assert.ok(steady.length >= 5, `too few readings during the motion: ${JSON.stringify(rows)}`);
    const median = steady[Math.floor(steady.length / 2)];
    assert.ok(Math.abs(median - 1000) <= 20, `median rate ${median} Hz is not 1000 within 2% (${steady})`);
    assert.ok(during.every((row) => receivingTexts.includes(row.status)), JSON.stringify(during));
    const last = rows[rows.length - 1];
    assert.equal(last.live, false, 'the status dot is still live after the motion');
    assert.ok(waitingTexts.includes(last.status), `status after the motion: ${last.status}`);
  });

  test('a left-button drag draws #00ff00 along its line; motion with no button draws nothing', async () => {
    assert.equal(await session.execute("return document.getElementById('auto-trace').checked;"), false);
    const y = origin.y + Math.round(420 * origin.scale);
    const x0 = origin.x + 300;
    const x1 = origin.x + 700;
    await session.inject('move', x0, y, 'sleep', 30, 'press', 1, 'line', x0, y, x1, y, 80, 500, 'release', 1);
    const free = { y: y + 150, x0, x1 };
    await session.inject('sleep', 30, 'line', free.x0, free.y, free.x1, free.y, 80, 500);
    await drawnUpTo(free.x1, free.y);
    const image = await session.screenshot();
    const toView = (sx, sy) => [(sx - origin.x) / origin.scale, (sy - origin.y) / origin.scale];
    let hits = 0;
    const samples = 20;
    for (let i = 1; i < samples; i += 1) {
      const [vx, vy] = toView(x0 + ((x1 - x0) * i) / samples, y);
      if (greenNear(image, vx, vy)) hits += 1;
    }
    assert.ok(hits >= samples - 2, `only ${hits} of ${samples - 1} samples along the drag are #00ff00`);
    for (let i = 1; i < samples; i += 1) {
      const [vx, vy] = toView(free.x0 + ((free.x1 - free.x0) * i) / samples, free.y);
      assert.equal(greenNear(image, vx, vy, 3), false, `green at ${vx},${vy} without a button held`);
    }
  });

  test('presses and releases of buttons 1, 2, 3, 8 and 9 count in their slots', async () => {
    await session.inject('move', origin.x + 600, origin.y + 500);
    const before = {};
    const names = ['left', 'middle', 'right', 'x1', 'x2'];
    for (const name of names) {
      before[name] = [Number(await session.text(`${name}-down`)), Number(await session.text(`${name}-up`))];
    }
    // x1 (8) twice, x2 (9) three times, so a swapped mapping shows.
    await session.inject('click', 1, 'click', 2, 'click', 3, 'click', 8, 'click', 8, 'click', 9, 'click', 9, 'click', 9);
    const expected = { left: 1, middle: 1, right: 1, x1: 2, x2: 3 };
    await session.waitFor(
      async () => {
        for (const name of names) {
          const down = Number(await session.text(`${name}-down`));
          const up = Number(await session.text(`${name}-up`));
          if (down !== before[name][0] + expected[name] || up !== before[name][1] + expected[name]) return false;
        }
        return true;
      },
      { timeoutMs: 3000, what: 'the button counts' },
    );
    // The fault detector saw each of them, at X's delivery times (which the page says cannot show bounces).
    const { value: faults } = await session.invoke('get_input_faults', {});
    assert.equal(faults.source, 'x_server');
    for (const name of names) {
      const counted = [Number(await session.text(`${name}-down`)), Number(await session.text(`${name}-up`))];
      assert.deepEqual([faults.buttons[name].presses, faults.buttons[name].releases], counted, name);
    }
  });

  test('wheel buttons 4 to 7 count as notches and move the meters', async () => {
    const read = async () => ({
      up: Number(await session.text('wheel-up-count')),
      down: Number(await session.text('wheel-down-count')),
      value: Number(await session.text('wheel-raw-value')),
      left: Number(await session.text('side-wheel-left-count')),
      right: Number(await session.text('side-wheel-right-count')),
      side: Number(await session.text('side-wheel-raw-value')),
    });
    const start = await read();
    await session.inject('click', 4, 'click', 4, 'click', 4, 'click', 5, 'click', 6, 'click', 7, 'click', 7, 'click', 7, 'click', 7);
    const expected = {
      up: start.up + 3,
      down: start.down + 1,
      value: start.value + 2,
      left: start.left + 1,
      right: start.right + 4,
      side: start.side + 3,
    };
    await session.waitFor(async () => JSON.stringify(await read()) === JSON.stringify(expected), {
      timeoutMs: 3000,
      what: `wheel readouts ${JSON.stringify(expected)}`,
    });
    const marker = await session.execute(
      "return getComputedStyle(document.getElementById('wheel-raw-marker')).getPropertyValue('--marker-position');",
    );
    assert.notEqual(marker.trim(), '50%', 'the vertical meter did not move');
  });

  test('the two-button gesture clears readouts and trace', async () => {
    await session.inject('move', origin.x + 300, origin.y + 350, 'press', 1, 'line', origin.x + 300, origin.y + 350, origin.x + 600, origin.y + 350, 30, 500, 'release', 1);
    await drawnUpTo(origin.x + 600, origin.y + 350);
    assert.ok(countGreen(await session.screenshot()) > 0, 'the drag drew nothing');
    await session.inject('press', 1, 'press', 3, 'release', 1, 'release', 3);
    await session.waitFor(async () => (await session.text('left-down')) === '0' && (await session.text('wheel-up-count')) === '0', {
      timeoutMs: 3000,
      what: 'cleared readouts after the gesture',
    });
    await sleep(200);
    assert.equal(countGreen(await session.screenshot()), 0, 'the trace was not cleared');
  });

  test('a Space release clears readouts and trace', async () => {
    await session.inject('move', origin.x + 300, origin.y + 380, 'press', 1, 'line', origin.x + 300, origin.y + 380, origin.x + 600, origin.y + 380, 30, 500, 'release', 1, 'click', 4);
    await drawnUpTo(origin.x + 600, origin.y + 380);
    assert.notEqual(await session.text('left-down'), '0');
    assert.ok(countGreen(await session.screenshot()) > 0, 'the drag drew nothing');
    await session.keyPress('\uE00D');
    await session.waitFor(async () => (await session.text('wheel-up-count')) === '0' && (await session.text('left-down')) === '0', {
      timeoutMs: 3000,
      what: 'cleared readouts after Space',
    });
    await sleep(200);
    assert.equal(countGreen(await session.screenshot()), 0, 'the trace was not cleared');
  });
});
