// The soak: the release program under Xvfb for MINUTES with XTest input throughout (1000 relative moves a
// second, back and forth, plus clicks of the five buttons and wheel notches every second), then checks
// what a user would: every injected move, click and notch counted exactly once by the page (the points it
// received, from window.kestravReceived; the counters through the bridge), resident memory grown by less than 5 MB after the first minute, nothing on standard error
// but the expected lines, and a clean shutdown. Prints the figures as JSON on the last line; exit 1 when a
// check fails.
//
// usage: KESTRAV_BIN=... KESTRAV_XTEST_INJECT=... node bench/soak/soak.mjs MINUTES
import { readFileSync } from 'node:fs';

import { Session, sleep } from '../../tests/display/harness.mjs';

const minutes = Number(process.argv[2] ?? 10);
const seconds = Math.round(minutes * 60);
const expectedStderr = [/^\[HID DPI\] monitor (started|stopped)/, /^$/];

function rssKb(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]);
}

const session = new Session();
const failures = [];
const figures = { minutes, moves: 0, clicks: 0, notches: 0 };
try {
  await session.start();
  const { value: start } = await session.invoke('get_capture_snapshot', {});
  // Inside the window, away from its edges and readouts.
  await session.inject('move', start.window_x + 400, start.window_y + 300);
  await sleep(500);
  const received = () => session.execute('return { points: window.kestravReceived.points, snapshots: window.kestravReceived.snapshots };');
  const before = await received();
  const pid = session.programPid();

  // One second at a time: 500 moves right and 500 back, a click of each button but the wheel ones, one
  // notch up, one down, one left, one right.
  const second = ['motion', 1000, 0.5, 1, 0, 'motion', 1000, 0.5, -1, 0];
  const clicks = ['click', 1, 'click', 2, 'click', 3, 'click', 8, 'click', 9];
  const notches = ['click', 4, 'click', 5, 'click', 6, 'click', 7];
  let rssAfterMinute = null;
  let rssPeak = 0;
  for (let s = 0; s < seconds; s += 1) {
    await session.inject(...second, ...clicks, ...notches);
    figures.moves += 1000;
    figures.clicks += 5;
    figures.notches += 4;
    const rss = rssKb(pid);
    rssPeak = Math.max(rssPeak, rss);
    if (s === 59 || (seconds < 60 && s === 0)) rssAfterMinute = rss;
  }
  await sleep(1000);  // the last snapshots
  const after = await received();
  // The counters are the store's own, cumulative: one call through the bridge reads them (the points it
  // takes are none by now: the page has taken them all).
  const { value: last } = await session.invoke('get_capture_snapshot', {});
  const m = last.metrics;
  const tally = { points: after.points - before.points + last.points.length, snapshots: after.snapshots - before.snapshots };
  figures.points = tally.points;
  figures.snapshots = tally.snapshots;
  figures.rss_after_first_minute_kb = rssAfterMinute;
  figures.rss_end_kb = rssKb(pid);
  figures.rss_peak_kb = rssPeak;
  figures.rss_growth_kb = figures.rss_end_kb - rssAfterMinute;

  const perButton = figures.clicks / 5;
  const counts = m.button_counts;
  for (const [name, down, up] of [['left', counts.left_down, counts.left_up], ['middle', counts.middle_down, counts.middle_up],
    ['right', counts.right_down, counts.right_up], ['x1', counts.x1_down, counts.x1_up], ['x2', counts.x2_down, counts.x2_up]]) {
    if (down !== perButton || up !== perButton) failures.push(`${name}: ${down}/${up}, injected ${perButton}`);
  }
  const perWheel = figures.notches / 4;
  if (m.wheel_up_count !== perWheel || m.wheel_down_count !== perWheel) failures.push(`wheel ${m.wheel_up_count}/${m.wheel_down_count}, injected ${perWheel} each`);
  if (m.side_wheel_left_count !== perWheel || m.side_wheel_right_count !== perWheel) failures.push(`side wheel ${m.side_wheel_left_count}/${m.side_wheel_right_count}, injected ${perWheel} each`);
  // Each move is one point; each click of buttons 1, 2, 3, 8 and 9 adds one point on press and one on
  // release (a click without motion is a point with the new state).
  const expectedPoints = figures.moves + 2 * figures.clicks;
  if (tally.points !== expectedPoints) failures.push(`points ${tally.points}, expected ${expectedPoints}`);
  if (figures.rss_growth_kb >= 5 * 1024) failures.push(`resident memory grew by ${figures.rss_growth_kb} kB after the first minute`);
  // The user's close button: the window closes, the program shuts down in order and exits.
  await session.request('DELETE', `/session/${session.id}/window`).catch(() => {});
  await session.waitFor(() => session.exitStatus(), { timeoutMs: 5000, what: 'the program to end' }).catch(() => {});
} catch (error) {
  failures.push(String(error?.stack ?? error));
} finally {
  session.id = undefined;
  await session.stop();
}
const exit = session.exitStatus();
figures.exit_status = exit ? exit.status : null;
if (!exit || exit.status !== 0) failures.push(`exit status ${exit ? exit.status : 'unknown'}`);
const stray = session.stderr.split('\n').filter((line) => !expectedStderr.some((re) => re.test(line)));
figures.stray_stderr_lines = stray.length;
if (stray.length) failures.push(`unexpected standard error: ${stray.slice(0, 5).join(' | ')}`);
figures.failures = failures;
console.log(JSON.stringify(figures));
process.exit(failures.length ? 1 : 0);
