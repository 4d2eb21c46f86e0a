// The timing statistics panel: its markup, the texts of one get_timing_stats answer, the requests while it is
// open, and the panel in the document (opening and closing, its texts and its histogram).
import {
  DASH,
  formatCount,
  formatDuration,
  formatHz,
  formatMicros,
  formatModeSwitch,
  isFiniteNumber as finite,
} from './format.js';
import { faultsSectionMarkup, faultsTabMarkup } from './faults-panel.js';
import { paintHistogram } from './histogram.js';
import { createPacedPoller } from './paced-poller.js';
import { deviceLines } from './link-lines.js';
import { translate, translateWith } from './texts.js';

export const STATS_INTERVAL_MS = 250; // at most 4 get_timing_stats requests (and so panel updates) a second

const VERDICT_KEYS = {
  ok: 'verdictOk',
  fell_behind: 'verdictFellBehind',
  too_few_intervals: 'verdictTooFewIntervals',
  delivery_time: 'verdictDeliveryTime',
};

/** The verdict in the page's language and the class that colours it ("trusted" only for "ok"). */
export function verdictText(code, language) {
  const key = VERDICT_KEYS[code];
  if (!key) return { text: translateWith(language, 'verdictUnknown', { code: String(code) }), tone: 'caution' };
  return { text: translate(language, key), tone: code === 'ok' ? 'trusted' : 'caution' };
}

/**
 * Every text of the panel for one get_timing_stats answer (the live form of the timing figures). Missing or
 * null fields read as a dash, so an answer from a host with fewer fields still shows what it has.
 */
export function statsView(stats, language) {
  const intervals = stats.interval_us ?? {};
  const switches = Array.isArray(stats.mode_switches) ? stats.mode_switches : [];
  const last = switches[switches.length - 1];
  const source = { device: 'statsSourceDevice', delivery: 'statsSourceDelivery' }[stats.time_source];
  return {
    window: finite(stats.window_s) ? translateWith(language, 'statsWindow', { s: stats.window_s }) : '',
    source: source ? translate(language, source) : '',
    p1: formatMicros(intervals.p1),
    p50: formatMicros(intervals.p50),
    p99: formatMicros(intervals.p99),
    p999: formatMicros(intervals.p999),
    low: formatHz(stats.one_percent_low_hz),
    longest: formatDuration(intervals.max),
    gaps: finite(stats.gaps) ? formatCount(stats.gaps) : DASH,
    switches: formatCount(switches.length),
    lastSwitch: last ? formatModeSwitch(last) : '',
    reports: finite(stats.reports) ? formatCount(stats.reports) : DASH,
    rate: formatHz(stats.rate_hz),
    verdict: verdictText(stats.verdict, language),
  };
}

/**
 * The get_timing_stats requests of the open panel. `deps`: invoke(command, args) -> Promise; render(stats);
 * onError(error); now() in ms; setTimer(callback, ms) -> handle; clearTimer(handle). While open it asks at
 * most once per STATS_INTERVAL_MS (counted from the start of the last request, across closing and opening
 * again) and never with a request outstanding; while closed it asks nothing, and an answer that arrives
 * after closing is dropped.
 */
export function createStatsPoller(deps) {
  return createPacedPoller({
    ...deps,
    intervalMs: STATS_INTERVAL_MS,
    request: () => deps.invoke('get_timing_stats', {}),
  });
}

function statsFigure(labelKey, id, unit = '') {
  const em = unit ? `<em>${unit}</em>` : '';
  return `<div class="stats-figure"><dt data-i18n="${labelKey}"></dt><dd><b id="${id}">${DASH}</b>${em}</dd></div>`;
}

export function statsPanelMarkup() {
  const percentiles = [
    ['P1', 'stats-p1'],
    ['P50', 'stats-p50'],
    ['P99', 'stats-p99'],
    ['P99.9', 'stats-p999'],
  ]
    .map(([label, id]) => `<div><small>${label}</small><b id="${id}">${DASH}</b></div>`)
    .join('');
  return `<section class="stats-panel" id="stats-panel" aria-labelledby="stats-title" hidden>
<header class="stats-head"><strong id="stats-title" data-i18n="statsTitle"></strong><span id="stats-window"></span><span class="stats-source" id="stats-source"></span>${faultsTabMarkup()}</header>
<div class="stats-timing" id="stats-timing">
<p class="stats-verdict" id="stats-verdict"></p>
<p class="stats-link" id="stats-link"></p>
<p class="stats-capture-reasons" id="stats-capture-reasons" hidden></p>
<div class="stats-percentiles"><span class="stats-caption" data-i18n="statsIntervals"></span>${percentiles}</div>
<dl class="stats-figures">
${statsFigure('statsOnePercentLow', 'stats-low', 'Hz')}
${statsFigure('statsLongest', 'stats-longest')}
${statsFigure('statsReports', 'stats-reports')}
${statsFigure('statsRate', 'stats-rate', 'Hz')}
${statsFigure('statsGaps', 'stats-gaps')}
<div class="stats-figure"><dt data-i18n="statsModeSwitches"></dt><dd><b id="stats-switches">${DASH}</b><em id="stats-last-switch"></em></dd></div>
</dl>
<canvas class="stats-histogram" id="stats-histogram"></canvas>
</div>
${faultsSectionMarkup()}
</section>`;
}

// The panel's figures by statsView field, and the element each is written to.
const STATS_FIELD_IDS = [
  ['window', 'stats-window'],
  ['source', 'stats-source'],
  ['p1', 'stats-p1'],
  ['p50', 'stats-p50'],
  ['p99', 'stats-p99'],
  ['p999', 'stats-p999'],
  ['low', 'stats-low'],
  ['longest', 'stats-longest'],
  ['gaps', 'stats-gaps'],
  ['switches', 'stats-switches'],
  ['lastSwitch', 'stats-last-switch'],
  ['reports', 'stats-reports'],
  ['rate', 'stats-rate'],
];
// Before an answer these read nothing rather than a dash.
const BLANK_FIELDS = new Set(['window', 'source', 'lastSwitch']);

function findStatsElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    toggle: byId('stats-toggle'),
    panel: byId('stats-panel'),
    histogram: byId('stats-histogram'),
    verdict: byId('stats-verdict'),
    link: byId('stats-link'),
    reasons: byId('stats-capture-reasons'),
    rate: byId('observed-rate'),
    fields: Object.fromEntries(STATS_FIELD_IDS.map(([field, id]) => [field, byId(id)])),
  };
}

// The panel's texts from the last answer (dashes and "reading" before the first), or the quiet error line.
// `shown` is the panel's {stats, error}.
function renderStatsTexts(el, writer, shown, language) {
  const view = shown.stats ? statsView(shown.stats, language) : null;
  for (const [field, node] of Object.entries(el.fields)) {
    writer.setText(node, view ? view[field] : BLANK_FIELDS.has(field) ? '' : DASH);
  }
  let verdict = { text: translate(language, 'statsReading'), tone: 'waiting' };
  if (shown.error !== null) {
    verdict = { text: `${translate(language, 'statsUnavailable')} (${shown.error})`, tone: 'unavailable' };
  } else if (view) {
    verdict = view.verdict;
  }
  writer.setText(el.verdict, verdict.text);
  writer.setAttr(el.verdict, 'data-tone', verdict.tone);
}

/**
 * The statistics panel in the document, closed at start: doc, win, writer (dom-writer.js), invoke (the
 * host's), language() -> the page's language now, onOpenChange(open) told after each opening and closing
 * (the buttons and wheels section follows it). The caller wires the toggle and the T key to toggle(), and a
 * window resize to redraw().
 */
export function createStatsPanel({ doc, win, writer, invoke, language, onOpenChange = () => {} }) {
  const el = findStatsElements(doc);
  // The last answer (null until one arrives after opening) or the last error.
  const shown = { stats: null, error: null, loggedError: null };

  const renderTexts = () => renderStatsTexts(el, writer, shown, language());
  const drawHistogram = () =>
    paintHistogram(el.histogram, win.devicePixelRatio, shown.error === null ? shown.stats?.histogram : null);
  const renderAll = () => {
    renderTexts();
    drawHistogram();
  };

  function render(stats) {
    shown.stats = stats;
    shown.error = null;
    shown.loggedError = null;
    renderAll();
  }

  function showError(error) {
    const message = String(error instanceof Error ? error.message : error);
    // Quiet: an older host without the command refuses every request; say so once, not four times a second.
    if (shown.loggedError !== message) {
      console.warn('Timing statistics failed', error);
      shown.loggedError = message;
    }
    shown.error = message;
    renderAll();
  }

  // The mice's links and capture reasons: asked for once a second after start-up (for the rate readout's
  // tooltip) and again at every opening; an older host without the command leaves the lines empty.
  const devices = { answer: null, loggedError: null };
  function renderDevices() {
    const lines = deviceLines(devices.answer, language());
    writer.setText(el.link, lines.links.join('\n'));
    writer.setText(el.reasons, lines.reasons.join('\n'));
    writer.setHidden(el.reasons, lines.reasons.length === 0);
    if (el.rate) writer.setAttr(el.rate.parentElement ?? el.rate, 'title', lines.tooltip);
  }
  async function refreshDevices() {
    try {
      devices.answer = await invoke('get_capture_devices', {});
    } catch (error) {
      const message = String(error instanceof Error ? error.message : error);
      if (devices.loggedError !== message) console.warn('Capture devices failed', error);
      devices.loggedError = message;
      devices.answer = null;
    }
    renderDevices();
  }
  win.setTimeout(refreshDevices, 1000);

  const poller = createStatsPoller({
    invoke,
    render,
    onError: showError,
    now: () => win.performance.now(),
    setTimer: (callback, ms) => win.setTimeout(callback, ms),
    clearTimer: (handle) => win.clearTimeout(handle),
  });

  function setOpen(open) {
    el.toggle.classList.toggle('open', open);
    writer.setAttr(el.toggle, 'aria-expanded', String(open));
    if (!open) {
      poller.close();
      writer.setHidden(el.panel, true);
      onOpenChange(false);
      return;
    }
    // Figures from an earlier opening would be stale: start blank and fill in from the first answer.
    shown.stats = null;
    shown.error = null;
    writer.setHidden(el.panel, false);
    renderAll();
    poller.open();
    refreshDevices();
    onOpenChange(true);
  }

  return {
    toggle: () => setOpen(el.panel.hidden),
    redraw() {
      if (!el.panel.hidden) drawHistogram();
    },
    applyLanguage() {
      const label = translate(language(), 'statsToggleLabel');
      writer.setAttr(el.toggle, 'title', label);
      writer.setAttr(el.toggle, 'aria-label', label);
      writer.setAttr(el.histogram, 'aria-label', translate(language(), 'statsHistogramLabel'));
      if (!el.panel.hidden) renderTexts();
      renderDevices();
    },
  };
}
