// The trace's pixels in Chromium at device pixel ratios 1 and 2: colours, one device pixel wide, pen lifting,
// auto trace, clearing and resizing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot, point } from '../support/browser.mjs';

const open = usePageHost();

// Device pixels of the trace canvas as [r, g, b, a], read back from the page.
async function pixels(page, list) {
  return page.evaluate((points) => {
    const canvas = document.getElementById('trace-canvas');
    const ctx = canvas.getContext('2d');
    return points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]);
  }, list);
}

async function paintedCount(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('trace-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) count += 1;
    return count;
  });
}

const rgb = {
  left: [0, 255, 0, 255],
  middle: [0x57, 0xa9, 0xff, 255],
  right: [0xff, 0x72, 0x60, 255],
  x1: [0xff, 0xb1, 0x3b, 255],
  x2: [0xff, 0x8a, 0x3d, 255],
  none: [0, 0, 0, 0],
};

for (const ratio of [1, 2]) {
  test(`device pixel ratio ${ratio}: colours, one device pixel wide, pen lifted off the canvas`, async () => {
    const { page, context } = await open({ deviceScaleFactor: ratio });
    // A window at physical (100, 50): screen positions carry that offset and the scale.
    const at = { scale: ratio, wx: 100, wy: 50 };
    const p = (x, y, button) => point(x, y, button, at);
    const canvasSize = await page.evaluate(() => [document.getElementById('trace-canvas').width, document.getElementById('trace-canvas').height]);
    assert.deepEqual(canvasSize, [1280 * ratio, 760 * ratio]);

    await play(page, [
      snapshot({
        ...at,
        scale_factor: ratio,
        window_x: 100,
        window_y: 50,
        points: [
          p(200, 300, 'left'), p(400, 300, 'left'), // horizontal, left
          p(400, 400, 'middle'), // vertical, middle
          p(500, 400, 'right'), // horizontal, right
          p(500, 450, 'x1'),
          p(600, 450, 'x2'),
          p(700, 450, null), // no button: pen moves, nothing drawn
          p(800, 500, 'left'),
          p(1280 + 1, 500, 'left'), // off the canvas: pen lifted
          p(900, 600, 'left'), // first point after lifting: nothing drawn
          p(1000, 600, 'left'),
        ],
      }),
    ]);
    const d = (v) => v * ratio;
    const checks = [
      { name: 'left line', at: [d(300), d(300)], want: rgb.left },
      { name: 'left line is one device pixel high (above)', at: [d(300), d(300) - 1], want: rgb.none },
      { name: 'left line is one device pixel high (below)', at: [d(300), d(300) + 1], want: rgb.none },
      { name: 'middle line', at: [d(400), d(350)], want: rgb.middle },
      { name: 'middle line is one device pixel wide', at: [d(400) + 1, d(350)], want: rgb.none },
      { name: 'right line', at: [d(450), d(400)], want: rgb.right },
      { name: 'x1 line', at: [d(500), d(425)], want: rgb.x1 },
      { name: 'x2 line', at: [d(550), d(450)], want: rgb.x2 },
      { name: 'no button draws nothing', at: [d(650), d(450)], want: rgb.none },
      { name: 'segment from the unheld point is drawn', at: [d(750), d(475)], want: rgb.left },
      { name: 'no line towards the off-canvas point', at: [d(1000), d(500)], want: rgb.none },
      { name: 'no line from the last on-canvas point to the return', at: [d(850), d(550)], want: rgb.none },
      { name: 'line after the return', at: [d(950), d(600)], want: rgb.left },
    ];
    const got = await pixels(page, checks.map((c) => c.at));
    checks.forEach((c, i) => assert.deepEqual(got[i], c.want, c.name));
    // Exact pixel count: every drawn segment is an integer line, so nothing is smoothed.
    const segments = [
      [200, 300, 400, 300], [400, 300, 400, 400], [400, 400, 500, 400], [500, 400, 500, 450], [500, 450, 600, 450],
      [700, 450, 800, 500], [900, 600, 1000, 600],
    ];
    const expected = new Set();
    for (const [x0, y0, x1, y1] of segments) {
      const { pixelLine } = await import('../../../web/assets/trace-geometry.js');
      pixelLine(d(x0), d(y0), d(x1), d(y1), (x, y) => expected.add(`${x},${y}`));
    }
    assert.equal(await paintedCount(page), expected.size);
    await context.close();
  });
}

test('auto trace draws unheld movement in green; clearing and resizing erase the trace', async () => {
  const { page, context } = await open({});
  await play(page, [snapshot({ points: [point(100, 100, null), point(200, 100, null)] })]);
  assert.equal(await paintedCount(page), 0, 'auto trace off: nothing drawn');
  await page.check('#auto-trace');
  await play(page, [snapshot({ points: [point(300, 100, 'right'), point(400, 100, null)] })]);
  assert.deepEqual(await pixels(page, [[250, 100], [350, 100]]), [rgb.left, rgb.left], 'joins the last point, all green');

  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'clear_capture'));
  await page.waitForTimeout(100);
  assert.equal(await paintedCount(page), 0, 'Space cleared the trace');

  await play(page, [snapshot({ points: [point(500, 300, 'left'), point(600, 300, 'left')] })]);
  assert.ok((await paintedCount(page)) > 0);
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.waitForFunction(() => document.getElementById('trace-canvas').width === 1100);
  assert.equal(await paintedCount(page), 0, 'a resize erased the trace');
  await play(page, [snapshot({ points: [point(700, 300, 'left')] })]);
  assert.equal(await paintedCount(page), 0, 'the next point after a resize starts a new line');
  await context.close();
});

test('vector path strokes one-device-pixel lines that join across colours', async () => {
  const { page, context } = await open({ deviceScaleFactor: 2 });
  // A mouse move gives the page its viewport origin on the screen (window.screenX/Y would include the frame).
  await page.evaluate(() => window.addEventListener('mousemove', (e) => { window.__origin = [e.screenX - e.clientX, e.screenY - e.clientY]; }));
  await page.mouse.move(10, 10);
  const origin = await page.evaluate(() => window.__origin);
  const q = (x, y, button) => ({ ...point(x, y, button), screen_x: x + origin[0], screen_y: y + origin[1] });
  await play(page, [snapshot({ coordinate_space: 'quartz', points: [q(100.25, 100.25, 'left'), q(200.25, 100.25, 'left'), q(200.25, 200.25, 'right')] })]);
  const got = await pixels(page, [[300, 200], [300, 199], [300, 202], [400, 300]]);
  assert.equal(got[0][1], 255, 'green line on device row 200');
  assert.deepEqual(got[1], rgb.none, 'nothing on the device row above');
  assert.deepEqual(got[2], rgb.none, 'nothing two device pixels away');
  assert.ok(got[3][0] === 0xff && got[3][3] > 0, 'right-button colour after the corner');
  await context.close();
});

// The canvas's box can change with no window resize: in WebKit on a loaded machine the style sheet arrived
// after start-up and stretched the canvas from its intrinsic 300 x 150 over the window, leaving a 300 x 150
// backing store that lost the whole trace. (Chromium runs the module only after the sheet, so the box is
// changed here directly.)
test('a canvas box that changes without a window resize is sized again, and the trace lands on it', async () => {
  const { page, context } = await open();
  await page.evaluate(() => {
    document.getElementById('trace-canvas').style.width = '640px';
  });
  await page.waitForFunction(() => document.getElementById('trace-canvas').width === 640);
  await play(page, [snapshot({ points: [point(200, 300, 'left'), point(400, 300, 'left')] })]);
  assert.deepEqual(await pixels(page, [[300, 300], [399, 300]]), [rgb.left, rgb.left]);
  await context.close();
});
