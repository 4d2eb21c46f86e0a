// The main window's life: its geometry, the close request and the end of the process, and the remote
// inspector kept shut outside automation.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';

import { KESTRAV_BIN, Session, freePort, portAccepts, sleep, startXvfb } from './harness.mjs';

const execFileAsync = promisify(execFile);

function threadNames(pid) {
  return readdirSync(`/proc/${pid}/task`).map((tid) => readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim());
}

describe('window and process lifecycle', { timeout: 240000 }, () => {
  test('the window opens centred at 1280 x 760 and cannot be made smaller than 900 x 600', async () => {
    const session = new Session();
    try {
      await session.start();
      // The capture thread runs under its (15-character) name.
      assert.ok(threadNames(session.programPid()).includes('raw-input-captu'));
      const rect = await session.request('GET', `/session/${session.id}/window/rect`);
      assert.deepEqual([rect.width, rect.height], [1280, 760]);
      assert.deepEqual([rect.x, rect.y], [(1920 - 1280) / 2, (1080 - 760) / 2]);
      // Without a window manager there is no frame: the client area starts where the window does.
      const snapshot = await session.invoke('get_capture_snapshot', {});
      assert.deepEqual([snapshot.value.window_x, snapshot.value.window_y, snapshot.value.scale_factor], [rect.x, rect.y, 1]);
      assert.equal(await session.request('GET', `/session/${session.id}/title`), 'Orvan Kestrav');
      const shrunk = await session.request('POST', `/session/${session.id}/window/rect`, { width: 400, height: 300 });
      assert.ok(shrunk.width >= 900 && shrunk.height >= 600, JSON.stringify(shrunk));

      // A dock groups the window under the installed desktop file: the WM_CLASS it reads is the file's
      // StartupWMClass. The window carries the logo at the sizes docks ask for, installed or not.
      const env = { ...process.env, DISPLAY: session.display };
      const { stdout: ids } = await execFileAsync('xdotool', ['search', '--pid', String(session.programPid())], { env });
      const props = [];
      for (const id of ids.trim().split('\n')) {
        const { stdout } = await execFileAsync('xprop', ['-id', id, '-len', '100000000', 'WM_CLASS', '_NET_WM_ICON'], { env, maxBuffer: 64 << 20 });
        if (stdout.includes('Icon (')) props.push(stdout);
      }
      assert.equal(props.length, 1, `windows with an icon: ${props.length}`);
      const desktop = readFileSync(new URL('../../packaging/linux/com.orvan.kestrav.desktop', import.meta.url), 'utf8');
      const wmClass = /^StartupWMClass=(.*)$/m.exec(desktop)[1];
      assert.match(props[0], new RegExp(`WM_CLASS\\(STRING\\) = "${wmClass}", "${wmClass}"`));
      const sizes = [...props[0].matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
      assert.deepEqual(sizes, ['48x48', '128x128', '256x256']);
    } finally {
      await session.stop();
    }
  });

  test('a close request ends the process with status 0 within a second, the DPI monitor stopped', async () => {
    const session = new Session();
    try {
      await session.start();
      await session.inject('move', 700, 500, 'click', 1);
      const closing = Date.now();
      await session.request('DELETE', `/session/${session.id}/window`).catch(() => {});
      const ended = await session.waitFor(() => session.exitStatus(), { timeoutMs: 5000, what: 'the program to end' });
      assert.equal(ended.status, 0);
      assert.ok(ended.endedAtMs - closing <= 1000, `the program ended ${ended.endedAtMs - closing} ms after the close`);
      const monitorLines = session.stderr.split('\n').filter((line) => line.startsWith('[HID DPI]'));
      assert.ok(monitorLines.length > 0, `no monitor lines in: ${session.stderr}`);
      assert.equal(monitorLines[monitorLines.length - 1], '[HID DPI] monitor stopped');
    } finally {
      session.id = undefined;
      await session.stop();
    }
  });

  // SIGINT and SIGTERM close the window as its close button does: the same orderly shutdown, status 0.
  for (const signal of ['SIGTERM', 'SIGINT']) {
    test(`${signal} ends the process like a close request, the DPI monitor stopped`, async () => {
      const session = new Session();
      try {
        await session.start();
        process.kill(session.programPid(), signal);
        const ended = await session.waitFor(() => session.exitStatus(), { timeoutMs: 5000, what: 'the program to end' });
        assert.equal(ended.status, 0);
        const monitorLines = session.stderr.split('\n').filter((line) => line.startsWith('[HID DPI]'));
        assert.equal(monitorLines[monitorLines.length - 1], '[HID DPI] monitor stopped', session.stderr);
      } finally {
        session.id = undefined;
        await session.stop();
      }
    });
  }

  test('with no display the program says so and exits with 101', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = await execFileAsync(KESTRAV_BIN, [], { env, timeout: 30000 }).catch((error) => error);
    assert.equal(result.code, 101);
    assert.match(result.stderr, /^error while running Kestrav: cannot open the display/);
  });

  // The capture thread ends silently when the display lacks RECORD; the window and its page still work.
  test('a display without the RECORD extension: the capture thread ends, the program runs on', async () => {
    const session = new Session();
    try {
      await session.start({ xvfbArgs: ['-extension', 'RECORD'] });
      await sleep(500);
      assert.deepEqual(threadNames(session.programPid()).filter((name) => name === 'raw-input-captu'), []);
      const snapshot = await session.invoke('get_capture_snapshot', {});
      assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
      assert.deepEqual(snapshot.value.points, []);
      assert.equal(await session.execute("return document.documentElement.dataset.ready;"), 'true');
    } finally {
      await session.stop();
    }
  });

  // Safe form: the inspector variables reach WebKit only when a WebDriver session asked for automation.
  test('without --automation the remote inspector stays shut even when its variables are set', async () => {
    const xvfb = await startXvfb();
    const run = async (args) => {
      const inspector = await freePort();
      const httpInspector = await freePort();
      const child = spawn(KESTRAV_BIN, args, {
        env: {
          ...process.env,
          DISPLAY: xvfb.display,
          WEBKIT_DISABLE_DMABUF_RENDERER: '1',
          WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
          WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpInspector}`,
        },
        stdio: 'ignore',
        detached: true,
      });
      try {
        await execFileAsync('xdotool', ['search', '--sync', '--name', '^Orvan Kestrav 20260818$'], {
          env: { ...process.env, DISPLAY: xvfb.display },
          timeout: 30000,
        });
        await sleep(2000);
        return { inspector: await portAccepts(inspector), http: await portAccepts(httpInspector) };
      } finally {
        process.kill(-child.pid, 'SIGKILL');
        await sleep(200);
      }
    };
    try {
      assert.deepEqual(await run([]), { inspector: false, http: false });
      // The same start under automation opens the inspector: the check above can see one.
      const automated = await run(['--automation']);
      assert.equal(automated.inspector || automated.http, true);
    } finally {
      xvfb.stop();
    }
  });
});
