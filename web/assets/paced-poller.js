// Requests for a view that is open now and then (the statistics panel, the CPI view), paced by timers:
// everything it touches is injected, so it runs under node.

/**
 * `deps`: request() -> a Promise of the answer, or null to ask nothing this turn; intervalMs; render(answer);
 * onError(error); now() in ms; setTimer(callback, ms) -> handle; clearTimer(handle). While open it asks at
 * most once per intervalMs (counted from the start of the last turn, across closing and opening again) and
 * never with a request outstanding; while closed it asks nothing, and an answer that arrives after closing is
 * dropped. A request that throws instead of rejecting is a failure like any other.
 */
export function createPacedPoller(deps) {
  const state = { open: false, inFlight: false, lastRequestAt: -Infinity, timer: null };

  function schedule() {
    if (!state.open || state.inFlight || state.timer !== null) return;
    const delay = Math.max(0, state.lastRequestAt + deps.intervalMs - deps.now());
    state.timer = deps.setTimer(turn, delay);
  }

  async function turn() {
    state.timer = null;
    if (!state.open) return;
    state.lastRequestAt = deps.now();
    state.inFlight = true;
    try {
      const pending = deps.request();
      if (pending !== null) {
        const answer = await pending;
        if (state.open) deps.render(answer);
      }
    } catch (error) {
      if (state.open) deps.onError(error);
    } finally {
      state.inFlight = false;
      schedule();
    }
  }

  return {
    state,
    open() {
      state.open = true;
      schedule();
    },
    close() {
      state.open = false;
      if (state.timer !== null) deps.clearTimer(state.timer);
      state.timer = null;
    },
  };
}

/** The clock and timers of a window, as createPacedPoller and the other paced parts take them. */
export function windowTimers(win) {
  return {
    now: () => win.performance.now(),
    setTimer: (callback, ms) => win.setTimeout(callback, ms),
    clearTimer: (handle) => win.clearTimeout(handle),
  };
}
