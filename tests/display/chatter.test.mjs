// The real program under Xvfb reading a mocked mouse (umockdev, the real libudev and libevdev) whose
// switches chatter and whose wheel blips at exact kernel stamps (kestrav_evdev_script's chatter pattern):
// get_input_faults classifies every fault, the page marks the chattering slots, and the recording made at
// the same time gives kestrav-cli analyze the same classes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Session } from './harness.mjs';

const SCRIPT_TOOL = process.env.KESTRAV_EVDEV_SCRIPT;
const FIXTURES = process.env.KESTRAV_EVDEV_FIXTURES;
const CLI = process.env.KESTRAV_CLI;

const dir = mkdtempSync(path.join(tmpdir(), 'kestrav-chatter-'));
const recording = path.join(dir, 'chatter.jsonl');

function chatteringMouse() {
  const script = path.join(dir, 'chatter.script');
  writeFileSync(script, execFileSync(SCRIPT_TOOL, ['chatter']));
  return [
    'umockdev-run',
    '-d', path.join(FIXTURES, '046D_C07D_mouse.umockdev'),
    '-i', `/dev/input/event5=${path.join(FIXTURES, '046D_C07D_mouse_hi_res_wheels.ioctl')}`,
    '-s', `/dev/input/event5=${script}`,
    '--',
  ];
}

// Each button pressed and released twice; the wheel's 17 frames: 12 notches up and 5 down.
async function waitForAll(session) {
  const read = () =>
    session.execute(`return ['left', 'right', 'middle', 'x1', 'x2'].map((b) =>
      document.getElementById(b + '-down').textContent + '/' + document.getElementById(b + '-up').textContent)
      .concat([document.getElementById('wheel-up-count').textContent, document.getElementById('wheel-down-count').textContent]).join(' ');`);
  const expected = '2/2 2/2 2/2 2/2 2/2 12 5';
  await session.waitFor(async () => (await read()) === expected, {
    timeoutMs: 30000,
    what: `counts ${expected} (last ${await read()})`,
  });
}

describe('chatter and wheel blips from the kernel stamps of a mocked mouse', { timeout: 180000 }, () => {
  const session = new Session();
  before(() => session.start({ args: ['--capture', 'evdev', '--record', recording], launcher: chatteringMouse() }));
  after(() => session.stop());

  test('get_input_faults classifies each fault, and the page marks the three chattering slots', async () => {
    await waitForAll(session);
    const { value: faults } = await session.invoke('get_input_faults', {});
    const classes = (b) => {
      const f = faults.buttons[b];
      return [f.presses, f.press_bounce, f.release_bounce, f.spurious_release, f.suspect, f.shortest_gap_us];
    };
    assert.deepEqual(classes('left'), [2, 1, 0, 0, 0, 2000], 'P-R-P within 3 ms');
    assert.deepEqual(classes('right'), [2, 0, 1, 0, 0, 4000], 'R-P-R within 8 ms');
    assert.deepEqual(classes('middle'), [2, 0, 0, 1, 0, 5000], 'a held button losing contact for 5 ms');
    assert.deepEqual(classes('x1'), [2, 0, 0, 0, 0, 120000], 'a clean double click');
    assert.deepEqual(classes('x2'), [2, 0, 0, 0, 1, 30000], 'a 30 ms gap');
    const { events, strokes, reverse_blips, leading_blips, mismatched_strokes, positive, negative } = faults.wheel.vertical;
    assert.deepEqual({ events, strokes, reverse_blips, leading_blips, mismatched_strokes }, {
      events: 17, strokes: 4, reverse_blips: 1, leading_blips: 1, mismatched_strokes: 1,
    });
    assert.deepEqual(positive, { events: 12, notches: 9, units: 1440 }, 'the last stroke sent no notch code');
    assert.deepEqual(negative, { events: 5, notches: -5, units: -600 });
    assert.equal(faults.source, 'kernel');
    assert.equal(faults.longest_chatter_span_us, 8000);

    await session.waitFor(
      () => session.execute("return !document.getElementById('right-chatter').hidden;"),
      { timeoutMs: 5000, what: 'the marks' },
    );
    const marks = await session.execute(`return ['left', 'right', 'middle', 'x1', 'x2'].map((b) => {
      const mark = document.getElementById(b + '-chatter');
      return mark.hidden ? '' : mark.textContent;
    });`);
    assert.deepEqual(marks, ['1', '1', '1', '', '']);
  });

  test('the recording, analyzed, gives the same classes', async () => {
    await session.stop();
    const line = execFileSync(CLI, ['analyze', '--json', recording], { encoding: 'utf8' }).split('\n')[0];
    const analysis = JSON.parse(line);
    const pick = (b) => [analysis.buttons[b].press_bounce, analysis.buttons[b].release_bounce,
      analysis.buttons[b].spurious_release, analysis.buttons[b].suspect, analysis.buttons[b].shortest_gap_us];
    assert.deepEqual(pick('left'), [1, 0, 0, 0, 2000]);
    assert.deepEqual(pick('right'), [0, 1, 0, 0, 4000]);
    assert.deepEqual(pick('middle'), [0, 0, 1, 0, 5000]);
    assert.deepEqual(pick('x2'), [0, 0, 0, 1, 30000]);
    assert.deepEqual(analysis.wheel.vertical, { events: 17, strokes: 4, reverse_blips: 1, leading_blips: 1 });
  });
});
