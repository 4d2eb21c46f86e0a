// The command bridge and the view's confinement, from inside the real page.
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';

import { Session, sleep } from './harness.mjs';

describe('bridge and navigation', { timeout: 180000 }, () => {
  const session = new Session();
  // A foreign page on loopback: any request reaching it means the view left its own origin.
  const hits = [];
  const foreign = http.createServer((request, response) => {
    hits.push(request.url);
    response.end('<script>window.kestrav && window.kestrav.invoke("clear_capture", {})</script>foreign');
  });
  let foreignUrl;

  before(async () => {
    foreign.listen(0, '127.0.0.1');
    await once(foreign, 'listening');
    foreignUrl = `http://127.0.0.1:${foreign.address().port}`;
    await session.start();
  });
  after(async () => {
    await session.stop();
    foreign.close();
  });

  test('the three commands answer through window.kestrav.invoke', async () => {
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
    assert.equal(snapshot.value.capture_permission, 'granted');
    assert.equal(snapshot.value.coordinate_space, 'physical');
    assert.equal(typeof snapshot.value.window_x, 'number');
    assert.equal(snapshot.value.scale_factor, 1);
    assert.deepEqual(await session.invoke('clear_capture', {}), { ok: true, value: null });
    assert.deepEqual(await session.invoke('set_capture_enabled', { enabled: true }), { ok: true, value: null });
  });

  test('bad requests are rejected with error texts and change nothing', async () => {
    await session.inject('move', 800, 500, 'click', 1, 'click', 1, 'click', 4);
    await session.waitFor(async () => (await session.text('left-down')) === '2', { what: 'two left presses' });
    const cases = [
      { name: 'unknown command', command: 'delete_everything', args: {}, error: /^unknown command: delete_everything$/ },
      { name: 'enabled missing', command: 'set_capture_enabled', args: {}, error: /^invalid arguments for command set_capture_enabled: .*enabled/ },
      { name: 'enabled a string', command: 'set_capture_enabled', args: { enabled: 'false' }, error: /^invalid arguments for command set_capture_enabled: .*boolean/ },
      { name: 'enabled null', command: 'set_capture_enabled', args: { enabled: null }, error: /^invalid arguments/ },
      { name: 'a name that smuggles a line feed', command: 'clear_capture\n{}', args: {}, error: /^unknown command: / },
      { name: 'a quoted name', command: '"clear_capture"', args: {}, error: /^unknown command: / },
      { name: 'arguments not an object', command: 'set_capture_enabled', args: [false], error: /^invalid arguments/ },
    ];
    for (const { name, command, args, error } of cases) {
      const answer = await session.invoke(command, args);
      assert.equal(answer.ok, false, `${name}: ${JSON.stringify(answer)}`);
      assert.equal(answer.type, 'string', `${name}: the rejection is not a string`);
      assert.match(answer.error, error, name);
    }
    // A refused set_capture_enabled would have reset the store, and with it these counters.
    await sleep(300);
    assert.equal(await session.text('left-down'), '2');
    assert.equal(await session.text('wheel-up-count'), '1');
    const snapshot = await session.invoke('get_capture_snapshot', {});
    assert.equal(snapshot.value.metrics.button_counts.left_down, 2);
  });

  test('the bridge cannot be replaced by the page', async () => {
    const replaced = await session.execute(`
      try { window.kestrav = { invoke: () => Promise.resolve('fake') }; } catch {}
      try { window.kestrav.invoke = () => Promise.resolve('fake'); } catch {}
      return window.kestrav.invoke('get_capture_snapshot', {}).then((value) => typeof value);`);
    assert.equal(replaced, 'object');
  });

  test('navigation to another origin, new windows and foreign frames are refused', async () => {
    await session.execute('location.href = arguments[0]; return true;', [`${foreignUrl}/navigate`]);
    await session.execute('window.open(arguments[0]); return true;', [`${foreignUrl}/popup`]);
    await session.execute(
      `const frame = document.createElement('iframe');
       frame.src = arguments[0];
       document.body.appendChild(frame);
       return true;`,
      [`${foreignUrl}/frame`],
    );
    await session.execute('location.href = "data:text/html,<p>elsewhere</p>"; return true;');
    await sleep(1500);
    assert.deepEqual(hits, []);
    assert.equal(await session.request('GET', `/session/${session.id}/url`), 'kestrav://app/index.html');
    assert.equal((await session.request('GET', `/session/${session.id}/window/handles`)).length, 1);
    assert.equal((await session.invoke('get_capture_snapshot', {})).ok, true);
  });

  // The page's Content-Security-Policy: script injected as text (an inline <script>, an inline handler, eval)
  // does not run, while the page's own files do (the page reached its ready marker) and the bridge, put in by
  // the web view rather than the page, still answers.
  test('the page policy keeps injected inline script and eval from running', async () => {
    const outcome = await session.execute(`
      window.injectedRan = [];
      const script = document.createElement('script');
      script.textContent = "window.injectedRan.push('inline script')";
      document.body.appendChild(script);
      const image = document.createElement('img');
      image.setAttribute('onerror', "window.injectedRan.push('inline handler')");
      image.src = '/no-such-image.png';
      document.body.appendChild(image);
      let evaluated = 'blocked';
      try { evaluated = eval("'eval ran'"); } catch {}
      let constructed = 'blocked';
      try { constructed = new Function("return 'Function ran'")(); } catch {}
      return new Promise((resolve) => setTimeout(() => resolve({
        ran: window.injectedRan, evaluated, constructed,
      }), 500));`);
    assert.deepEqual(outcome, { ran: [], evaluated: 'blocked', constructed: 'blocked' });
    const policy = await session.execute(
      "return fetch('/index.html').then((r) => r.headers.get('content-security-policy'));");
    assert.match(policy, /^default-src 'none'; script-src 'self'/);
    assert.equal((await session.invoke('get_capture_snapshot', {})).ok, true);
  });

  test('request paths: unknown paths give the page, the page names its own files', async () => {
    const answers = await session.execute(`
      const get = (path) => fetch(path).then(async (r) => [path, r.status, r.headers.get('content-type'), (await r.text()).length]);
      return Promise.all(['/', '/index.html', '/no/such/file.js', '/assets/orvan-kestrav-logo-BbQ69Q4G.png'].map(get));`);
    const [root, index, unknown, logo] = answers;
    assert.equal(root[1], 200);
    assert.match(root[2], /^text\/html/);
    assert.equal(unknown[3], index[3], 'an unknown path does not give the page');
    assert.equal(root[3], index[3]);
    assert.equal(logo[2], 'image/png');
  });
});
