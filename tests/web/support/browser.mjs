// Debian's Chromium through playwright-core (never a downloaded browser), with the page served locally and a
// stand-in for the shell's window.kestrav.invoke that plays scripted snapshots.
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

export const CHROMIUM = process.env.KESTRAV_CHROMIUM ?? '/usr/bin/chromium';

// The machine has no outside network; these keep Chromium from trying and from waiting on it.
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * One browser per test file. playwright-core starts it on a fresh temporary profile (its own --user-data-dir)
 * and removes that again on close; each test opens its own context, so storage never leaks between tests.
 */
export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}

/** An idle snapshot in the host's wire form; `overrides` replace top-level fields, `metrics` is merged. */
export function snapshot(overrides = {}) {
  const { metrics = {}, ...rest } = overrides;
  const none = { left: false, middle: false, right: false, x1: false, x2: false };
  return {
    points: [],
    polling_rate: 0,
    observed_rate: 0,
    stability: 0,
    active: false,
    window_x: 0,
    window_y: 0,
    scale_factor: 1,
    metrics: {
      buttons: { ...none },
      button_counts: {
        left_down: 0, left_up: 0, middle_down: 0, middle_up: 0, right_down: 0,
        right_up: 0, x1_down: 0, x1_up: 0, x2_down: 0, x2_up: 0,
      },
      position: [0, 0],
      max_x: 0,
      max_y: 0,
      wheel_delta: 0,
      wheel_up_count: 0,
      wheel_down_count: 0,
      side_wheel_delta: 0,
      side_wheel_left_count: 0,
      side_wheel_right_count: 0,
      ...metrics,
    },
    clear_signal: 0,
    dpi: null,
    dpi_connected: false,
    capture_permission: 'granted',
    coordinate_space: 'physical',
    ...rest,
  };
}

/** A point at page position (x, y) for a window at (wx, wy) with `scale` physical pixels per page unit. */
export function point(x, y, button, { scale = 1, wx = 0, wy = 0, dx = 1, dy = 0 } = {}) {
  const buttons = { left: false, middle: false, right: false, x1: false, x2: false };
  if (button) buttons[button] = true;
  return { dx, dy, screen_x: Math.round(wx + x * scale), screen_y: Math.round(wy + y * scale), buttons };
}

// Installed before the page script runs, in place of the shell's bridge. Every call is recorded (also in
// sessionStorage, so calls made while unloading survive a reload). Snapshots queued in `queue` are answered
// one per request; with the queue empty the last one is answered again without points, as the host would.
// A command named in `reject` is refused that many times; one named in `hold` never answers.
// get_timing_stats answers `stats` and get_input_faults `faults`; while one is null its command is refused, as
// a host without it does. get_plot answers `plot` likewise. save_plot answers a new ticket, and get_save_result
// the first of `saveResults` (the last one stays), as a save dialog that is answered after a few polls would.
function installStandIn({ base, rejections, stats, faults, plot, saveResults }) {
  const host = {
    calls: [],
    queue: [],
    base,
    stats,
    faults,
    plot,
    saveResults: [...saveResults],
    tickets: 0,
    reject: { ...rejections },
    hold: {},
    errorText: 'failed to read window position: stand-in failure',
  };
  window.__standIn = host;
  window.kestrav = {
    invoke(command, args) {
      host.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? null)) });
      try {
        const log = JSON.parse(sessionStorage.getItem('standInCalls') ?? '[]');
        log.push(`${command} ${JSON.stringify(args)}`);
        sessionStorage.setItem('standInCalls', JSON.stringify(log));
      } catch {
        // sessionStorage is only a convenience of the stand-in.
      }
      if (host.reject[command] > 0) {
        host.reject[command] -= 1;
        return Promise.reject(host.errorText);
      }
      if (host.hold[command]) return new Promise(() => {});
      if (command === 'get_capture_snapshot') {
        const next = host.queue.length > 0 ? host.queue.shift() : { ...host.base, points: [] };
        host.base = { ...next, points: [] };
        return Promise.resolve(structuredClone(next));
      }
      if (command === 'get_timing_stats') {
        if (host.stats === null) return Promise.reject(`unknown command: ${command}`);
        return Promise.resolve(structuredClone(host.stats));
      }
      if (command === 'get_input_faults') {
        if (host.faults === null) return Promise.reject(`unknown command: ${command}`);
        return Promise.resolve(structuredClone(host.faults));
      }
      if (command === 'get_plot') {
        if (host.plot === null) return Promise.reject(`unknown command: ${command}`);
        return Promise.resolve(structuredClone(host.plot));
      }
      if (command === 'save_plot') {
        host.tickets += 1;
        return Promise.resolve({ ticket: host.tickets });
      }
      if (command === 'get_save_result') {
        const result = host.saveResults.length > 1 ? host.saveResults.shift() : host.saveResults[0];
        return Promise.resolve(structuredClone(result ?? { state: 'pending', path: null, error: null }));
      }
      return Promise.resolve(null);
    },
  };
}

/**
 * A get_timing_stats answer in the host's live form: 5 s of a 1000 Hz mouse whose times are delivery times.
 * `overrides` replace top-level fields; `counts` (bin -> count) fills the 40-bin histogram.
 */
export function timingStats(overrides = {}, counts = { 19: 2300, 20: 2400, 21: 180, 18: 90, 26: 3 }) {
  const histogram = new Array(40).fill(0);
  for (const [bin, count] of Object.entries(counts)) histogram[Number(bin)] = count;
  return {
    reports: 4974,
    span_us: 4998125.5,
    rate_hz: 995.0,
    nearest_rate: 1000,
    interval_us: { p1: 612.4, p50: 1000.2, p99: 1391.8, p999: 2873.5, max: 4126 },
    one_percent_low_hz: 718.5,
    gaps: 1,
    mode_switches: [],
    verdict: 'delivery_time',
    histogram: { min_us: 10, bins_per_decade: 10, counts: histogram },
    time_source: 'delivery',
    dropped: 0,
    window_s: 5,
    ...overrides,
  };
}

/**
 * A get_input_faults answer in the host's form: every button and wheel idle, `buttons` and `wheel` merged in
 * per button or wheel, `rest` at the top.
 */
export function inputFaults({ buttons = {}, wheel = {}, ...rest } = {}) {
  const idleButton = () => ({
    presses: 0, releases: 0, press_bounce: 0, release_bounce: 0, spurious_release: 0, suspect: 0,
    chatter_per_100_presses: null, shortest_gap_us: null, chatter: 0, longest_chatter_span_us: null,
    gap_histogram: new Array(37).fill(0), gaps_over: 0,
  });
  const idleWheel = () => ({
    events: 0, strokes: 0, reverse_blips: 0, leading_blips: 0, mismatched_strokes: null,
    positive: { events: 0, notches: 0, units: 0 }, negative: { events: 0, notches: 0, units: 0 },
  });
  const names = ['left', 'right', 'middle', 'x1', 'x2'];
  return {
    buttons: Object.fromEntries(names.map((n) => [n, { ...idleButton(), ...buttons[n] }])),
    wheel: { vertical: { ...idleWheel(), ...wheel.vertical }, horizontal: { ...idleWheel(), ...wheel.horizontal } },
    recent: [],
    pairs: 0,
    longest_chatter_span_us: null,
    source: 'kernel',
    gap_bin_edges_us: [],
    ...rest,
  };
}

/**
 * A get_plot answer: a plain SVG of the asked size (a frame, a title and a zigzag, enough to look at), `reports`
 * and `lost` as given; `overrides` replace top-level fields (refusal: {code, text} with svg null).
 */
export function plotReply({ width = 960, height = 540, reports = 9876, lost = 0, ...overrides } = {}) {
  const step = width / 40;
  const points = Array.from({ length: 41 }, (_, i) => `${(i * step).toFixed(1)},${i % 2 ? height * 0.3 : height * 0.7}`);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
    `<rect width="${width}" height="${height}" fill="#f4f6f5"/>` +
    `<polyline fill="none" stroke="#1b6e3f" stroke-width="2" points="${points.join(' ')}"/>` +
    `<text x="12" y="24" font-family="sans-serif" font-size="16" fill="#222">stand-in plot ${width} x ${height} &amp; &lt;100%&gt; #1</text>` +
    '</svg>';
  return { svg, refusal: null, reports, lost, ...overrides };
}

/**
 * Opens the page in a new context. Options: viewport, deviceScaleFactor, language ("en", "zh" or undefined for
 * none stored), base (the idle snapshot), rejections ({command: count}), stats (the get_timing_stats answer;
 * null refuses the command), faults (the get_input_faults answer; likewise), plot (the get_plot answer;
 * likewise), saveResults (get_save_result's answers in turn).
 */
export async function openPage(browser, baseUrl, options = {}) {
  const {
    viewport = { width: 1280, height: 760 },
    deviceScaleFactor = 1,
    language,
    base = snapshot(),
    rejections = {},
    stats = null,
    faults = null,
    plot = null,
    saveResults = [],
    waitReady = true,
    initScripts = [], // run in the page before anything else, e.g. to take storage away
  } = options;
  const context = await browser.newContext({ viewport, deviceScaleFactor, locale: 'en-US' });
  for (const script of initScripts) await context.addInitScript(script);
  if (language !== undefined) {
    await context.addInitScript((value) => {
      if (!sessionStorage.getItem('languageSeeded')) {
        localStorage.setItem('kestrav-language', value);
        sessionStorage.setItem('languageSeeded', '1');
      }
    }, language);
  }
  await context.addInitScript(installStandIn, { base, rejections, stats, faults, plot, saveResults });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(`${baseUrl}/index.html`);
  if (waitReady) await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return { context, page, consoleErrors, pageErrors };
}

/** Queues snapshots and waits until the page has asked for all of them and for one more after them. */
export async function play(page, snapshots) {
  await page.evaluate((list) => {
    window.__standIn.queue.push(...list);
    window.__standIn.callsAtPlay = window.__standIn.calls.length;
  }, snapshots);
  await page.waitForFunction(
    (count) =>
      window.__standIn.queue.length === 0 &&
      window.__standIn.calls.slice(window.__standIn.callsAtPlay).filter((c) => c.command === 'get_capture_snapshot')
        .length > count,
    snapshots.length,
  );
}

/** The calls the stand-in recorded, by command name. */
export async function calls(page, command) {
  return page.evaluate((name) => window.__standIn.calls.filter((c) => c.command === name), command);
}

export async function text(page, selector) {
  return page.locator(selector).textContent();
}

// One local server and one browser for a test file, started before its tests and stopped after them.
// Returns open(options): a fresh page on the served page, as openPage gives it.
export function usePageHost() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (options = {}) => openPage(browser, server.url, options);
}
