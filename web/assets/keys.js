// The page's keys, read by their place on the keyboard (event.code), so they work under any layout and with an
// input method on: Space clears the trace (on release), T opens and closes the timing statistics, P the plots.

export const STATS_TOGGLE_CODE = 'KeyT';
export const PLOT_TOGGLE_CODE = 'KeyP';

/** The Space press is accepted when it is not a repeat and no Alt, Control or Meta is held (Shift is fine). */
export function acceptsSpaceDown(event) {
  return event.code === 'Space' && !event.repeat && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/**
 * Space key rules over a small state object {spaceArmed}. Returns what the caller must do:
 * 'arm' (suppress the default), 'clear' (start a clear and suppress the default) or null.
 */
export function spaceKeyDown(event, state) {
  if (!acceptsSpaceDown(event)) return null;
  state.spaceArmed = true;
  return 'arm';
}

export function spaceKeyUp(event, state) {
  if (event.code !== 'Space' || !state.spaceArmed) return null;
  state.spaceArmed = false;
  return 'clear';
}

/** True for an element that takes typed text, where a letter key must type rather than act. */
export function isTypingTarget(target) {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const nonText = ['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'];
  return !nonText.includes(String(target.type ?? 'text').toLowerCase());
}

// A letter key that opens and closes a view: not a repeat, no Alt, Control or Meta (Shift is fine), and not
// while typing.
function letterToggles(event, code) {
  return (
    event.code === code &&
    !event.repeat &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    !isTypingTarget(event.target)
  );
}

/** The T key opens and closes the statistics panel. */
export function statsKeyToggles(event) {
  return letterToggles(event, STATS_TOGGLE_CODE);
}

/** The P key opens and closes the plot view. */
export function plotKeyToggles(event) {
  return letterToggles(event, PLOT_TOGGLE_CODE);
}
