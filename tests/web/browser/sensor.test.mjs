// "sensor" snapshots in Chromium (relative counts, as a Wayland session sends them): the trace lands where the
// pointer came over the window, and a note says the trace is not placed from screen positions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot } from '../support/browser.mjs';

const open = usePageHost();

const LEFT = { left: true, middle: false, right: false, x1: false, x2: false };
const SCALE = 1.25; // physical pixels (counts) per page unit
const counts = (sx, sy) => ({ dx: 1, dy: 0, screen_x: sx, screen_y: sy, buttons: LEFT });
const sensor = (points) => snapshot({ coordinate_space: 'sensor', scale_factor: SCALE, active: true, points });

// Whether anything is painted in the (2r+1)-square of canvas pixels around each (x, y). The vector path's
// one-unit lines at pixel ratio 1 smear over two rows, so a line is looked for within one pixel of its place
// and its absence checked over a wider square.
async function paintedNear(page, list, r) {
  return page.evaluate(
    ([points, radius]) => {
      const ctx = document.getElementById('trace-canvas').getContext('2d');
      return points.map(([x, y]) => {
        const data = ctx.getImageData(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1).data;
        for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
        return false;
      });
    },
    [list, r],
  );
}

test('sensor trace: drawn from where the pointer came in, kept while it stays, a new line after it comes back', async () => {
  const { page, context, pageErrors } = await open({ language: 'en' });
  // The pointer comes in before any sensor position arrived: the first point pairs with (400, 300).
  await page.mouse.move(400, 300);
  await play(page, [sensor([counts(7000, -300), counts(7125, -300), counts(7125, -175)])]);
  // Moving inside keeps the anchor; the next counts continue the line.
  await page.mouse.move(600, 600);
  await play(page, [sensor([counts(7250, -175)])]);
  // Out and back in at (200, 600), now paired with the last counts received, (7250, -175).
  // Chromium sends the move past the viewport's edge as a mouseout with no related target, and no mousemove.
  await page.mouse.move(1400, 600);
  await page.mouse.move(200, 600);
  await play(page, [sensor([counts(7375, -175), counts(7500, -175)])]);

  const drawn = [
    { name: 'rightwards from the entry point', at: [450, 300] },
    { name: 'downwards, counts over the scale', at: [500, 350] },
    { name: 'continued after a move inside', at: [550, 400] },
    { name: 'from the second entry point', at: [350, 600] },
  ];
  const empty = [
    { name: 'not at the counts unscaled', at: [520, 350] },
    { name: 'not re-anchored at the move inside', at: [650, 600] },
    { name: 'no line joining the two anchors', at: [450, 500] },
    { name: 'the second entry pairs with the counts already received, not the next ones', at: [250, 600] },
  ];
  const near = await paintedNear(page, drawn.map((c) => c.at), 1);
  drawn.forEach((c, i) => assert.equal(near[i], true, c.name));
  const far = await paintedNear(page, empty.map((c) => c.at), 3);
  empty.forEach((c, i) => assert.equal(far[i], false, c.name));
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('sensor trace: with the pointer never seen, it starts at the centre of the canvas', async () => {
  const { page, context } = await open({});
  await play(page, [sensor([counts(-90, 12), counts(-40, 12)])]);
  // 1280 x 760: the centre is (640, 380); 50 counts are 40 page units.
  const got = await paintedNear(page, [[660, 380], [700, 380]], 1);
  assert.deepEqual(got, [true, false]);
  assert.deepEqual(await paintedNear(page, [[690, 380]], 3), [false]);
  await context.close();
});

test('the sensor note shows only while sensor snapshots arrive, in both languages', async () => {
  const texts = {
    en: 'Trace from sensor counts, not screen positions',
    zh: '轨迹取自传感器计数，非屏幕位置',
  };
  const shown = (page, want) =>
    page.waitForFunction((visible) => document.getElementById('sensor-note').checkVisibility() === visible, want);
  for (const language of ['en', 'zh']) {
    const { page, context } = await open({ language, base: snapshot({ active: true }) });
    await page.waitForFunction(() => document.getElementById('status-dot').classList.contains('live'));
    assert.equal(await page.locator('#sensor-note').isVisible(), false, `${language}: physical, no note`);

    await play(page, [sensor([counts(0, 0), counts(10, 0)])]);
    await shown(page, true);
    assert.equal(await page.textContent('#sensor-note'), texts[language], `${language}: note text`);
    // Inside the corner block, above the AUTO TRACE switch, not over it.
    const box = await page.evaluate(() => {
      const note = document.getElementById('sensor-note').getBoundingClientRect();
      const corner = document.querySelector('.corner-info').getBoundingClientRect();
      const toggle = document.querySelector('.auto-trace-toggle').getBoundingClientRect();
      return { inside: note.left >= corner.left && note.right <= corner.right, above: note.bottom <= toggle.top };
    });
    assert.deepEqual(box, { inside: true, above: true }, `${language}: note placement`);

    await page.click('#language-toggle');
    const other = language === 'en' ? 'zh' : 'en';
    assert.equal(await page.textContent('#sensor-note'), texts[other], `${language}: follows the language switch`);

    await play(page, [snapshot({ active: true, points: [] })]);
    await shown(page, false);
    await context.close();
  }
});
