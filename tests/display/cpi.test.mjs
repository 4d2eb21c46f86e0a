// The live CPI measurement end to end: the real program under Xvfb in a umockdev testbed that holds a DPI
// receiver (its Nordic reports say the step: 1600, later 800) and an evdev mouse (kestrav_cpi_live_bed). The
// page's CPI view, opened from the DPI readout, holds the mouse's counts over a bank card's 85.60 mm against
// the step the receiver reported when each stroke ended; the same session recorded with --record gives
// kestrav-cli cpi the same strokes and steps.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { Session } from './harness.mjs';

const BED = process.env.KESTRAV_CPI_BED;
const KESTRAV_CLI = process.env.KESTRAV_CLI;
const execFileAsync = promisify(execFile);

describe('the CPI view against a mocked receiver and mouse', { timeout: 180000 }, () => {
  const session = new Session();
  const goFile = path.join(mkdtempSync(path.join(tmpdir(), 'kestrav-cpi-')), 'go');
  const recording = path.join(session.dir, 'cpi.jsonl');
  let live;
  before(() =>
    session.start({ args: ['--capture', 'evdev', '--record', recording], launcher: [BED, goFile, '--'] }));
  after(() => session.stop());

  test('nine strokes: six at the 1600 step measure 1600, three after the switch to 800 measure 800', async () => {
    await session.waitFor(async () => (await session.text('dpi-value')) === '1600', {
      timeoutMs: 20000,
      what: 'the receiver\'s 1600 on the DPI readout',
    });
    await session.execute("document.querySelector('.dpi-section').click();");
    assert.equal(await session.execute("return !document.getElementById('cpi-view').hidden;"), true);
    // The bank card is the default length; the view has asked once, with a reset, before the strokes begin.
    await session.waitFor(() => session.execute("return document.getElementById('cpi-verdict').dataset.tone === 'caution';"), {
      what: 'the view\'s first answer',
    });
    writeFileSync(goFile, '');
    // The strokes take about 11 s; a loaded machine stretches them.
    const rows = () => session.execute("return [...document.querySelectorAll('#cpi-rows tr')].map((tr) => tr.textContent);");
    try {
      await session.waitFor(async () => (await rows()).length >= 9, { timeoutMs: 120000, intervalMs: 250 });
    } catch (error) {
      const { value } = await session.invoke('get_cpi_trials', { distance_mm: 85.6 });
      throw new Error(`nine strokes in the view: ${error.message}; the host has ${JSON.stringify(value.trials)}, ` +
        `moving ${JSON.stringify(value.moving)}; the program said: ${session.stderr.slice(-2000)}`);
    }

    const { value: reply } = await session.invoke('get_cpi_trials', { distance_mm: 85.6 });
    const steps = reply.trials.map((t) => t.reported_dpi);
    assert.deepEqual(steps, [1600, 1600, 1600, 1600, 1600, 1600, 800, 800, 800]);
    assert.deepEqual(reply.trials.map((t) => t.axis).join(''), 'xxxyyyxxx');
    for (const [i, trial] of reply.trials.entries()) {
      assert.equal(trial.counts, i < 6 ? 5392 : 2696, `stroke ${i + 1}: ${JSON.stringify(trial)}`);
      assert.equal(trial.off_axis_counts, 0);
    }
    assert.deepEqual(reply.steps.map((s) => [s.dpi, s.trials, Math.round(s.mean)]), [[1600, 6, 1600], [800, 3, 800]]);
    assert.equal(reply.reported_dpi, 800);
    assert.equal(reply.verdict, 'spread', 'x holds strokes at both steps');
    assert.equal(reply.device_counts, true);
    const measured = await session.text('cpi-measured');
    assert.match(measured, /against the 800 step|档位为 800/);
    const stepLines = await session.execute("return [...document.querySelectorAll('#cpi-steps li')].map((li) => li.textContent);");
    assert.equal(stepLines.length, 2);
    // Escape closes it, and the page asks no more.
    await session.keyPress('\uE00C');
    assert.equal(await session.execute("return document.getElementById('cpi-view').hidden;"), true);
    console.log(`live CPI: ${JSON.stringify(reply.steps)}; x ${JSON.stringify(reply.cpi.x)}; y ${JSON.stringify(reply.cpi.y)}`);
    live = reply;
  });

  test('kestrav-cli cpi of the recording finds the same strokes at the same steps', async (t) => {
    if (!live) return t.skip('no live figures');
    await session.request('DELETE', `/session/${session.id}/window`).catch(() => {});
    session.id = undefined;
    const ended = await session.waitFor(() => session.exitStatus(), { timeoutMs: 10000, what: 'the program to end' });
    assert.equal(ended.status, 0);
    const { stdout } = await execFileAsync(KESTRAV_CLI, ['cpi', '--distance-mm', '85.6', '--json', recording]);
    const recorded = JSON.parse(stdout);
    const strokes = (trials) => trials.map((s) => [s.axis, s.counts, s.off_axis_counts, s.reported_dpi]);
    assert.deepEqual(strokes(recorded.trials), strokes(live.trials));
    assert.equal(recorded.reported_dpi, 800);
    assert.equal(recorded.verdict, 'spread');
    const { stdout: words } = await execFileAsync(KESTRAV_CLI, ['cpi', '--distance-mm', '85.6', recording]);
    console.log(words);
  });
});
