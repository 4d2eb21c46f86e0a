// `kestrav --record FILE` under Xvfb with XTest input: `kestrav-cli replay FILE` must print, byte for byte
// and in order, the snapshots the page received.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';

import { Session, sleep } from './harness.mjs';

const execFileAsync = promisify(execFile);
const KESTRAV_CLI = process.env.KESTRAV_CLI;

// Every snapshot reply the page parses, as the text it received. NOTE: window.kestrav is frozen and its
// transport is bound at start, so the one place to see the replies is the JSON.parse they go through.
const logReplies = `
  window.e2eSnapshots = [];
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const marker = '"ok":true,"value":{"points":';
    if (typeof text === 'string' && text.includes(marker)) {
      window.e2eSnapshots.push(text.slice(text.indexOf('"value":') + '"value":'.length, -1));
    }
    return parse.call(JSON, text, reviver);
  };`;

describe('session recording', { timeout: 180000 }, () => {
  test('kestrav-cli replay of --record FILE prints the snapshots the page received', async (t) => {
    if (!KESTRAV_CLI) return t.skip('KESTRAV_CLI names no kestrav-cli');
    const session = new Session();
    const file = path.join(session.dir, 'session.jsonl');
    try {
      await session.start({ args: ['--capture', 'x11', '--record', file] });
      await session.execute(logReplies);
      const { value: origin } = await session.invoke('get_capture_snapshot', {});
      const x = origin.window_x + 300;
      const y = origin.window_y + 300;
      // Reports at 500 per second, a drag, every button, the wheels, then the clear gesture and more motion.
      await session.inject(
        'move', x, y, 'motion', 500, 0.6, 1, 0,
        'press', 1, 'motion', 500, 0.3, -1, 1, 'release', 1,
        'click', 2, 'click', 3, 'click', 8, 'click', 9, 'click', 4, 'click', 5, 'click', 6, 'click', 7,
        'press', 1, 'press', 3, 'release', 1, 'release', 3,
        'sleep', 100, 'motion', 500, 0.3, 0, -1,
      );
      await sleep(400);
      const received = await session.execute('return window.e2eSnapshots;');
      await session.request('DELETE', `/session/${session.id}/window`).catch(() => {});
      session.id = undefined;
      const ended = await session.waitFor(() => session.exitStatus(), { timeoutMs: 5000, what: 'the program to end' });
      assert.equal(ended.status, 0);

      const recorded = readFileSync(file, 'utf8').split('\n').filter(Boolean);
      const header = JSON.parse(recorded[0]);
      assert.deepEqual(
        [header.t, header.op, header.platform, header.capture, header.clock, header.time_source],
        [0, 'header', 'linux', 'x11', 'monotonic', 'delivery'],
      );
      assert.match(header.started, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

      const replay = await execFileAsync(KESTRAV_CLI, ['replay', file], { maxBuffer: 1 << 28 });
      assert.equal(replay.stderr, '', 'nothing was lost');
      const replayed = replay.stdout.split('\n').filter(Boolean);
      // The page polled before the log began: its snapshots are one run of the replayed ones.
      assert.ok(received.length > 20, `only ${received.length} snapshots were logged`);
      const starts = replayed.flatMap((line, i) => (line === received[0] ? [i] : []));
      const match = starts.find((i) => received.every((line, k) => replayed[i + k] === line));
      if (match === undefined) {
        const i = starts[0] ?? 0;
        const k = received.findIndex((line, n) => replayed[i + n] !== line);
        assert.equal(replayed[i + k], received[k], `snapshot ${k} of ${received.length} differs`);
      }
      const withPoints = received.filter((line) => !line.startsWith('{"points":[]'));
      assert.ok(withPoints.length > 5, 'the input reached few snapshots');
      assert.ok(received.some((line) => line.includes('"active":true')), 'no snapshot saw the reports');
      assert.ok(recorded.some((line) => line.includes('"op":"wheel"')), 'no wheel was recorded');
    } finally {
      await session.stop();
    }
  });

  // SIGTERM, SIGHUP (a closed terminal) and SIGINT close the window as the close button does: the recording
  // is complete up to the shutdown. Found by trying it: SIGHUP ended the program at once, and so did a second
  // Ctrl+C during shutdown (the shell's handlers were gone), both before the recording was closed. The
  // repeated case keeps sending SIGINT every 2 ms until the program has ended.
  for (const { name, signal, repeat } of [
    { name: 'SIGTERM', signal: 'SIGTERM', repeat: false },
    { name: 'SIGHUP', signal: 'SIGHUP', repeat: false },
    { name: 'SIGINT, again and again through the shutdown', signal: 'SIGINT', repeat: true },
  ]) {
    test(`${name} leaves a complete recording and status 0`, async () => {
      const session = new Session();
      const file = path.join(session.dir, 'session.jsonl');
      try {
        await session.start({ args: ['--capture', 'x11', '--record', file] });
        await session.inject('move', 700, 500, 'click', 1);
        const pid = session.programPid();
        process.kill(pid, signal);
        while (repeat && session.exitStatus() === null) {
          try {
            process.kill(pid, signal);
          } catch {
            break;  // gone
          }
          await sleep(2);
        }
        const ended = await session.waitFor(() => session.exitStatus(), { timeoutMs: 5000, what: 'the program to end' });
        assert.equal(ended.status, 0, session.stderr);
        const text = readFileSync(file, 'utf8');
        assert.ok(text.endsWith('\n'), 'the last line is cut');
        const lines = text.trimEnd().split('\n').map((line) => JSON.parse(line));
        assert.equal(lines[0].op, 'header');
        assert.ok(lines.some((line) => line.op === 'press' && line.button === 'left'), 'the click is missing');
        assert.deepEqual([lines.at(-1).op, lines.at(-1).enabled], ['set_enabled', false]);
      } finally {
        session.id = undefined;
        await session.stop();
      }
    });
  }
});
