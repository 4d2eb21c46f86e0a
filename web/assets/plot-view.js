// The PLOT view: the host's plot of the reports since the last clear (get_plot), with its type, range, style and
// moving average chosen here, and the two ways to save it (save_plot, then get_save_result until the system's
// save dialog is done). The SVG is the host's; the page only shows it as an image (never as markup, so nothing
// in it runs and the page's CSP stays as it is) and draws that image onto a canvas for the PNG. Closed, the view
// asks nothing: the page polls exactly as without it.
import { formatCount, isFiniteNumber as finite } from './format.js';
import { createPacedPoller, windowTimers } from './paced-poller.js';
import { translate, translateWith } from './texts.js';

export const PLOT_INTERVAL_MS = 500; // at most 2 get_plot requests a second while open
export const SAVE_POLL_MS = 250; // get_save_result while a save is pending

// The choices of the view's selects: the option's value, the text key of its name and what the host is sent.
// The first of each list is the default, except the range's (DEFAULT_RANGE).
export const PLOT_TYPES = [
  'interval',
  'frequency',
  'xcount',
  'ycount',
  'xycount',
  'xvelocity',
  'yvelocity',
  'xyvelocity',
  'xy',
].map((value) => ({ value, key: `plotType_${value}` }));
// Seconds before the last report; "all" is everything since the last clear (null to the host).
export const PLOT_RANGES = [
  { value: '5', key: 'plotRangeLast', s: 5 },
  { value: '10', key: 'plotRangeLast', s: 10 },
  { value: '30', key: 'plotRangeLast', s: 30 },
  { value: '60', key: 'plotRangeLast', s: 60 },
  { value: 'all', key: 'plotRangeAll', s: null },
];
export const DEFAULT_RANGE = '10';
export const PLOT_STYLES = ['lines', 'stems', 'dots'].map((value) => ({ value, key: `plotStyle_${value}` }));
export const PLOT_AVERAGES = [0, 1, 2, 4, 8, 16].map((ms) => ({
  value: String(ms),
  key: ms === 0 ? 'plotAverageOff' : 'plotAverageMs',
  ms,
}));

/**
 * The get_plot arguments for the chosen values of the selects ({type, range, style, average} as their option
 * values) and the image area's size in CSS px (whole px, at least 1).
 */
export function plotArgs(chosen, size) {
  const range = PLOT_RANGES.find((r) => r.value === chosen.range) ?? PLOT_RANGES.find((r) => r.value === DEFAULT_RANGE);
  const average = PLOT_AVERAGES.find((a) => a.value === chosen.average) ?? PLOT_AVERAGES[0];
  return {
    type: chosen.type,
    range_s: range.s,
    style: chosen.style,
    average_ms: average.ms,
    width: Math.max(1, Math.floor(size.width)),
    height: Math.max(1, Math.floor(size.height)),
  };
}

/** True when two get_plot argument sets ask for the same plot (the size aside). */
export function samePlot(a, b) {
  return a.type === b.type && a.range_s === b.range_s && a.style === b.style && a.average_ms === b.average_ms;
}

/** The image URL of an SVG document: percent-encoded text, so any byte of it survives. */
export function svgDataUrl(svg) {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const REFUSAL_KEYS = { no_cpi: 'plotRefusedNoCpi', no_reports: 'plotRefusedNoReports' };

/**
 * The status line's plot part for one get_plot reply: {text, tone}. A refusal with a known code reads in the
 * page's words, any other in the host's; a plot says how many reports it holds and how many fell out of the
 * history.
 */
export function plotReplyStatus(reply, language) {
  const refusal = reply?.refusal;
  if (refusal) {
    const key = REFUSAL_KEYS[refusal.code];
    const text = key ? translate(language, key) : String(refusal.text ?? refusal.code ?? '');
    return { text, tone: 'caution' };
  }
  const parts = [];
  if (finite(reply?.reports)) parts.push(translateWith(language, 'plotReports', { n: formatCount(reply.reports) }));
  if (finite(reply?.lost) && reply.lost > 0) {
    parts.push(translateWith(language, 'plotLost', { n: formatCount(reply.lost) }));
  }
  return { text: parts.join(' \u00b7 '), tone: reply?.lost > 0 ? 'caution' : 'trusted' };
}

/**
 * The status line's save part: `save` is {state: "idle"|"saving"|"pending"|"saved"|"cancelled"|"failed", path,
 * error}; "saving" is before the host answered save_plot, "pending" while its dialog is open.
 */
export function saveStatus(save, language) {
  switch (save.state) {
    case 'saving':
    case 'pending':
      return { text: translate(language, 'plotSaving'), tone: 'waiting' };
    case 'saved':
      return { text: translateWith(language, 'plotSaved', { path: save.path ?? '' }), tone: 'trusted' };
    case 'cancelled':
      return { text: translate(language, 'plotSaveCancelled'), tone: 'waiting' };
    case 'failed':
      return { text: translateWith(language, 'plotSaveFailed', { error: save.error ?? '' }), tone: 'caution' };
    default:
      return null;
  }
}

/** The base64 payload of a data: URL (what follows the first comma), as save_plot takes it. */
export function dataUrlPayload(url) {
  const comma = url.indexOf(',');
  return comma < 0 ? '' : url.slice(comma + 1);
}

/**
 * The get_plot requests of the open view. `deps`: invoke(command, args) -> Promise; args() -> the arguments now
 * (plotArgs), or null to ask nothing this turn; render(reply, args); onError(error); now() in ms;
 * setTimer(callback, ms) -> handle; clearTimer(handle). At most one request per PLOT_INTERVAL_MS, none while
 * closed; an answer for a plot no longer chosen (a control changed while it was on its way) is dropped, the
 * next turn asks for the new one.
 */
export function createPlotPoller(deps) {
  return createPacedPoller({
    ...deps,
    intervalMs: PLOT_INTERVAL_MS,
    request() {
      const args = deps.args();
      if (args === null) return null;
      return Promise.resolve(deps.invoke('get_plot', args)).then((reply) => ({ reply, args }));
    },
    render({ reply, args }) {
      const now = deps.args();
      if (now !== null && samePlot(now, args)) deps.render(reply, args);
    },
  });
}

/**
 * One save at a time: start(request) calls save_plot with the arguments `request()` gives (a Promise, as
 * drawing the PNG is asynchronous), then get_save_result every SAVE_POLL_MS while the host says "pending".
 * `deps`: invoke; render(save) after every change of {state, path, error}; active() -> false while the view is
 * closed (pause() stops the asking, resume() picks it up again); setTimer; clearTimer.
 */
export function createSaveFlow(deps) {
  const save = { state: 'idle', ticket: null, path: null, error: null, timer: null };
  const busy = () => save.state === 'saving' || save.state === 'pending';

  function settle(state, { path = null, error = null } = {}) {
    save.state = state;
    save.path = path;
    save.error = error;
    save.ticket = null;
    deps.render(save);
  }
  const failWith = (error) => settle('failed', { error: String(error instanceof Error ? error.message : error) });

  function schedule() {
    if (save.state !== 'pending' || save.timer !== null || !deps.active()) return;
    save.timer = deps.setTimer(poll, SAVE_POLL_MS);
  }

  async function poll() {
    save.timer = null;
    if (save.state !== 'pending' || !deps.active()) return;
    const ticket = save.ticket;
    try {
      const result = await deps.invoke('get_save_result', { ticket });
      if (save.ticket !== ticket) return;
      if (result?.state === 'saved') settle('saved', { path: result.path });
      else if (result?.state === 'cancelled') settle('cancelled');
      else if (result?.state === 'failed') settle('failed', { error: result.error });
      else if (result?.state !== 'pending') failWith(`unexpected save state: ${String(result?.state)}`);
    } catch (error) {
      if (save.ticket === ticket) failWith(error);
    }
    schedule();
  }

  return {
    save,
    busy,
    async start(request) {
      if (busy()) return;
      save.state = 'saving';
      save.path = null;
      save.error = null;
      deps.render(save);
      try {
        const answer = await deps.invoke('save_plot', await request());
        if (!finite(answer?.ticket)) throw new Error('save_plot answered no ticket');
        save.state = 'pending';
        save.ticket = answer.ticket;
        deps.render(save);
        schedule();
      } catch (error) {
        failWith(error);
      }
    },
    resume: schedule,
    // A finished save's outcome is forgotten (the status line stops saying it); a pending one is kept.
    forget() {
      if (!busy()) settle('idle');
    },
    pause() {
      if (save.timer !== null) deps.clearTimer(save.timer);
      save.timer = null;
    },
  };
}

function options(list, language) {
  return list
    .map((choice) => {
      const selected = list === PLOT_RANGES && choice.value === DEFAULT_RANGE ? ' selected' : '';
      return `<option value="${choice.value}"${selected}>${optionText(choice, language)}</option>`;
    })
    .join('');
}

function optionText(choice, language) {
  if ('s' in choice && choice.s !== null) return translateWith(language, choice.key, { s: choice.s });
  if ('ms' in choice && choice.ms > 0) return translateWith(language, choice.key, { ms: choice.ms });
  return translate(language, choice.key);
}

// The view's selects: id, the text key of its label, and its choices.
const SELECTS = [
  ['plot-type', 'plotTypeLabel', PLOT_TYPES],
  ['plot-range', 'plotRangeLabel', PLOT_RANGES],
  ['plot-style', 'plotStyleLabel', PLOT_STYLES],
  ['plot-average', 'plotAverageLabel', PLOT_AVERAGES],
];

export function plotViewMarkup() {
  const selects = SELECTS.map(
    ([id, key, list]) =>
      `<label class="plot-control"><span data-i18n="${key}"></span><select id="${id}">${options(list, 'en')}</select></label>`,
  ).join('');
  return `<section class="plot-view" id="plot-view" role="dialog" aria-labelledby="plot-title" hidden>
<header class="plot-head"><strong id="plot-title" data-i18n="plotTitle"></strong><span class="plot-actions"><button class="plot-button" id="plot-save-png" type="button" data-i18n="plotSavePng" disabled></button><button class="plot-button" id="plot-save-svg" type="button" data-i18n="plotSaveSvg" disabled></button><button class="plot-button" id="plot-close" type="button" data-i18n="plotClose"></button></span></header>
<div class="plot-controls">${selects}</div>
<div class="plot-frame" id="plot-frame"><img class="plot-image" id="plot-image" alt="" draggable="false" hidden></div>
<p class="plot-status" id="plot-status"></p>
</section>`;
}

function findPlotElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    toggle: byId('plot-toggle'),
    view: byId('plot-view'),
    frame: byId('plot-frame'),
    image: byId('plot-image'),
    status: byId('plot-status'),
    savePng: byId('plot-save-png'),
    saveSvg: byId('plot-save-svg'),
    close: byId('plot-close'),
    selects: Object.fromEntries(SELECTS.map(([id]) => [id, byId(id)])),
  };
}

/**
 * The shown image drawn onto a canvas of the asked size, as save_plot's PNG arguments. The canvas is the asked
 * CSS size in pixels (not device pixels): the file is the plot as the renderer laid it out.
 */
async function pngArgs(doc, url, size) {
  // A new image of the URL shown at the click: the view's own may be replaced by the next plot meanwhile.
  const image = doc.createElement('img');
  image.src = url;
  await image.decode();
  const canvas = doc.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext('2d').drawImage(image, 0, 0, size.width, size.height);
  return { format: 'png', png_base64: dataUrlPayload(canvas.toDataURL('image/png')) };
}

/**
 * The view in the document, closed at start: doc, win, writer (dom-writer.js), invoke (the host's), language()
 * -> the page's language now. The caller wires the P key to toggle(); the PLOT switch, Escape and the close
 * button are wired here.
 */
export function createPlotView({ doc, win, writer, invoke, language }) {
  const el = findPlotElements(doc);
  // The last plot shown (its svg and the arguments it was asked with) or the last refusal or error.
  const shown = { reply: null, args: null, error: null, loggedError: null };

  const chosen = () => ({
    type: el.selects['plot-type'].value,
    range: el.selects['plot-range'].value,
    style: el.selects['plot-style'].value,
    average: el.selects['plot-average'].value,
  });
  // The image area inside the frame's border, in CSS px (plotArgs cuts it to whole px: clientWidth would
  // round up and the plot would be scaled down to fit).
  const frameSize = () => {
    const box = el.frame.getBoundingClientRect();
    return { width: box.width - 2 * el.frame.clientLeft, height: box.height - 2 * el.frame.clientTop };
  };
  const hasPlot = () => typeof shown.reply?.svg === 'string' && shown.error === null;

  const saves = createSaveFlow({
    invoke,
    render: () => renderStatus(),
    active: () => !el.view.hidden,
    ...windowTimers(win),
  });

  function renderStatus() {
    const lang = language();
    let plot = { text: translate(lang, 'plotReading'), tone: 'waiting' };
    if (shown.error !== null) {
      plot = { text: translateWith(lang, 'plotUnavailable', { error: shown.error }), tone: 'unavailable' };
    } else if (shown.reply) {
      plot = plotReplyStatus(shown.reply, lang);
    }
    const saving = saveStatus(saves.save, lang);
    const text = [plot.text, saving?.text].filter(Boolean).join(' \u00b7 ');
    writer.setText(el.status, text);
    writer.setAttr(el.status, 'data-tone', saving && saving.tone !== 'trusted' ? saving.tone : plot.tone);
    const disabled = !hasPlot() || saves.busy();
    el.savePng.disabled = disabled;
    el.saveSvg.disabled = disabled;
  }

  function renderImage() {
    if (hasPlot()) {
      const url = svgDataUrl(shown.reply.svg);
      if (el.image.getAttribute('src') !== url) el.image.setAttribute('src', url);
      writer.setHidden(el.image, false);
    } else {
      writer.setHidden(el.image, true);
    }
  }

  const poller = createPlotPoller({
    invoke,
    args: () => plotArgs(chosen(), frameSize()),
    render(reply, args) {
      shown.reply = reply;
      shown.args = args;
      shown.error = null;
      shown.loggedError = null;
      renderImage();
      renderStatus();
    },
    onError(error) {
      const message = String(error instanceof Error ? error.message : error);
      // Quiet: a host without the command refuses every request; say so once, not twice a second.
      if (shown.loggedError !== message) console.warn('Plot failed', error);
      shown.loggedError = message;
      shown.error = message;
      renderImage();
      renderStatus();
    },
    ...windowTimers(win),
  });

  function setOpen(open) {
    el.toggle.classList.toggle('open', open);
    writer.setAttr(el.toggle, 'aria-expanded', String(open));
    if (!open) {
      poller.close();
      saves.pause();
      writer.setHidden(el.view, true);
      return;
    }
    // A plot from an earlier opening would be stale: start empty and show the first answer.
    shown.reply = null;
    shown.args = null;
    shown.error = null;
    saves.forget();
    writer.setHidden(el.view, false);
    renderImage();
    renderStatus();
    poller.open();
    saves.resume();
  }

  function closeAndReturn() {
    setOpen(false);
    el.toggle.focus();
  }

  el.toggle.addEventListener('click', () => setOpen(el.view.hidden));
  el.close.addEventListener('click', closeAndReturn);
  win.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || el.view.hidden) return;
    event.preventDefault();
    closeAndReturn();
  });
  // A changed choice is asked for at the next turn (at once when the last request is half a second old);
  // until its answer the status says the plot is being read.
  for (const select of Object.values(el.selects)) {
    select.addEventListener('change', () => {
      shown.reply = null;
      shown.error = null;
      renderImage();
      renderStatus();
    });
  }
  el.savePng.addEventListener('click', () => {
    if (!hasPlot()) return;
    const size = { width: shown.args.width, height: shown.args.height };
    const url = svgDataUrl(shown.reply.svg);
    saves.start(() => pngArgs(doc, url, size));
  });
  el.saveSvg.addEventListener('click', () => {
    if (hasPlot()) saves.start(async () => ({ format: 'svg' }));
  });

  return {
    toggle: () => setOpen(el.view.hidden),
    isOpen: () => !el.view.hidden,
    applyLanguage() {
      const lang = language();
      const label = translate(lang, 'plotToggleLabel');
      writer.setAttr(el.toggle, 'title', label);
      writer.setAttr(el.toggle, 'aria-label', label);
      writer.setAttr(el.image, 'alt', translate(lang, 'plotImageLabel'));
      for (const [id, , list] of SELECTS) {
        const nodes = el.selects[id].options;
        list.forEach((choice, index) => writer.setText(nodes[index], optionText(choice, lang)));
      }
      if (!el.view.hidden) renderStatus();
    },
  };
}
