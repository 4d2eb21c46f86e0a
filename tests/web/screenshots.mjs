// Screenshots of the page as a user sees it, for a look by eye (not a test): a drawn trace and busy readouts
// at 1280 x 760 in both languages, the narrow layout at 900 x 600, the same trace from sensor counts (as a
// Wayland session sends them) with its note, the timing statistics panel open over the trace, and the plot
// view with a stand-in plot (drawn here, not by the renderer) at the size the page asked for.
//
//   node tests/web/screenshots.mjs <output directory>      (keep the output out of the repository)
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { startServer } from './support/server.mjs';
import { launchBrowser, openPage, play, snapshot, point, timingStats, plotReply } from './support/browser.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node tests/web/screenshots.mjs <output directory>');
  process.exit(2);
}
await mkdir(out, { recursive: true });

function scene(width, height) {
  const points = [];
  const buttons = ['left', 'left', 'right', 'middle', 'x1', 'x2', null, 'left'];
  for (let i = 0; i <= 800; i += 1) {
    const t = i / 800;
    const x = width * (0.2 + 0.6 * t);
    const y = height * (0.5 + 0.22 * Math.sin(t * Math.PI * 4)) + 20 * Math.sin(t * 60);
    points.push(point(x, y, buttons[Math.floor(t * (buttons.length - 0.001))]));
  }
  return snapshot({
    points,
    observed_rate: 1000,
    polling_rate: 1000,
    stability: 99.8,
    active: true,
    dpi: 1600,
    dpi_connected: true,
    metrics: {
      buttons: { left: true, middle: false, right: false, x1: false, x2: false },
      button_counts: {
        left_down: 42, left_up: 41, middle_down: 3, middle_up: 3, right_down: 7,
        right_up: 7, x1_down: 1, x1_up: 1, x2_down: 0, x2_up: 0,
      },
      position: [812, 440],
      max_x: 1910,
      max_y: 1062,
      wheel_delta: -37,
      wheel_up_count: 12,
      wheel_down_count: 49,
      side_wheel_delta: 4,
      side_wheel_left_count: 2,
      side_wheel_right_count: 6,
    },
  });
}

// Opens the plot view and answers its request with a stand-in plot of the size asked (`fields` go into the
// reply), so the picture shows the image as it fills the view.
async function openPlot(page, fields) {
  await page.keyboard.press('p');
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'get_plot'));
  const { width, height } = await page.evaluate(() => window.__standIn.calls.filter((c) => c.command === 'get_plot').at(-1).args);
  await page.evaluate((reply) => (window.__standIn.plot = reply), plotReply({ width, height, ...fields }));
  await page.waitForTimeout(1100); // the next request or two
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const shots = [
    { file: 'wide-en.png', viewport: { width: 1280, height: 760 }, language: 'en' },
    { file: 'wide-zh.png', viewport: { width: 1280, height: 760 }, language: 'zh' },
    { file: 'narrow-en.png', viewport: { width: 900, height: 600 }, language: 'en' },
    { file: 'narrow-zh-help.png', viewport: { width: 900, height: 600 }, language: 'zh', hoverHelp: true },
    { file: 'wide-en-sensor.png', viewport: { width: 1280, height: 760 }, language: 'en', sensor: true },
    { file: 'narrow-zh-sensor.png', viewport: { width: 900, height: 600 }, language: 'zh', sensor: true },
    { file: 'wide-en-stats.png', viewport: { width: 1280, height: 760 }, language: 'en', stats: timingStats() },
    {
      file: 'narrow-zh-stats.png',
      viewport: { width: 900, height: 600 },
      language: 'zh',
      stats: timingStats(
        { verdict: 'ok', time_source: 'device', mode_switches: [{ t_us: 2100000, from: 1000, to: 8000 }] },
        { 10: 2600, 11: 2900, 9: 310, 12: 150, 20: 900, 19: 700, 34: 1 },
      ),
    },
    { file: 'wide-zh-stats-unavailable.png', viewport: { width: 1920, height: 1080 }, language: 'zh', stats: null, openStats: true },
    { file: 'wide-en-plot.png', viewport: { width: 1920, height: 1080 }, language: 'en', plot: { reports: 9876, lost: 0 } },
    { file: 'narrow-zh-plot.png', viewport: { width: 900, height: 600 }, language: 'zh', plot: { reports: 480000, lost: 52000 } },
    { file: 'narrow-en-plot-refused.png', viewport: { width: 900, height: 600 }, language: 'en', plot: { svg: null, refusal: { code: 'no_cpi', text: '' } } },
  ];
  for (const shot of shots) {
    const { page, context } = await openPage(browser, server.url, {
      viewport: shot.viewport,
      language: shot.language,
      stats: shot.stats ?? null,
      plot: shot.plot ? plotReply() : null,
    });
    const drawn = scene(shot.viewport.width, shot.viewport.height);
    if (shot.sensor) {
      // Counts far from the page's coordinates: only the pointer's entry at the first point places the trace,
      // so the picture matches the screen-position one.
      const [first] = drawn.points;
      await page.mouse.move(first.screen_x, first.screen_y);
      drawn.coordinate_space = 'sensor';
      for (const p of drawn.points) {
        p.screen_x += 50000;
        p.screen_y -= 30000;
      }
    }
    await play(page, [drawn]);
    if (shot.hoverHelp) await page.hover('#clear-help-button');
    if (shot.stats || shot.openStats) await page.keyboard.press('t');
    if (shot.plot) await openPlot(page, shot.plot);
    await page.waitForTimeout(400); // transitions settle
    await page.screenshot({ path: path.join(out, shot.file) });
    await context.close();
    console.log(path.join(out, shot.file));
  }
} finally {
  await browser.close();
  await server.close();
}
