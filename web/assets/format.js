// How the page writes numbers: counts, coordinates, interval figures, rates. The same in both languages (words
// come from texts.js).

export const DASH = '\u2014';

export const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);

/** Counts and wheel values use the locale's digit grouping; rate, DPI and coordinates do not. */
export function formatCount(value) {
  return Number(value).toLocaleString();
}

export function formatPair(x, y) {
  return `[${x},${y}]`;
}

/** A percentile in µs, no unit: one decimal below 1000 µs, whole microseconds from there. */
export function formatMicros(us) {
  if (!isFiniteNumber(us) || us < 0) return DASH;
  const tenths = Math.round(us * 10) / 10;
  return tenths < 1000 ? tenths.toFixed(1) : String(Math.round(us));
}

/** A duration given in µs, with the unit that keeps it short: three significant digits in µs, ms or s. */
export function formatDuration(us) {
  if (!isFiniteNumber(us) || us < 0) return DASH;
  const units = [
    { scale: 1, unit: '\u00b5s' },
    { scale: 1e3, unit: 'ms' },
    { scale: 1e6, unit: 's' },
  ];
  for (const { scale, unit } of units) {
    const value = us / scale;
    // Chosen after rounding, so 999.96 µs reads "1.00 ms", not "1.00e+3 µs".
    if (Number(value.toPrecision(3)) < 1000 || unit === 's') {
      return `${value < 1000 ? value.toPrecision(3) : Math.round(value)} ${unit}`;
    }
  }
  return DASH;
}

/** A rate in whole Hz, no unit; 0 means "none" in the host's figures. */
export function formatHz(hz) {
  return isFiniteNumber(hz) && hz > 0 ? String(Math.round(hz)) : DASH;
}

export function formatModeSwitch(change) {
  return `${change.from} \u2192 ${change.to} Hz`;
}
