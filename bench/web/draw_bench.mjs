// Script time of drawing one 1000-point snapshot in Debian's Chromium (headless), through the page's own
// trace renderer on a full-window canvas. Prints one line per case: median, 95th percentile and the mean over
// back-to-back blocks (the mean is not limited by performance.now()'s coarse resolution).
//
//   node bench/web/draw_bench.mjs [--runs 300]
import { startServer } from '../../tests/web/support/server.mjs';
import { launchBrowser, openPage } from '../../tests/web/support/browser.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 300;

const CASES = [
  // A 1000 Hz mouse moving briskly: ~4 px per report along a spiral, left button held.
  { name: 'spiral, ~4 px steps', step: 4, ratio: 1 },
  { name: 'spiral, ~4 px steps', step: 4, ratio: 2 },
  // A fast flick: ~25 px per report, so every segment fills many pixels.
  { name: 'flick, ~25 px steps', step: 25, ratio: 1 },
  { name: 'flick, ~25 px steps', step: 25, ratio: 2 },
];

function benchInPage({ step, ratio, runs }) {
  return (async () => {
    const { createTraceRenderer } = await import('/assets/trace-renderer.js');
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;z-index:9';
    document.body.append(canvas);
    const renderer = createTraceRenderer(canvas, {
      getRect: () => canvas.getBoundingClientRect(),
      getDevicePixelRatio: () => window.devicePixelRatio,
      getScreenOrigin: () => null,
      isAutoTrace: () => false,
    });
    renderer.resizeTraceCanvas();
    const width = innerWidth;
    const height = innerHeight;
    const points = [];
    let angle = 0;
    let radius = 20;
    let x = width / 2;
    let y = height / 2;
    for (let i = 0; i < 1000; i += 1) {
      // Walk a spiral with a fixed arc length per point, bouncing inside the canvas.
      angle += step / radius;
      radius = Math.min(Math.min(width, height) / 2 - 5, radius + step * 0.05);
      const nx = width / 2 + Math.cos(angle) * radius;
      const ny = height / 2 + Math.sin(angle) * radius;
      const buttons = { left: true, middle: false, right: false, x1: false, x2: false };
      points.push({
        dx: Math.round((nx - x) * ratio),
        dy: Math.round((ny - y) * ratio),
        screen_x: Math.round(nx * ratio),
        screen_y: Math.round(ny * ratio),
        buttons,
      });
      x = nx;
      y = ny;
    }
    const snapshot = {
      points, coordinate_space: 'physical', scale_factor: ratio, window_x: 0, window_y: 0,
    };
    const samples = [];
    for (let i = 0; i < 20; i += 1) renderer.drawTracePoints(snapshot); // warm-up
    // No clear between draws: erasing queues a canvas-wide operation that the next pixel write must carry
    // out first, which would charge a rare event to every draw. Drawing the same points again does the
    // same work (the pen joins the end back to the start).
    renderer.clearTrace();
    for (let i = 0; i < runs; i += 1) {
      // Let the compositor take the previous frame, as between real polls.
      if (i % 10 === 0) await new Promise((resolve) => requestAnimationFrame(resolve));
      const start = performance.now();
      renderer.drawTracePoints(snapshot);
      samples.push(performance.now() - start);
    }
    const blocks = [];
    for (let b = 0; b < 10; b += 1) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const start = performance.now();
      for (let i = 0; i < 20; i += 1) renderer.drawTracePoints(snapshot);
      blocks.push((performance.now() - start) / 20);
    }
    samples.sort((a, b) => a - b);
    blocks.sort((a, b) => a - b);
    canvas.remove();
    return {
      median: samples[Math.floor(samples.length / 2)],
      p95: samples[Math.floor(samples.length * 0.95)],
      blockMedian: blocks[Math.floor(blocks.length / 2)],
    };
  })();
}

const server = await startServer();
const browser = await launchBrowser();
try {
  console.log(`Chromium ${browser.version()}, ${RUNS} draws per case, 1000 points per draw`);
  console.log('| case | device pixel ratio | median | 95th percentile | mean, back-to-back |');
  console.log('|---|---|---|---|---|');
  for (const c of CASES) {
    const { page, context } = await openPage(browser, server.url, { deviceScaleFactor: c.ratio });
    const r = await page.evaluate(benchInPage, { step: c.step, ratio: c.ratio, runs: RUNS });
    console.log(
      `| ${c.name} | ${c.ratio} | ${r.median.toFixed(2)} ms | ${r.p95.toFixed(2)} ms | ${r.blockMedian.toFixed(2)} ms |`,
    );
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
