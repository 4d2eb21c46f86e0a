// A fake clock with timers for the page's paced modules under node: setTimer/clearTimer/now to inject, and
// advance(ms), which runs every timer due in time order and lets promises settle after each.
export const flush = () => new Promise((resolve) => setImmediate(resolve));

export function fakeClock() {
  const clock = { now: 0, timers: [], nextId: 1 };
  function setTimer(callback, ms) {
    const id = clock.nextId;
    clock.nextId += 1;
    clock.timers.push({ id, at: clock.now + ms, callback });
    return id;
  }
  function clearTimer(id) {
    clock.timers = clock.timers.filter((t) => t.id !== id);
  }
  async function advance(ms) {
    const end = clock.now + ms;
    await flush();
    for (;;) {
      clock.timers.sort((a, b) => a.at - b.at || a.id - b.id);
      const next = clock.timers[0];
      if (!next || next.at > end) break;
      clock.timers.shift();
      clock.now = next.at;
      next.callback();
      await flush();
    }
    clock.now = end;
  }
  return { clock, now: () => clock.now, setTimer, clearTimer, advance };
}
