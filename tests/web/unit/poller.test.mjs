// The poll chain and the clear guard, driven by an injected invoke and frame timestamps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPoller } from '../../../web/assets/poller.js';

const flush = () => new Promise((resolve) => setImmediate(resolve));

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * A stand-in host: every invoke is recorded and answered by the test, either at once from `answers`
 * (command -> function(args) returning a value or throwing) or later through `pending`.
 */
function harness({ autoAnswer = true } = {}) {
  const log = [];
  const pending = [];
  const frames = [];
  const snapshots = [];
  const host = {
    clearSignal: 0,
    failSnapshot: null,
    failClear: null,
    holdClear: false,
  };
  const poller = createPoller({
    invoke(command, args) {
      log.push(`invoke ${command}`);
      if (!autoAnswer || (command === 'clear_capture' && host.holdClear)) {
        const d = deferred();
        pending.push({ command, args, ...d });
        return d.promise;
      }
      if (command === 'get_capture_snapshot') {
        if (host.failSnapshot) return Promise.reject(host.failSnapshot);
        const snapshot = { clear_signal: host.clearSignal, points: [], id: snapshots.length };
        snapshots.push(snapshot);
        return Promise.resolve(snapshot);
      }
      if (command === 'clear_capture' && host.failClear) return Promise.reject(host.failClear);
      return Promise.resolve(null);
    },
    renderMetrics: (s) => log.push(`render ${s.id}`),
    drawTracePoints: (s) => log.push(`draw ${s.id}`),
    clearTrace: () => log.push('clearTrace'),
    requestFrame: (cb) => frames.push(cb),
    onPollError: (error) => log.push(`error ${error}`),
  });
  return { poller, log, pending, frames, host };
}

test('frame gate: 16.6 ms after the last accepted frame is skipped, 16.7 ms is polled', async () => {
  const { poller, log, frames } = harness();
  await poller.pollFrame(1000);
  assert.deepEqual(log.splice(0), ['invoke get_capture_snapshot', 'render 0', 'draw 0']);
  await poller.pollFrame(1016.6);
  assert.deepEqual(log.splice(0), [], 'too soon: no request');
  await poller.pollFrame(1016.7);
  assert.deepEqual(log.splice(0), ['invoke get_capture_snapshot', 'draw 1']);
  assert.equal(frames.length, 3, 'every frame asks for the next one');
  assert.equal(poller.state.lastFrameTime, 1016.7);
});

test('at most one request outstanding; the next frame is asked for only after the answer', async () => {
  const { poller, log, pending, frames } = harness({ autoAnswer: false });
  const first = poller.pollFrame(100);
  await flush();
  assert.equal(frames.length, 0, 'no frame requested while the answer is awaited');
  await poller.pollFrame(200); // a stray frame while the first request waits
  assert.equal(log.filter((l) => l === 'invoke get_capture_snapshot').length, 1);
  pending[0].resolve({ clear_signal: 0, points: [], id: 'a' });
  await first;
  assert.equal(poller.state.pollInFlight, false);
  assert.ok(log.includes('draw a'));
});

test('metrics refresh every 100 ms of frame time, by the frame that asked', async () => {
  const { poller, log, host } = harness();
  const renderedAt = [];
  for (const now of [100, 150, 199.9, 217, 260, 317, 340]) {
    const before = log.length;
    await poller.pollFrame(now);
    if (log.slice(before).some((l) => l.startsWith('render'))) renderedAt.push(now);
  }
  assert.deepEqual(renderedAt, [100, 217, 317], '99.9 ms is too soon, 100 ms is enough');

  // A rejected request keeps lastMetricsTime, so the next good poll refreshes at once.
  host.failSnapshot = 'window gone';
  await poller.pollFrame(420);
  assert.equal(poller.state.lastMetricsTime, 317);
  host.failSnapshot = null;
  const before = log.length;
  await poller.pollFrame(440);
  assert.ok(log.slice(before).some((l) => l.startsWith('render')));
  assert.equal(poller.state.lastMetricsTime, 440);
});

test('clear_signal: first 0 clears nothing, first 5 clears once, any later change clears again', async () => {
  const cases = [
    { name: 'starts at 0', signals: [0, 0, 0], clears: 0 },
    { name: 'starts at 5', signals: [5, 5, 5], clears: 1 },
    { name: 'goes up then down', signals: [0, 1, 1, 0], clears: 2 },
  ];
  for (const c of cases) {
    const { poller, log, host } = harness();
    let now = 0;
    for (const signal of c.signals) {
      host.clearSignal = signal;
      now += 20;
      await poller.pollFrame(now);
    }
    assert.equal(log.filter((l) => l === 'invoke clear_capture').length, c.clears, c.name);
  }
});

test('a changed clear_signal clears before the snapshot is drawn', async () => {
  const { poller, log, host } = harness();
  host.clearSignal = 3;
  await poller.pollFrame(100);
  assert.deepEqual(log, ['invoke get_capture_snapshot', 'render 0', 'invoke clear_capture', 'clearTrace', 'draw 0']);
});

test('a clear asked while one is in flight is dropped, and the poll does not wait for it', async () => {
  const { poller, log, pending, host } = harness();
  host.holdClear = true;
  const spaceClear = poller.requestClear();
  host.clearSignal = 1;
  await poller.pollFrame(100);
  assert.equal(log.filter((l) => l === 'invoke clear_capture').length, 1, 'no second request');
  assert.ok(log.includes('draw 0'), 'the poll went on to draw');
  assert.equal(poller.state.lastClearSignal, 1);
  pending[0].resolve(null);
  await spaceClear;
  assert.equal(log.at(-1), 'clearTrace');
  assert.equal(poller.state.clearInFlight, false);
  host.holdClear = false;
  await poller.requestClear();
  assert.equal(log.filter((l) => l === 'invoke clear_capture').length, 2, 'a later clear goes through');
});

test('failures: a rejected snapshot or clear is reported, the chain goes on', async () => {
  const { poller, log, frames, host } = harness();
  host.failSnapshot = 'failed to read window position: gone';
  await poller.pollFrame(100);
  assert.deepEqual(log.splice(0), ['invoke get_capture_snapshot', 'error failed to read window position: gone']);
  assert.equal(poller.state.pollInFlight, false);
  assert.equal(frames.length, 1);

  host.failSnapshot = null;
  host.failClear = 'clear refused';
  host.clearSignal = 2;
  await poller.pollFrame(200);
  assert.deepEqual(log.splice(0), ['invoke get_capture_snapshot', 'render 0', 'invoke clear_capture', 'error clear refused']);
  assert.equal(poller.state.lastClearSignal, 2, 'the same signal is not retried');
  assert.equal(poller.state.clearInFlight, false);
  host.failClear = null;
  await poller.pollFrame(300);
  assert.ok(!log.includes('invoke clear_capture'));

  await assert.rejects(
    (async () => {
      host.failClear = 'no';
      await poller.requestClear();
    })(),
    /no/,
    'a Space clear passes the rejection to its caller',
  );
  assert.ok(!log.includes('clearTrace'), 'the trace is never erased after a failed clear');
});

test('a snapshot that cannot be handled counts as a failed poll', async () => {
  const log = [];
  const poller = createPoller({
    invoke: async () => ({ points: [], clear_signal: 0 }),
    renderMetrics: () => {
      throw new TypeError('metrics missing');
    },
    drawTracePoints: () => log.push('draw'),
    clearTrace: () => {},
    requestFrame: () => log.push('frame'),
    onPollError: (error) => log.push(`error ${error.message}`),
  });
  await poller.pollFrame(100);
  assert.deepEqual(log, ['error metrics missing', 'frame']);
  assert.equal(poller.state.pollInFlight, false);
});
