// The buttons and wheels section of the statistics panel: switch chatter per button, the gap histogram, wheel
// blips, the chatter marks on the button slots, and the two guided steps (the user's fastest double click,
// which gives the debounce recommendation, and a count of wheel notches against the number rolled). Pure
// parts are exported for `node --test`; createFaultsPanel joins them to the document.
//
// The figures come from get_input_faults (the host's definitions; see the README), asked while the panel is
// open (at most four times a second) and, so that the slot marks stay true while it is closed, once after
// any change of the button or wheel counts of a snapshot.
import { DASH, formatCount, isFiniteNumber as finite } from './format.js';
import { paintHistogram } from './histogram.js';
import { translate, translateWith } from './texts.js';

export const FAULTS_INTERVAL_MS = 250;
// The buttons in the order the section lists them, and their slot labels.
export const FAULT_BUTTONS = [
  ['left', 'L'],
  ['right', 'R'],
  ['middle', 'M'],
  ['x1', '4'],
  ['x2', '5'],
];
export const DOUBLE_CLICKS_WANTED = 5;
// A pair of a deliberate double click is faster than this; a slower one is the pause between two of them.
export const DOUBLE_CLICK_MAX_US = 500_000;
export const DEFAULT_NOTCHES = 24;
// The gap histogram's axis: 0.1 ms to 500 ms, ten bins a decade; the classes' windows drawn as marks.
export const GAP_HISTOGRAM_MIN_US = 100;
export const GAP_TICKS = [
  { us: 100, label: null },
  { us: 1000, label: '1 ms' },
  { us: 10000, label: null },
  { us: 12000, label: '12', mark: true },
  { us: 25000, label: '25', mark: true },
  { us: 80000, label: '80 ms', mark: true },
  { us: 100000, label: null },
];

const CHATTER_CLASSES = new Set(['press_bounce', 'release_bounce', 'spurious_release']);

/** A time in µs as milliseconds with one decimal ("2.0 ms"), or a dash. */
export function formatGapMs(us) {
  return finite(us) ? `${(us / 1000).toFixed(1)} ms` : DASH;
}

function count(value) {
  return finite(value) ? formatCount(value) : DASH;
}

const TRUST_KEYS = {
  kernel: ['faultsTrustKernel', 'trusted'],
  hook: ['faultsTrustHook', 'trusted'],
  x_server: ['faultsTrustX11', 'caution'],
};

/** How far the figures can be trusted, by where the button times come from. */
export function faultsTrust(source, language) {
  const [key, tone] = TRUST_KEYS[source] ?? ['faultsTrustUnknown', 'caution'];
  return { text: translate(language, key), tone };
}

/** Every text of the section for one get_input_faults answer; missing fields read as dashes. */
export function faultsView(answer, language) {
  const buttons = answer?.buttons ?? {};
  const rows = FAULT_BUTTONS.map(([name]) => {
    const b = buttons[name] ?? {};
    return {
      name,
      presses: count(b.presses),
      pressBounce: count(b.press_bounce),
      releaseBounce: count(b.release_bounce),
      spurious: count(b.spurious_release),
      suspect: count(b.suspect),
      per100: finite(b.chatter_per_100_presses) ? b.chatter_per_100_presses.toFixed(1) : DASH,
      shortest: formatGapMs(b.shortest_gap_us),
    };
  });
  const wheels = ['vertical', 'horizontal'].map((name) => {
    const w = answer?.wheel?.[name] ?? {};
    return {
      name,
      events: count(w.events),
      strokes: count(w.strokes),
      reverse: count(w.reverse_blips),
      leading: count(w.leading_blips),
      // Null where the device does not send both codes: nothing to compare.
      mismatched: finite(w.mismatched_strokes) ? formatCount(w.mismatched_strokes) : DASH,
    };
  });
  return { rows, wheels, trust: faultsTrust(answer?.source, language) };
}

/** The chatter count per button ({left: n, ...}), 0 where an answer says nothing. */
export function chatterMarks(answer) {
  const marks = {};
  for (const [name] of FAULT_BUTTONS) {
    const b = answer?.buttons?.[name];
    marks[name] = finite(b?.chatter) ? b.chatter : 0;
  }
  return marks;
}

/** The histogram of every button's gaps together, as paintHistogram takes it. */
export function gapHistogram(answer) {
  const total = [];
  for (const [name] of FAULT_BUTTONS) {
    const counts = answer?.buttons?.[name]?.gap_histogram;
    if (!Array.isArray(counts)) continue;
    counts.forEach((c, i) => {
      total[i] = (total[i] ?? 0) + (finite(c) ? c : 0);
    });
  }
  return { min_us: GAP_HISTOGRAM_MIN_US, bins_per_decade: 10, counts: total };
}

/**
 * The debounce threshold that hides the chatter seen and keeps the user's own double clicks: a whole
 * number of milliseconds T with longest chatter span < T < fastest deliberate gap, the one nearest their
 * midpoint. Kinds: "clean" (no chatter seen), "measure" (no double click measured yet), "none" (no whole
 * millisecond lies between them: a debounce would eat deliberate clicks or miss chatter), "threshold" (ms).
 */
export function recommendDebounce(longestChatterUs, deliberateUs) {
  if (!finite(longestChatterUs)) return { kind: 'clean' };
  if (!finite(deliberateUs)) return { kind: 'measure' };
  const lowest = Math.floor(longestChatterUs / 1000) + 1;
  const highest = Math.ceil(deliberateUs / 1000) - 1;
  if (lowest > highest) return { kind: 'none' };
  const middle = Math.round((longestChatterUs + deliberateUs) / 2000);
  return { kind: 'threshold', ms: Math.min(highest, Math.max(lowest, middle)) };
}

/**
 * The guided double-click step's progress: `seen` maps a pair's number to its gap for the deliberate
 * double clicks collected so far (pairs after `since`, not chatter, faster than DOUBLE_CLICK_MAX_US). Takes
 * an answer's `recent` pairs into `seen`; returns {count, fastestUs} (fastestUs null until
 * DOUBLE_CLICKS_WANTED are in).
 */
export function collectDoubleClicks(seen, recent, since) {
  for (const pair of Array.isArray(recent) ? recent : []) {
    if (!finite(pair?.number) || pair.number <= since || !finite(pair.gap_us)) continue;
    if (CHATTER_CLASSES.has(pair.class) || pair.gap_us >= DOUBLE_CLICK_MAX_US) continue;
    seen.set(pair.number, pair.gap_us);
  }
  const gaps = [...seen.values()];
  const done = gaps.length >= DOUBLE_CLICKS_WANTED;
  return { count: Math.min(gaps.length, DOUBLE_CLICKS_WANTED), fastestUs: done ? Math.min(...gaps) : null };
}

/**
 * The local libinput quirk for a threshold of `ms` (libinput's bounce window; its spurious window kept at
 * the same ratio, 12/25). For /etc/libinput/local-overrides.quirks.
 */
export function libinputQuirk(ms) {
  const spurious = Math.max(1, Math.round((ms * 12) / 25));
  return [
    '[Kestrav debounce]',
    'MatchUdevType=mouse',
    `AttrBouncingTimeoutMs=${ms}`,
    `AttrBouncingTimeoutSpuriousMs=${spurious}`,
  ].join('\n');
}

/**
 * The recommendation's sentences: what to set, and where. `source` says the platform (kernel and x_server:
 * Linux, where the quirk is shown; hook: Windows).
 */
export function recommendationView(recommendation, source, language) {
  switch (recommendation.kind) {
    case 'clean':
      return { text: translate(language, 'faultsRecommendClean'), quirk: null };
    case 'measure':
      return { text: translate(language, 'faultsRecommendMeasure'), quirk: null };
    case 'none':
      return { text: translate(language, 'faultsRecommendNone'), quirk: null };
    default:
      break;
  }
  const values = { ms: recommendation.ms };
  if (source === 'kernel' || source === 'x_server') {
    return { text: translateWith(language, 'faultsRecommendLinux', values), quirk: libinputQuirk(recommendation.ms) };
  }
  return { text: translateWith(language, 'faultsRecommendOther', values), quirk: null };
}

/** The wheel's counters per direction of an answer, summed over both wheels' `name` wheel. */
function wheelCounts(answer, wheel) {
  const w = answer?.wheel?.[wheel] ?? {};
  const pick = (d) => ({
    events: finite(d?.events) ? d.events : 0,
    notches: finite(d?.notches) ? d.notches : 0,
    units: finite(d?.units) ? d.units : 0,
  });
  return { positive: pick(w.positive), negative: pick(w.negative) };
}

/**
 * The guided notch count: what the vertical wheel sent since `start` (the answer when the step began) in
 * `now`, per direction, against the `wanted` notches the user rolled. `ratio` is notches ÷ wanted (1 when
 * the wheel and its driver agree with the hand).
 */
export function notchCount(start, now, wanted) {
  const before = wheelCounts(start, 'vertical');
  const after = wheelCounts(now, 'vertical');
  const direction = (d) => {
    const events = after[d].events - before[d].events;
    const notches = Math.abs(after[d].notches - before[d].notches);
    const units = Math.abs(after[d].units - before[d].units);
    return { events, notches, units, ratio: wanted > 0 ? notches / wanted : null };
  };
  return { up: direction('positive'), down: direction('negative') };
}

/** The sentence for one direction of the notch count. */
export function notchCountText(result, wanted, language) {
  if (result.events === 0) return translate(language, 'faultsNotchWaiting');
  const values = { events: result.events, notches: result.notches, units: result.units, wanted };
  const key = result.notches === wanted ? 'faultsNotchMatch' : 'faultsNotchMismatch';
  return translateWith(language, key, { ...values, ratio: result.ratio.toFixed(2) });
}

/**
 * The get_input_faults requests: while the panel is open at most once per FAULTS_INTERVAL_MS, and while it
 * is closed once after markDirty() (a snapshot's counts changed), never with one outstanding. deps: invoke,
 * render(answer), onError(error), now() in ms, setTimer(callback, ms), clearTimer(handle).
 */
export function createFaultsRequests(deps) {
  const state = { open: false, dirty: false, inFlight: false, lastRequestAt: -Infinity, timer: null };
  const wanted = () => state.open || state.dirty;

  function schedule() {
    if (!wanted() || state.inFlight || state.timer !== null) return;
    const delay = Math.max(0, state.lastRequestAt + FAULTS_INTERVAL_MS - deps.now());
    state.timer = deps.setTimer(request, delay);
  }

  async function request() {
    state.timer = null;
    if (!wanted()) return;
    state.dirty = false;
    state.lastRequestAt = deps.now();
    state.inFlight = true;
    try {
      deps.render(await deps.invoke('get_input_faults', {}));
    } catch (error) {
      deps.onError(error);
    } finally {
      state.inFlight = false;
      schedule();
    }
  }

  return {
    state,
    setOpen(open) {
      state.open = open;
      if (!wanted() && state.timer !== null) {
        deps.clearTimer(state.timer);
        state.timer = null;
      }
      schedule();
    },
    markDirty() {
      state.dirty = true;
      schedule();
    },
  };
}

/** The counts of a snapshot that change when the fault figures can: every button's and wheel's. */
export function countsSignature(metrics) {
  if (!metrics) return '';
  const c = metrics.button_counts ?? {};
  return [
    ...FAULT_BUTTONS.flatMap(([name]) => [c[`${name}_down`], c[`${name}_up`]]),
    metrics.wheel_up_count,
    metrics.wheel_down_count,
    metrics.side_wheel_left_count,
    metrics.side_wheel_right_count,
  ].join(',');
}

function faultsRow(name, label) {
  const cells = ['presses', 'press-bounce', 'release-bounce', 'spurious', 'suspect', 'per100', 'shortest']
    .map((field) => `<td id="faults-${name}-${field}">${DASH}</td>`)
    .join('');
  return `<tr><th scope="row">${label}</th>${cells}</tr>`;
}

function wheelRow(name) {
  const cells = ['events', 'strokes', 'reverse', 'leading', 'mismatched']
    .map((field) => `<td id="faults-${name}-${field}">${DASH}</td>`)
    .join('');
  return `<tr><th scope="row" data-i18n="faultsWheel_${name}"></th>${cells}</tr>`;
}

// The switch in the statistics panel's head between its timing figures and this section.
export function faultsTabMarkup() {
  return '<button class="stats-tab" id="faults-tab" type="button" aria-pressed="false" aria-controls="faults"></button>';
}

export function faultsSectionMarkup() {
  const heads = ['faultsPresses', 'faultsPressBounce', 'faultsReleaseBounce', 'faultsSpurious', 'faultsSuspect', 'faultsPer100', 'faultsShortest']
    .map((key) => `<th scope="col" data-i18n="${key}"></th>`)
    .join('');
  const wheelHeads = ['faultsEvents', 'faultsStrokes', 'faultsReverse', 'faultsLeading', 'faultsMismatched']
    .map((key) => `<th scope="col" data-i18n="${key}"></th>`)
    .join('');
  return `<section class="faults" id="faults" aria-labelledby="faults-title" hidden>
<h2 class="faults-title" id="faults-title" data-i18n="faultsTitle"></h2>
<p class="stats-verdict faults-trust" id="faults-trust"></p>
<table class="faults-table"><thead><tr><th></th>${heads}</tr></thead><tbody>${FAULT_BUTTONS.map(([n, l]) => faultsRow(n, l)).join('')}</tbody></table>
<canvas class="faults-histogram" id="faults-histogram"></canvas>
<table class="faults-table"><thead><tr><th></th>${wheelHeads}</tr></thead><tbody>${wheelRow('vertical')}${wheelRow('horizontal')}</tbody></table>
<div class="faults-steps">
<button class="faults-button" id="faults-dblclick" type="button" data-i18n="faultsDoubleClickStart"></button>
<button class="faults-button" id="faults-notch-start" type="button" data-i18n="faultsNotchStart"></button>
<label class="faults-notch-label"><input id="faults-notches" type="number" min="1" max="999" step="1" value="${DEFAULT_NOTCHES}"><span data-i18n="faultsNotchLabel"></span></label>
</div>
<p class="faults-step-text" id="faults-dblclick-text"></p>
<p class="faults-step-text" id="faults-recommend"></p>
<pre class="faults-quirk" id="faults-quirk" hidden></pre>
<p class="faults-step-text faults-small" id="faults-quirk-note" data-i18n="faultsQuirkNote" hidden></p>
<p class="faults-step-text" id="faults-notch-up"></p>
<p class="faults-step-text" id="faults-notch-down"></p>
</section>`;
}

const ROW_FIELDS = [
  ['presses', 'presses'],
  ['pressBounce', 'press-bounce'],
  ['releaseBounce', 'release-bounce'],
  ['spurious', 'spurious'],
  ['suspect', 'suspect'],
  ['per100', 'per100'],
  ['shortest', 'shortest'],
];
const WHEEL_FIELDS = ['events', 'strokes', 'reverse', 'leading', 'mismatched'];

/**
 * The section in the document and the slot marks: doc, win, writer, invoke, language(). The section is
 * shown in place of the timing figures by the tab in the panel's head; the statistics panel calls
 * setOpen(open) as it opens and closes; the page calls noteSnapshot(snapshot) for every
 * snapshot, redraw() on resize and applyLanguage() on a language change.
 */
export function createFaultsPanel({ doc, win, writer, invoke, language }) {
  const byId = (id) => doc.getElementById(id);
  const el = {
    tab: byId('faults-tab'),
    section: byId('faults'),
    timing: byId('stats-timing'),
    trust: byId('faults-trust'),
    histogram: byId('faults-histogram'),
    dblclick: byId('faults-dblclick'),
    dblclickText: byId('faults-dblclick-text'),
    recommend: byId('faults-recommend'),
    quirk: byId('faults-quirk'),
    quirkNote: byId('faults-quirk-note'),
    notches: byId('faults-notches'),
    notchStart: byId('faults-notch-start'),
    notchUp: byId('faults-notch-up'),
    notchDown: byId('faults-notch-down'),
  };
  // `open`: the section is on screen (the panel open on this section's tab).
  const shown = { answer: null, signature: '', panelOpen: false, tab: false, open: false, loggedError: null };
  // The guided steps: null while not running.
  const steps = { doubleClick: null, deliberateUs: null, notch: null };

  const drawHistogram = () => paintHistogram(el.histogram, win.devicePixelRatio, gapHistogram(shown.answer), GAP_TICKS);

  function renderMarks() {
    const marks = chatterMarks(shown.answer);
    for (const [name] of FAULT_BUTTONS) {
      const mark = byId(`${name}-chatter`);
      if (!mark) continue;
      writer.setHidden(mark, marks[name] === 0);
      writer.setText(mark, marks[name] === 0 ? '' : formatCount(marks[name]));
      writer.setAttr(mark, 'title', translateWith(language(), 'faultsMarkTitle', { n: marks[name] }));
    }
  }

  function renderSteps() {
    const lang = language();
    const answer = shown.answer;
    // A clear starts the pair numbers again.
    if (steps.doubleClick && finite(answer?.pairs) && answer.pairs < steps.doubleClick.since) steps.doubleClick.since = 0;
    if (steps.doubleClick) {
      const progress = collectDoubleClicks(steps.doubleClick.seen, answer?.recent, steps.doubleClick.since);
      if (progress.fastestUs !== null) {
        steps.deliberateUs = progress.fastestUs;
        steps.doubleClick = null;
      } else {
        writer.setText(el.dblclickText, translateWith(lang, 'faultsDoubleClickProgress', { n: progress.count, of: DOUBLE_CLICKS_WANTED }));
      }
    }
    if (!steps.doubleClick && steps.deliberateUs !== null) {
      writer.setText(el.dblclickText, translateWith(lang, 'faultsDoubleClickDone', { ms: (steps.deliberateUs / 1000).toFixed(1) }));
    } else if (!steps.doubleClick) {
      writer.setText(el.dblclickText, '');
    }
    const recommendation = recommendationView(
      recommendDebounce(answer?.longest_chatter_span_us, steps.deliberateUs),
      answer?.source,
      lang,
    );
    writer.setText(el.recommend, answer ? recommendation.text : '');
    writer.setHidden(el.quirk, recommendation.quirk === null);
    writer.setHidden(el.quirkNote, recommendation.quirk === null);
    writer.setText(el.quirk, recommendation.quirk ?? '');
    if (steps.notch) {
      const result = notchCount(steps.notch.start, answer, steps.notch.wanted);
      if (result.up.events === 0 && result.down.events === 0) {
        // Nothing rolled yet: the instruction stays.
        writer.setText(el.notchUp, translateWith(lang, 'faultsNotchGo', { n: steps.notch.wanted }));
        writer.setText(el.notchDown, '');
      } else {
        writer.setText(el.notchUp, `\u2191 ${notchCountText(result.up, steps.notch.wanted, lang)}`);
        writer.setText(el.notchDown, `\u2193 ${notchCountText(result.down, steps.notch.wanted, lang)}`);
      }
    }
  }

  function renderTexts() {
    const lang = language();
    const view = faultsView(shown.answer, lang);
    for (const row of view.rows) {
      for (const [field, id] of ROW_FIELDS) writer.setText(byId(`faults-${row.name}-${id}`), row[field]);
    }
    for (const wheel of view.wheels) {
      for (const field of WHEEL_FIELDS) writer.setText(byId(`faults-${wheel.name}-${field}`), wheel[field]);
    }
    const trust = shown.answer ? view.trust : { text: translate(lang, 'statsReading'), tone: 'waiting' };
    writer.setText(el.trust, trust.text);
    writer.setAttr(el.trust, 'data-tone', trust.tone);
    renderSteps();
  }

  function render(answer) {
    shown.answer = answer;
    shown.loggedError = null;
    renderMarks();
    if (shown.open) {
      renderTexts();
      drawHistogram();
    }
  }

  const requests = createFaultsRequests({
    invoke,
    render,
    onError(error) {
      const message = String(error instanceof Error ? error.message : error);
      if (shown.loggedError !== message) console.warn('Input fault figures failed', error);
      shown.loggedError = message;
    },
    now: () => win.performance.now(),
    setTimer: (callback, ms) => win.setTimeout(callback, ms),
    clearTimer: (handle) => win.clearTimeout(handle),
  });

  function update() {
    const open = shown.panelOpen && shown.tab;
    writer.setHidden(el.section, !shown.tab);
    writer.setHidden(el.timing, shown.tab);
    // The head's title, window and time source are the timing figures'; the section names itself.
    for (const id of ['stats-title', 'stats-window', 'stats-source']) writer.setHidden(byId(id), shown.tab);
    writer.setAttr(el.tab, 'aria-pressed', String(shown.tab));
    writer.setText(el.tab, translate(language(), shown.tab ? 'faultsTabTiming' : 'faultsTabButtons'));
    if (open === shown.open) return;
    shown.open = open;
    requests.setOpen(open);
    if (open) {
      renderTexts();
      drawHistogram();
    }
  }

  el.tab.addEventListener('click', () => {
    shown.tab = !shown.tab;
    update();
  });
  el.dblclick.addEventListener('click', () => {
    steps.doubleClick = { since: shown.answer?.pairs ?? 0, seen: new Map() };
    steps.deliberateUs = null;
    writer.setText(el.dblclickText, translateWith(language(), 'faultsDoubleClickProgress', { n: 0, of: DOUBLE_CLICKS_WANTED }));
  });
  el.notchStart.addEventListener('click', () => {
    const wanted = Math.round(Number(el.notches.value));
    const valid = Number.isFinite(wanted) && wanted >= 1 && wanted <= 999;
    steps.notch = { start: shown.answer, wanted: valid ? wanted : DEFAULT_NOTCHES };
    if (!valid) el.notches.value = String(DEFAULT_NOTCHES);
    renderSteps();
  });

  return {
    setOpen(open) {
      shown.panelOpen = open;
      update();
    },
    noteSnapshot(snapshot) {
      const signature = countsSignature(snapshot?.metrics);
      if (signature === shown.signature) return;
      shown.signature = signature;
      requests.markDirty();
    },
    redraw() {
      if (shown.open) drawHistogram();
    },
    applyLanguage() {
      writer.setAttr(el.histogram, 'aria-label', translate(language(), 'faultsHistogramLabel'));
      writer.setText(el.tab, translate(language(), shown.tab ? 'faultsTabTiming' : 'faultsTabButtons'));
      renderMarks();
      if (shown.open) renderTexts();
    },
  };
}
