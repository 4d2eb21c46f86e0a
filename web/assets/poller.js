// The poll loop against the host: one get_capture_snapshot chain paced by animation frames, and the guard that
// keeps at most one clear_capture outstanding. Everything it touches is injected, so it runs under node.

export const FRAME_INTERVAL_MS = 1000 / 60;
export const METRICS_INTERVAL_MS = 100;

/**
 * The poll chain and the clear guard. `deps`: invoke(command, args) -> Promise; renderMetrics(snapshot);
 * drawTracePoints(snapshot); clearTrace(); requestFrame(callback); onPollError(error). Frame timestamps are
 * the clock: pollFrame(now) is called with the animation frame's timestamp in milliseconds.
 */
export function createPoller(deps) {
  const state = {
    lastFrameTime: 0,
    lastMetricsTime: 0,
    pollInFlight: false,
    lastClearSignal: 0,
    clearInFlight: false,
    // What the page has received since load, for soak and end-to-end checks (window.kestravReceived).
    snapshotsReceived: 0,
    pointsReceived: 0,
  };

  // At most one clear_capture is outstanding; a clear asked for meanwhile is dropped, not queued.
  async function requestClear() {
    if (state.clearInFlight) return;
    state.clearInFlight = true;
    try {
      await deps.invoke('clear_capture', {});
      deps.clearTrace();
    } finally {
      state.clearInFlight = false;
    }
  }

  async function pollFrame(now) {
    if (now - state.lastFrameTime < FRAME_INTERVAL_MS) {
      deps.requestFrame(pollFrame);
      return;
    }
    state.lastFrameTime = now;
    if (!state.pollInFlight) {
      state.pollInFlight = true;
      try {
        const snapshot = await deps.invoke('get_capture_snapshot', {});
        state.snapshotsReceived += 1;
        state.pointsReceived += Array.isArray(snapshot.points) ? snapshot.points.length : 0;
        if (now - state.lastMetricsTime >= METRICS_INTERVAL_MS) {
          deps.renderMetrics(snapshot);
          state.lastMetricsTime = now;
        }
        if (snapshot.clear_signal !== state.lastClearSignal) {
          state.lastClearSignal = snapshot.clear_signal;
          await requestClear();
        }
        // Drawn after the clear: the points gathered before it start the new trace.
        deps.drawTracePoints(snapshot);
      } catch (error) {
        deps.onPollError(error);
      } finally {
        state.pollInFlight = false;
      }
    }
    deps.requestFrame(pollFrame);
  }

  return { state, pollFrame, requestClear };
}
