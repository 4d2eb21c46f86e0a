// The histogram of report intervals on its canvas: where the bars and ticks go (pure), and their drawing.
import { isFiniteNumber as finite } from './format.js';

// The histogram's drawing: bars in the page's green; the standard report intervals (8000 Hz to 125 Hz) as
// ticks, the three a mouse is usually set to labelled.
export const HISTOGRAM_BAR_COLOR = '#42f58d';
export const HISTOGRAM_MARK_COLOR = 'rgba(245, 185, 66, 0.75)';
export const HISTOGRAM_MIN_BAR_PX = 2; // a bin with any count stays visible beside a tall one
export const HISTOGRAM_MARGIN = { left: 6, right: 6, top: 6, bottom: 16 };
export const HISTOGRAM_TICKS = [
  { us: 125, label: '125 \u00b5s' },
  { us: 250, label: null },
  { us: 500, label: null },
  { us: 1000, label: '1 ms' },
  { us: 2000, label: null },
  { us: 4000, label: null },
  { us: 8000, label: '8 ms' },
];

/**
 * Where the histogram's bars and ticks go on a canvas of `width` x `height` page units. `histogram` is the
 * answer's {min_us, bins_per_decade, counts}: bin k covers [min_us x 10^(k / bins_per_decade), the next
 * bin's start), so the time axis is logarithmic and every bin equally wide. Bars are whole pixels with a
 * pixel between them (when a bin is at least 3 px wide), heights linear in the count up to the tallest bin,
 * and never under HISTOGRAM_MIN_BAR_PX for a bin with any count. Ticks are at x + 0.5 for a sharp 1 px line.
 */
export function histogramGeometry(histogram, width, height, tickList = HISTOGRAM_TICKS) {
  const plot = {
    left: HISTOGRAM_MARGIN.left,
    top: HISTOGRAM_MARGIN.top,
    width: Math.max(0, Math.floor(width) - HISTOGRAM_MARGIN.left - HISTOGRAM_MARGIN.right),
    height: Math.max(0, Math.floor(height) - HISTOGRAM_MARGIN.top - HISTOGRAM_MARGIN.bottom),
  };
  const counts = Array.isArray(histogram?.counts) ? histogram.counts.map((c) => (finite(c) && c > 0 ? c : 0)) : [];
  const minUs = finite(histogram?.min_us) && histogram.min_us > 0 ? histogram.min_us : 10;
  const perDecade = finite(histogram?.bins_per_decade) && histogram.bins_per_decade > 0 ? histogram.bins_per_decade : 10;
  // Without counts (no answer yet, or an error) the axis is still drawn, over the host's usual 40 bins.
  const bins = counts.length || 40;
  const tallest = Math.max(0, ...counts);
  const bars = [];
  const ticks = [];
  if (plot.width === 0 || plot.height === 0) return { plot, bars, ticks, tallest };
  const edge = (k) => plot.left + Math.round((k * plot.width) / bins);
  const binWidth = plot.width / bins;
  for (let k = 0; k < counts.length; k += 1) {
    if (counts[k] === 0) continue;
    const x = edge(k);
    const barWidth = Math.max(1, edge(k + 1) - x - (binWidth >= 3 ? 1 : 0));
    const barHeight = Math.min(plot.height, Math.max(HISTOGRAM_MIN_BAR_PX, Math.round((counts[k] / tallest) * plot.height)));
    bars.push({ bin: k, count: counts[k], x, y: plot.top + plot.height - barHeight, width: barWidth, height: barHeight });
  }
  for (const tick of tickList) {
    const position = (Math.log10(tick.us / minUs) * perDecade) / bins;
    if (position < 0 || position > 1) continue;
    ticks.push({ ...tick, x: Math.round(plot.left + position * plot.width) + 0.5 });
  }
  return { plot, bars, ticks, tallest };
}

/**
 * Draws the histogram onto a 2D context already scaled to page units: the ticks and their labels, the
 * baseline, then the bars over them.
 */
export function drawHistogram(ctx, geometry, width, height) {
  const { plot, bars, ticks } = geometry;
  ctx.clearRect(0, 0, width, height);
  const bottom = plot.top + plot.height;
  ctx.lineWidth = 1;
  for (const tick of ticks) {
    ctx.strokeStyle = tick.label ? 'rgba(157, 183, 168, 0.34)' : 'rgba(157, 183, 168, 0.14)';
    // A marked tick is a threshold (the chatter classes' windows), drawn in the caution colour.
    if (tick.mark) ctx.strokeStyle = HISTOGRAM_MARK_COLOR;
    ctx.beginPath();
    ctx.moveTo(tick.x, plot.top);
    ctx.lineTo(tick.x, bottom + (tick.label ? 4 : 2));
    ctx.stroke();
  }
  ctx.strokeStyle = 'rgba(157, 183, 168, 0.45)';
  ctx.beginPath();
  ctx.moveTo(plot.left, bottom + 0.5);
  ctx.lineTo(plot.left + plot.width, bottom + 0.5);
  ctx.stroke();
  ctx.fillStyle = '#71837a';
  ctx.font = '9px "Cascadia Mono", Consolas, monospace';
  ctx.textBaseline = 'bottom';
  ctx.textAlign = 'center';
  for (const tick of ticks) {
    if (tick.label) ctx.fillText(tick.label, tick.x, height);
  }
  ctx.fillStyle = HISTOGRAM_BAR_COLOR;
  for (const bar of bars) ctx.fillRect(bar.x, bar.y, bar.width, bar.height);
}

/**
 * Draws `histogram` (as histogramGeometry takes it; null draws the bare axis) over the whole of `canvas`,
 * whose backing store follows its box inside the border at `devicePixelRatio`, with `tickList`'s ticks.
 */
export function paintHistogram(canvas, devicePixelRatio, histogram, tickList = HISTOGRAM_TICKS) {
  // The box inside the border, in whole page units, is what the backing store covers.
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const ratio = Math.max(1, Number(devicePixelRatio) || 1);
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  drawHistogram(ctx, histogramGeometry(histogram, width, height, tickList), width, height);
}
