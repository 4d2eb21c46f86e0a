// Plots of the live session: XTest motion into the real program under Xvfb, get_plot's SVG of it, and a save
// through GTK's own save dialog, driven with xdotool as a user would (type a path, press Enter). The second
// part drives the PLOT view of the page; it skips, saying so, on a page without one.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { Session, sleep } from './harness.mjs';

const execFileAsync = promisify(execFile);

// The dialog's window once it is mapped, focused without a window manager (XSetInputFocus), then the path
// typed over the suggested name and Enter.
async function answerSaveDialog(session, title, keys) {
  const xdotool = (...args) => execFileAsync('xdotool', args, { env: session.env, timeout: 20000 });
  const found = await session.waitFor(
    async () => (await xdotool('search', '--onlyvisible', '--name', title)).stdout.trim().split('\n')[0],
    { timeoutMs: 15000, what: `the save dialog "${title}"` },
  );
  await xdotool('windowfocus', '--sync', found);
  await sleep(300);  // the dialog's entry takes the focus once the window has it
  for (const step of keys) {
    if (step.type) await xdotool('type', '--delay', '5', step.type);
    if (step.key) await xdotool('key', step.key);
  }
}

async function saveResult(session, ticket) {
  return session.waitFor(async () => {
    const answer = await session.invoke('get_save_result', { ticket });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value.state === 'pending' ? null : answer.value;
  }, { timeoutMs: 15000, what: `save ticket ${ticket} to end` });
}

// Width and height from a PNG's IHDR chunk.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const intervalArgs = { type: 'interval', range_s: null, style: 'lines', average_ms: 0, width: 800, height: 400 };

describe('plots of the live session', { timeout: 240000 }, () => {
  const session = new Session();
  let origin;

  before(async () => {
    await session.start();
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
    origin = { x: snapshot.value.window_x, y: snapshot.value.window_y };
  });
  after(() => session.stop());

  test('get_plot answers an SVG of the reports XTest made, and refuses velocity without a DPI', async () => {
    const cleared = await session.invoke('clear_capture', {});
    assert.equal(cleared.ok, true);
    const empty = await session.invoke('get_plot', intervalArgs);
    assert.equal(empty.ok, true, JSON.stringify(empty));
    assert.equal(empty.value.svg, null);
    assert.equal(empty.value.refusal.code, 'no_reports');

    await session.inject('move', origin.x + 200, origin.y + 300);
    await session.inject('motion', 1000, 1, 1, 0, 'click', 1, 'motion', 1000, 1, -1, 0);
    await sleep(300);
    const plot = await session.invoke('get_plot', intervalArgs);
    assert.equal(plot.ok, true, JSON.stringify(plot));
    assert.equal(plot.value.refusal, null);
    assert.match(plot.value.svg, /^<svg[\s>]/);
    assert.ok(plot.value.reports >= 1500, `only ${plot.value.reports} reports from 2 s at 1000 per second`);
    assert.equal(plot.value.lost, 0);

    const recent = await session.invoke('get_plot', { ...intervalArgs, range_s: 5 });
    assert.equal(recent.value.reports, plot.value.reports, 'all of it lies within the last 5 s');

    // Xvfb has no DPI receiver: no CPI for a velocity.
    const velocity = await session.invoke('get_plot', { ...intervalArgs, type: 'xyvelocity' });
    assert.equal(velocity.value.svg, null);
    assert.equal(velocity.value.refusal.code, 'no_cpi');

    const bad = await session.invoke('get_plot', { ...intervalArgs, type: 'speed' });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid arguments for command get_plot: type/);
  });

  test('save_plot opens GTK\'s save dialog after it answered, and writes the chosen file only', async () => {
    const plot = await session.invoke('get_plot', intervalArgs);
    assert.equal(plot.ok, true, JSON.stringify(plot));
    const target = path.join(session.dir, 'chosen.svg');
    const saved = await session.invoke('save_plot', { format: 'svg' });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal((await session.invoke('get_save_result', { ticket: saved.value.ticket })).value.state, 'pending');
    await answerSaveDialog(session, 'Save plot as SVG', [{ key: 'ctrl+a' }, { type: target }, { key: 'Return' }]);
    const result = await saveResult(session, saved.value.ticket);
    assert.deepEqual(result, { state: 'saved', path: target, error: null });
    assert.equal(readFileSync(target, 'utf8'), plot.value.svg, 'the bytes get_plot answered');

    // Escape: cancelled, and no file.
    const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex').toString('base64');
    const cancelled = await session.invoke('save_plot', { format: 'png', png_base64: png });
    assert.equal(cancelled.ok, true, JSON.stringify(cancelled));
    await answerSaveDialog(session, 'Save plot as PNG', [{ key: 'Escape' }]);
    assert.equal((await saveResult(session, cancelled.value.ticket)).state, 'cancelled');

    // A large PNG crosses the bridge (more than the 64 KiB other calls may have).
    const large = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), Buffer.alloc(3 * 1024 * 1024, 7)]);
    const largeTarget = path.join(session.dir, 'large.png');
    const bigSave = await session.invoke('save_plot', { format: 'png', png_base64: large.toString('base64') });
    assert.equal(bigSave.ok, true, JSON.stringify(bigSave).slice(0, 300));
    await answerSaveDialog(session, 'Save plot as PNG', [{ key: 'ctrl+a' }, { type: largeTarget }, { key: 'Return' }]);
    assert.equal((await saveResult(session, bigSave.value.ticket)).state, 'saved');
    assert.ok(readFileSync(largeTarget).equals(large), 'the PNG bytes as the page sent them');
  });
});

// Needs the page's PLOT view (#plot-toggle and the ids beside it). On a page without one it skips with a
// message, so a branch that has the host's part only still runs the rest.
describe('the PLOT view saves a PNG of the view\'s size', { timeout: 240000 }, () => {
  const session = new Session();
  let hasView = false;

  before(async () => {
    await session.start();
    hasView = await session.execute("return document.getElementById('plot-toggle') !== null;");
  });
  after(() => session.stop());

  test('P opens the view; Save PNG writes the drawing at the view\'s size', async (t) => {
    if (!hasView) {
      t.skip('the page has no PLOT view (#plot-toggle): run again once the page view is merged');
      return;
    }
    const snapshot = await session.invoke('get_capture_snapshot', {});
    await session.inject('move', snapshot.value.window_x + 300, snapshot.value.window_y + 300);
    await session.inject('motion', 1000, 1, 1, 1, 'motion', 1000, 1, -1, -1);
    await session.keyPress('p');
    await session.waitFor(
      () => session.execute(`const view = document.getElementById('plot-view');
        const image = document.getElementById('plot-image');
        return !!view && !view.hidden && !!image && image.src.startsWith('data:image/svg+xml') &&
          image.complete && image.naturalWidth > 0;`),
      { timeoutMs: 15000, what: 'the plot image in the open view' },
    );
    const shown = await session.execute(`const image = document.getElementById('plot-image');
      return { width: image.naturalWidth, height: image.naturalHeight };`);

    const target = path.join(session.dir, 'view.png');
    await session.execute("document.getElementById('plot-save-png').click(); return true;");
    await answerSaveDialog(session, 'Save plot as PNG', [{ key: 'ctrl+a' }, { type: target }, { key: 'Return' }]);
    await session.waitFor(() => existsSync(target), { timeoutMs: 15000, what: `the saved PNG ${target}` });
    await session.waitFor(
      async () => (await session.text('plot-status')).includes(target),
      { timeoutMs: 15000, what: 'the status line naming the saved file' },
    );
    assert.deepEqual(pngSize(readFileSync(target)), shown);
  });
});
