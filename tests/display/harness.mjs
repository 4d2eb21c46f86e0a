// End-to-end harness: a display of the test's own (Xvfb), WebKit's WebDriver driving the real program with
// its real page, and XTest input. One driver per test process; every child runs in its own process group so
// that a hung session can be torn down whole.
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, existsSync, writeFileSync, chmodSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { inflateSync } from 'node:zlib';

const execFileAsync = promisify(execFile);

export const KESTRAV_BIN = process.env.KESTRAV_BIN;
export const XTEST_INJECT = process.env.KESTRAV_XTEST_INJECT;
if (!KESTRAV_BIN || !XTEST_INJECT) {
  throw new Error('KESTRAV_BIN and KESTRAV_XTEST_INJECT must name the program and the injector');
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function killGroup(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

// A virtual display of this test's own; Xvfb picks a free display number and writes it to fd 3.
export async function startXvfb(extraArgs = []) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', ...extraArgs], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let text = '';
  const number = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
    child.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.on('exit', () => reject(new Error('Xvfb exited')));
  });
  return { display: `:${number}`, stop: () => killGroup(child) };
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

const shellQuote = (word) => `'${String(word).replaceAll("'", "'\\''")}'`;

// A wrapper that the driver starts instead of the program, so that the test sees the program's exit status
// and the moment it ended (the driver reaps the program itself). `launcher` runs the program (umockdev-run
// with its mocked devices, for one).
function writeWrapper(dir, launcher) {
  const wrapper = path.join(dir, 'kestrav-under-test.sh');
  writeFileSync(
    wrapper,
    '#!/bin/sh\n' +
      `${launcher.map(shellQuote).join(' ')} "${KESTRAV_BIN}" "$@"\n` +
      'status=$?\n' +
      `echo "$status $(date +%s%N)" > "${dir}/exit-status"\n` +
      'exit $status\n',
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

export class Session {
  constructor() {
    this.dir = mkdtempSync(path.join(tmpdir(), 'kestrav-e2e-'));
    this.stderr = '';
  }

  // Starts Xvfb and the driver and creates a session on the program (started with --automation and
  // `args`, by `launcher` when given, with `env` added), then waits for the page's ready marker. `timeoutMs`
  // bounds the whole start-up: session creation hangs when the program fails to enter automation. The
  // default backend is X11, which sees XTest input.
  async start({ timeoutMs = 60000, xvfbArgs = [], args = ['--capture', 'x11'], launcher = [], env = {} } = {}) {
    this.xvfb = await startXvfb(xvfbArgs);
    this.display = this.xvfb.display;
    this.port = await freePort();
    this.env = {
      ...process.env,
      DISPLAY: this.display,
      // NOTE: without it WebKit's DMA-BUF renderer paints nothing under Xvfb.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      XDG_DATA_HOME: path.join(this.dir, 'data'),
      XDG_CACHE_HOME: path.join(this.dir, 'cache'),
      ...env,
    };
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`], {
      env: this.env,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    this.driver.stdout.on('data', () => {});
    this.driver.stderr.on('data', (chunk) => {
      this.stderr += chunk.toString();
    });
    const deadline = Date.now() + timeoutMs;
    while (!(await portAccepts(this.port))) {
      if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    const wrapper = writeWrapper(this.dir, launcher);
    const created = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] } },
      },
    }, deadline - Date.now());
    this.id = created.sessionId;
    await this.waitFor(() => this.execute("return document.documentElement.dataset.ready === 'true';"), {
      timeoutMs: Math.max(1000, deadline - Date.now()),
      what: 'the page ready marker',
    });
  }

  async request(method, route, body, timeoutMs = 20000) {
    const response = await fetch(`http://127.0.0.1:${this.port}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${route}: ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  // Runs a script in the page; a returned Promise is awaited by the driver.
  execute(script, args = []) {
    return this.request('POST', `/session/${this.id}/execute/sync`, { script, args });
  }

  async text(id) {
    return this.execute('return document.getElementById(arguments[0]).textContent;', [id]);
  }

  // Calls the bridge from the page: {ok, value} or {ok: false, error}.
  invoke(command, args) {
    return this.execute(
      `return window.kestrav.invoke(arguments[0], arguments[1]).then(
         (value) => ({ok: true, value}), (error) => ({ok: false, error: String(error), type: typeof error}));`,
      [command, args],
    );
  }

  // NOTE: WebKit answers a screenshot after the page's next presentation update, and a page at rest
  // presents nothing: a one-pixel element in the bottom-right corner is repainted until the answer comes.
  async screenshot() {
    let done = false;
    const shot = this.request('GET', `/session/${this.id}/screenshot`).finally(() => {
      done = true;
    });
    for (let n = 0; !done && n < 100; n += 1) {
      await sleep(50);
      if (done) break;
      await this.execute(
        `let dot = document.getElementById('e2e-repaint');
         if (!dot) {
           dot = document.createElement('div');
           dot.id = 'e2e-repaint';
           // NOTE: one property at a time: under the page's policy (no inline style) WebKit ignores a
           // cssText assignment, and an unplaced dot repaints nothing.
           Object.assign(dot.style, { position: 'fixed', right: '0', bottom: '0', width: '1px', height: '1px', pointerEvents: 'none' });
           document.body.appendChild(dot);
         }
         dot.style.background = arguments[0] % 2 ? 'rgba(0,0,0,0.01)' : 'transparent';`,
        [n],
      );
    }
    return decodePng(Buffer.from(await shot, 'base64'));
  }

  async keyPress(key) {
    await this.request('POST', `/session/${this.id}/actions`, {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
    });
  }

  async inject(...args) {
    await execFileAsync(XTEST_INJECT, args.map(String), { env: this.env, timeout: 30000 });
  }

  injectInBackground(...args) {
    return execFileAsync(XTEST_INJECT, args.map(String), { env: this.env, timeout: 30000 });
  }

  async waitFor(predicate, { timeoutMs = 5000, intervalMs = 50, what = 'a condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await predicate();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
      await sleep(intervalMs);
    }
  }

  // The program's process id: the `kestrav` process below the driver (driver -> wrapper -> program).
  programPid() {
    const children = (pid) =>
      readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    const queue = [this.driver.pid];
    while (queue.length) {
      const pid = queue.shift();
      if (pid !== this.driver.pid && readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'kestrav') return pid;
      queue.push(...children(pid));
    }
    throw new Error('the program is not running');
  }

  exitStatus() {
    const file = path.join(this.dir, 'exit-status');
    if (!existsSync(file)) return null;
    const [status, nanos] = readFileSync(file, 'utf8').trim().split(' ');
    return { status: Number(status), endedAtMs: Number(BigInt(nanos) / 1000000n) };
  }

  async stop() {
    if (this.id) {
      try {
        await this.request('DELETE', `/session/${this.id}`, undefined, 3000);
      } catch {
        // the window may be gone already
      }
    }
    killGroup(this.driver);
    this.xvfb?.stop();
  }
}

// A PNG (8-bit RGB or RGBA, not interlaced) as {width, height, pixel(x, y) -> [r, g, b]}.
export function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      colorType = data[9];
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const channels = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!channels) throw new Error(`unsupported PNG colour type ${colorType}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let value;
      switch (filter) {
        case 0: value = line[x]; break;
        case 1: value = line[x] + a; break;
        case 2: value = line[x] + b; break;
        case 3: value = line[x] + ((a + b) >> 1); break;
        case 4: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          value = line[x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
          break;
        }
        default: throw new Error(`bad PNG filter ${filter}`);
      }
      out[y * stride + x] = value & 0xff;
    }
  }
  return {
    width,
    height,
    pixel(x, y) {
      const i = y * stride + x * channels;
      return [out[i], out[i + 1], out[i + 2]];
    },
  };
}

// Pixels of exactly #00ff00 within `radius` of (x, y).
export function greenNear(image, x, y, radius = 2) {
  for (let dy = -radius; dy <= radius; dy += 1) {
    for (let dx = -radius; dx <= radius; dx += 1) {
      const px = Math.round(x) + dx;
      const py = Math.round(y) + dy;
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      const [r, g, b] = image.pixel(px, py);
      if (r === 0 && g === 255 && b === 0) return true;
    }
  }
  return false;
}

export function countGreen(image) {
  let count = 0;
  for (let y = 0; y < image.height; y += 1) {
    for (let x = 0; x < image.width; x += 1) {
      const [r, g, b] = image.pixel(x, y);
      if (r === 0 && g === 255 && b === 0) count += 1;
    }
  }
  return count;
}
