// The guided CPI measurement, opened from the DPI readout: the distance chosen, the strokes as they end, the
// measured CPI against the live DPI step (per step when it changed), X/Y asymmetry, slow against fast, the
// verdict and, on Linux, the hwdb entry for libinput. The figures are the host's (get_cpi_trials); this module
// only words them. Closed, it asks nothing: the page polls exactly as without it.
import { DASH, isFiniteNumber as finite } from './format.js';
import { createPacedPoller } from './paced-poller.js';
import { translate, translateWith } from './texts.js';

export const CPI_INTERVAL_MS = 300; // at most 3 or 4 get_cpi_trials requests a second while open

// The lengths offered, in mm: a 10 cm ruler, a 4 in one, an ID-1 card's long edge (ISO/IEC 7810).
export const DISTANCES = [
  { id: 'ruler-cm', mm: 100, key: 'cpiRulerCm' },
  { id: 'ruler-in', mm: 101.6, key: 'cpiRulerIn' },
  { id: 'card', mm: 85.6, key: 'cpiCard' },
  { id: 'custom', mm: null, key: 'cpiCustom' },
];
export const MAX_DISTANCE_MM = 10000;

/** A typed length in mm ("120", "85,6", " 85.60 "), or null for anything that is not one above 0. */
export function parseDistance(text) {
  const trimmed = String(text ?? '')
    .trim()
    .replace(',', '.');
  if (!/^\d+(\.\d+)?$|^\.\d+$/.test(trimmed)) return null;
  const mm = Number(trimmed);
  return mm > 0 && mm <= MAX_DISTANCE_MM ? mm : null;
}

/** The length of the chosen distance: a fixed one's, or the typed one's for "custom". */
export function distanceFor(choiceId, customText) {
  const choice = DISTANCES.find((d) => d.id === choiceId);
  if (!choice) return null;
  return choice.mm ?? parseDistance(customText);
}

const VERDICT_KEYS = {
  ok: 'cpiVerdictOk',
  not_device_counts: 'cpiVerdictNotDevice',
  too_few_trials: 'cpiVerdictTooFew',
  off_axis: 'cpiVerdictOffAxis',
  spread: 'cpiVerdictSpread',
};

/** The verdict in the page's language and its tone ("trusted" only for "ok"). */
export function cpiVerdictText(code, language) {
  const key = VERDICT_KEYS[code];
  if (!key) return { text: translateWith(language, 'verdictUnknown', { code: String(code) }), tone: 'caution' };
  return { text: translate(language, key), tone: code === 'ok' ? 'trusted' : 'caution' };
}

/** A signed percentage with one decimal and a true minus sign: "+1.2", "−0.8". */
export function signedPercent(value) {
  if (!finite(value)) return DASH;
  const tenths = Math.round(value * 10) / 10;
  const text = Math.abs(tenths).toFixed(1);
  return tenths < 0 ? `\u2212${text}` : `+${text}`;
}

/**
 * The hwdb entry libinput reads the mouse's resolution from (systemd's 70-mouse.hwdb form): the match line and
 * " MOUSE_DPI=<dpi>@<rate>". `ids` {vid, pid} as four hex digits are written in, else placeholders the user
 * fills from `kestrav-cli devices`; the name is matched by "*".
 */
export function hwdbEntry(cpi, rateHz, ids = null) {
  const hex = (value) => (typeof value === 'string' && /^[0-9a-fA-F]{4}$/.test(value) ? value.toLowerCase() : null);
  const vid = hex(ids?.vid) ?? 'VVVV';
  const pid = hex(ids?.pid) ?? 'PPPP';
  const rate = finite(rateHz) && rateHz > 0 ? `@${Math.round(rateHz)}` : '';
  return `mouse:usb:v${vid}p${pid}:name:*:\n MOUSE_DPI=${Math.round(cpi)}${rate}`;
}

/**
 * The vendor and product of the mouse being measured, as hwdbEntry takes them, from a get_capture_devices
 * answer: the one readable mouse node's IDs (several nodes of one mouse share them); null when none or mice
 * of more than one kind are readable, so the entry keeps its placeholders rather than name the wrong mouse.
 */
export function measuredMouseIds(answer) {
  const hex = (n) => (Number.isInteger(n) && n >= 0 && n <= 0xffff ? n.toString(16).padStart(4, '0') : null);
  const kinds = new Set();
  for (const device of Array.isArray(answer?.devices) ? answer.devices : []) {
    const vid = hex(device?.vendor_id);
    const pid = hex(device?.product_id);
    if (device?.readable === true && vid !== null && pid !== null) kinds.add(`${vid}:${pid}`);
  }
  if (kinds.size !== 1) return null;
  const [vid, pid] = [...kinds][0].split(':');
  return { vid, pid };
}

/**
 * Every text of the view for one get_cpi_trials answer. `options`: {linux, rateHz, ids (measuredMouseIds)}. Missing fields read as a
 * dash, so a reply with fewer fields still shows what it has.
 */
export function cpiView(reply, language, options = {}) {
  const t = (key, values) => (values ? translateWith(language, key, values) : translate(language, key));
  const trials = Array.isArray(reply?.trials) ? reply.trials : [];
  const rows = trials.map((trial, index) => ({
    n: String(index + 1),
    axis: trial.axis === 'y' ? 'Y' : 'X',
    counts: finite(trial.counts) ? String(trial.counts) : DASH,
    offAxis: finite(trial.off_axis_counts) ? String(trial.off_axis_counts) : DASH,
    speed: finite(trial.speed_mm_s) ? String(Math.round(trial.speed_mm_s)) : DASH,
    cpi: finite(trial.cpi) ? trial.cpi.toFixed(1) : DASH,
    step: finite(trial.reported_dpi) ? String(trial.reported_dpi) : DASH,
  }));
  const mean = reply?.cpi?.mean;
  let measured = t('cpiNoTrials');
  if (finite(mean) && finite(reply.reported_dpi)) {
    measured = t('cpiMeasured', {
      cpi: Math.round(mean),
      dpi: reply.reported_dpi,
      percent: signedPercent(reply.deviation_percent),
    });
  } else if (finite(mean)) {
    measured = t('cpiMeasuredNoStep', { cpi: Math.round(mean) });
  }
  const steps = Array.isArray(reply?.steps) && reply.steps.length > 1 ? reply.steps : [];
  const moving = reply?.moving;
  return {
    rows,
    moving:
      moving && finite(moving.counts)
        ? t('cpiMoving', { counts: moving.counts, axis: moving.axis === 'y' ? 'Y' : 'X' })
        : t('cpiStill'),
    measured,
    steps: steps.map((step) =>
      t('cpiStepRow', {
        dpi: step.dpi,
        cpi: Math.round(step.mean),
        n: step.trials,
        percent: signedPercent(step.deviation_percent),
      }),
    ),
    asymmetry: finite(reply?.xy_asymmetry_percent)
      ? t('cpiAsymmetry', { percent: signedPercent(reply.xy_asymmetry_percent) })
      : t('cpiAsymmetryNone'),
    slowFast: finite(reply?.slow_fast_percent)
      ? t('cpiSlowFast', { percent: signedPercent(reply.slow_fast_percent) })
      : t('cpiSlowFastNone'),
    verdict: cpiVerdictText(reply?.verdict, language),
    // Only a trusted figure is worth writing into the system's database.
    hwdb: options.linux && reply?.verdict === 'ok' && finite(mean) ? hwdbEntry(mean, options.rateHz, options.ids) : null,
  };
}

/**
 * The get_cpi_trials requests of the open view. `deps`: invoke(command, args) -> Promise; distance() -> mm
 * or null; render(reply); onError(error); now() in ms; setTimer(callback, ms) -> handle; clearTimer(handle).
 * While open it asks at most once per CPI_INTERVAL_MS and never with a request outstanding; the first request
 * after open() or reset() carries reset: true, so the view counts the strokes made since. While closed, or
 * while no valid distance is chosen, it asks nothing; an answer that arrives after closing is dropped.
 */
export function createCpiPoller(deps) {
  let resetPending = false;
  const paced = createPacedPoller({
    ...deps,
    intervalMs: CPI_INTERVAL_MS,
    request() {
      const mm = deps.distance();
      if (mm === null) return null;
      const args = resetPending ? { distance_mm: mm, reset: true } : { distance_mm: mm };
      resetPending = false;
      return deps.invoke('get_cpi_trials', args);
    },
  });
  return {
    state: paced.state,
    open() {
      resetPending = true;
      paced.open();
    },
    reset() {
      resetPending = true;
    },
    close: paced.close,
  };
}

export function cpiViewMarkup() {
  const choices = DISTANCES.map(
    (d) =>
      `<label class="cpi-choice"><input type="radio" name="cpi-distance" value="${d.id}"${d.id === 'card' ? ' checked' : ''}><span data-i18n="${d.key}"></span></label>`,
  ).join('');
  const heads = ['#', 'cpiColAxis', 'cpiColCounts', 'cpiColOffAxis', 'cpiColSpeed', 'CPI', 'cpiColStep']
    .map((key) => (key.startsWith('cpi') ? `<th data-i18n="${key}"></th>` : `<th>${key}</th>`))
    .join('');
  return `<section class="cpi-view" id="cpi-view" role="dialog" aria-labelledby="cpi-title" hidden>
<header class="cpi-head"><strong id="cpi-title" data-i18n="cpiTitle"></strong><button class="cpi-button" id="cpi-reset" type="button" data-i18n="cpiReset"></button><button class="cpi-button" id="cpi-close" type="button" data-i18n="cpiClose"></button></header>
<fieldset class="cpi-distances"><legend data-i18n="cpiDistance"></legend>${choices}<input class="cpi-custom" id="cpi-custom" type="text" inputmode="decimal" autocomplete="off" disabled></fieldset>
<p class="cpi-instruction" data-i18n="cpiInstruction"></p>
<p class="cpi-moving" id="cpi-moving"></p>
<table class="cpi-trials"><thead><tr>${heads}</tr></thead><tbody id="cpi-rows"></tbody></table>
<p class="cpi-measured" id="cpi-measured"></p>
<ul class="cpi-steps" id="cpi-steps"></ul>
<p class="cpi-figure" id="cpi-asymmetry"></p>
<p class="cpi-figure" id="cpi-slow-fast"></p>
<p class="stats-verdict cpi-verdict" id="cpi-verdict"></p>
<div class="cpi-hwdb" id="cpi-hwdb" hidden><p data-i18n="cpiHwdbWhere"></p><pre id="cpi-hwdb-entry"></pre></div>
<p class="cpi-limits" data-i18n="cpiLimits"></p>
</section>`;
}

function findCpiElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    opener: doc.querySelector('.dpi-section'),
    view: byId('cpi-view'),
    choices: [...doc.querySelectorAll('input[name="cpi-distance"]')],
    custom: byId('cpi-custom'),
    reset: byId('cpi-reset'),
    close: byId('cpi-close'),
    moving: byId('cpi-moving'),
    rows: byId('cpi-rows'),
    measured: byId('cpi-measured'),
    steps: byId('cpi-steps'),
    asymmetry: byId('cpi-asymmetry'),
    slowFast: byId('cpi-slow-fast'),
    verdict: byId('cpi-verdict'),
    hwdb: byId('cpi-hwdb'),
    hwdbEntry: byId('cpi-hwdb-entry'),
  };
}

// Rows and list items are rebuilt from text nodes only: nothing from the host becomes markup.
function fillRows(doc, tbody, rows) {
  const fields = ['n', 'axis', 'counts', 'offAxis', 'speed', 'cpi', 'step'];
  const built = rows.map((row) => {
    const tr = doc.createElement('tr');
    for (const field of fields) {
      const td = doc.createElement('td');
      td.textContent = row[field];
      tr.append(td);
    }
    return tr;
  });
  tbody.replaceChildren(...built);
}

function fillList(doc, list, texts) {
  list.replaceChildren(
    ...texts.map((text) => {
      const li = doc.createElement('li');
      li.textContent = text;
      return li;
    }),
  );
}

/**
 * The view in the document, closed at start: doc, win, writer (dom-writer.js), invoke (the host's),
 * language() -> the page's language now, rate() -> the report rate now (Hz, for the hwdb entry). Opened by a
 * click on the DPI readout or Enter on it; closed by Escape or its button.
 */
export function createCpiView({ doc, win, writer, invoke, language, rate }) {
  doc.querySelector('.perimeter-frame').insertAdjacentHTML('beforeend', cpiViewMarkup());
  const el = findCpiElements(doc);
  const linux = /Linux/.test(win.navigator.userAgent) && !/Android/.test(win.navigator.userAgent);
  const shown = { reply: null, error: null, ids: null };

  const chosen = () => el.choices.find((input) => input.checked)?.value ?? 'card';
  const distance = () => distanceFor(chosen(), el.custom.value);

  function renderTexts() {
    const lang = language();
    if (distance() === null) {
      writer.setText(el.verdict, translate(lang, 'cpiEnterDistance'));
      writer.setAttr(el.verdict, 'data-tone', 'caution');
      return;
    }
    if (shown.error !== null) {
      writer.setText(el.verdict, `${translate(lang, 'cpiUnavailable')} (${shown.error})`);
      writer.setAttr(el.verdict, 'data-tone', 'unavailable');
      return;
    }
    const view = cpiView(shown.reply ?? {}, lang, { linux, rateHz: rate(), ids: shown.ids });
    fillRows(doc, el.rows, view.rows);
    writer.setText(el.moving, view.moving);
    writer.setText(el.measured, view.measured);
    fillList(doc, el.steps, view.steps);
    writer.setText(el.asymmetry, view.asymmetry);
    writer.setText(el.slowFast, view.slowFast);
    const verdict = shown.reply ? view.verdict : { text: translate(lang, 'statsReading'), tone: 'waiting' };
    writer.setText(el.verdict, verdict.text);
    writer.setAttr(el.verdict, 'data-tone', verdict.tone);
    writer.setHidden(el.hwdb, view.hwdb === null);
    writer.setText(el.hwdbEntry, view.hwdb ?? '');
  }

  const poller = createCpiPoller({
    invoke,
    distance,
    render(reply) {
      shown.reply = reply;
      shown.error = null;
      renderTexts();
    },
    onError(error) {
      shown.error = String(error instanceof Error ? error.message : error);
      renderTexts();
    },
    now: () => win.performance.now(),
    setTimer: (callback, ms) => win.setTimeout(callback, ms),
    clearTimer: (handle) => win.clearTimeout(handle),
  });

  function setOpen(open) {
    writer.setAttr(el.opener, 'aria-expanded', String(open));
    if (!open) {
      poller.close();
      writer.setHidden(el.view, true);
      return;
    }
    shown.reply = null;
    shown.error = null;
    writer.setHidden(el.view, false);
    renderTexts();
    poller.open();
    if (linux) {
      // The hwdb entry names the mouse by its IDs: asked once per opening; a host without the command, or
      // mice of several kinds, leave the entry's placeholders.
      Promise.resolve(invoke('get_capture_devices', {}))
        .then((answer) => {
          shown.ids = measuredMouseIds(answer);
          if (!el.view.hidden) renderTexts();
        })
        .catch(() => {});
    }
    el.close.focus();
  }

  el.opener.setAttribute('tabindex', '0');
  el.opener.setAttribute('role', 'button');
  el.opener.setAttribute('aria-controls', 'cpi-view');
  el.opener.setAttribute('aria-expanded', 'false');
  el.opener.addEventListener('click', () => setOpen(el.view.hidden));
  el.opener.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.repeat) return;
    event.preventDefault();
    setOpen(el.view.hidden);
  });
  win.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || el.view.hidden) return;
    event.preventDefault();
    setOpen(false);
    el.opener.focus();
  });
  el.close.addEventListener('click', () => {
    setOpen(false);
    el.opener.focus();
  });
  el.reset.addEventListener('click', () => {
    poller.reset();
    shown.reply = null;
    renderTexts();
  });
  for (const input of el.choices) {
    input.addEventListener('change', () => {
      el.custom.disabled = chosen() !== 'custom';
      if (!el.custom.disabled) el.custom.focus();
      renderTexts();
    });
  }
  el.custom.addEventListener('input', renderTexts);

  return {
    isOpen: () => !el.view.hidden,
    applyLanguage() {
      const label = translate(language(), 'cpiOpenLabel');
      writer.setAttr(el.opener, 'aria-label', label);
      writer.setAttr(el.custom, 'placeholder', translate(language(), 'cpiCustomPlaceholder'));
      if (!el.view.hidden) renderTexts();
    },
  };
}
