// The Kestrav page's start-up: puts the layout into the document, joins the panels, the trace renderer and the
// poll loop to the document and to the host, and starts capture once the document has loaded. What it joins
// lives in modules of its own, whose pure parts run under `node --test`; only this module touches `window`
// and `document` when loaded, and only in a browser.
//
// The host is reached only through window.kestrav.invoke(command, args), which the shell injects before the
// page's scripts run and which returns a Promise.
import { createCpiView } from './cpi-view.js';
import { createDomWriter } from './dom-writer.js';
import { createFaultsPanel } from './faults-panel.js';
import { plotKeyToggles, spaceKeyDown, spaceKeyUp, statsKeyToggles } from './keys.js';
import { pageMarkup } from './markup.js';
import { createPlotView } from './plot-view.js';
import { createPoller } from './poller.js';
import { createReadoutsPanel } from './readouts.js';
import { createStatsPanel } from './stats-panel.js';
import { LANGUAGE_STORAGE_KEY, languageFromStored, otherLanguage, translate } from './texts.js';
import { createTraceRenderer } from './trace-renderer.js';

function readStoredLanguage(win) {
  try {
    // Reading `localStorage` itself can throw (storage denied for this document), not only getItem.
    return languageFromStored(win.localStorage.getItem(LANGUAGE_STORAGE_KEY));
  } catch {
    // Storage can be unavailable (disabled, opaque origin); the default language applies.
    return 'zh';
  }
}

function storeLanguage(win, language) {
  try {
    win.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch (error) {
    console.error('Failed to store the language', error);
  }
}

// The elements start-up itself reads or labels; each panel finds its own.
function findPageElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    canvas: byId('trace-canvas'),
    autoTrace: byId('auto-trace'),
    languageToggle: byId('language-toggle'),
    helpButton: byId('clear-help-button'),
    statsToggle: byId('stats-toggle'),
    footer: doc.querySelectorAll('.app-footer span'),
  };
}

/**
 * The parts of a started page: `page` is its state ({language, screenOrigin, keys}), `el` the elements of
 * findPageElements, `writer` the one dom-writer, `invoke` the host's, and the renderer, panels and poller.
 */
function createParts(win, doc) {
  const page = { language: readStoredLanguage(win), screenOrigin: null, keys: { spaceArmed: false }, rate: 0 };
  doc.getElementById('app').innerHTML = pageMarkup();
  const el = findPageElements(doc);
  const writer = createDomWriter();
  // Looked up per call: the page never caches which shell provided the bridge.
  const invoke = (command, args) => win.kestrav.invoke(command, args);
  const language = () => page.language;
  const renderer = createTraceRenderer(el.canvas, {
    getRect: () => el.canvas.getBoundingClientRect(),
    getDevicePixelRatio: () => win.devicePixelRatio,
    getScreenOrigin: () => page.screenOrigin,
    isAutoTrace: () => el.autoTrace.checked,
  });
  const readouts = createReadoutsPanel({ doc, writer, language });
  const faults = createFaultsPanel({ doc, win, writer, invoke, language });
  const stats = createStatsPanel({ doc, win, writer, invoke, language, onOpenChange: faults.setOpen });
  const cpi = createCpiView({ doc, win, writer, invoke, language, rate: () => page.rate });
  const plot = createPlotView({ doc, win, writer, invoke, language });
  const poller = createPoller({
    invoke,
    renderMetrics(snapshot) {
      page.rate = snapshot.polling_rate;
      readouts.render(snapshot);
      faults.noteSnapshot(snapshot);
    },
    drawTracePoints: renderer.drawTracePoints,
    clearTrace: renderer.clearTrace,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    onPollError(error) {
      console.error('Capture polling failed', error);
      readouts.showStatus('captureError');
    },
  });
  return { page, el, writer, invoke, renderer, readouts, stats, faults, cpi, plot, poller };
}

// Read-only counts of what the page received, for soak runs and end-to-end tests: nothing on screen
// changes, and no page script can alter them.
function exposeReceivedCounts(win, poller) {
  if (Object.prototype.hasOwnProperty.call(win, 'kestravReceived')) return;
  Object.defineProperty(win, 'kestravReceived', {
    value: Object.freeze({
      get snapshots() {
        return poller.state.snapshotsReceived;
      },
      get points() {
        return poller.state.pointsReceived;
      },
    }),
  });
}

function applyLanguage(doc, { page, el, writer, readouts, stats, faults, cpi, plot }) {
  const t = (key) => translate(page.language, key);
  for (const node of doc.querySelectorAll('[data-i18n]')) {
    writer.setText(node, t(node.dataset.i18n));
  }
  el.canvas.setAttribute('aria-label', t('canvasAria'));
  writer.setText(el.languageToggle, page.language === 'en' ? '中文' : 'EN');
  const toggleTitle = t(page.language === 'en' ? 'switchToChinese' : 'switchToEnglish');
  el.languageToggle.setAttribute('title', toggleTitle);
  el.languageToggle.setAttribute('aria-label', toggleTitle);
  el.helpButton.setAttribute('aria-label', t('clearHelpLabel'));
  readouts.applyLanguage();
  writer.setText(el.footer[0], t('inputFooter'));
  writer.setText(el.footer[1], t('build'));
  stats.applyLanguage();
  cpi.applyLanguage();
  plot.applyLanguage();
  faults.applyLanguage();
}

function listenForKeys(win, { page, stats, plot, poller }) {
  win.addEventListener('keydown', (event) => {
    if (spaceKeyDown(event, page.keys) === 'arm') event.preventDefault();
    if (statsKeyToggles(event)) stats.toggle();
    if (plotKeyToggles(event)) plot.toggle();
  });
  win.addEventListener('keyup', (event) => {
    if (spaceKeyUp(event, page.keys) !== 'clear') return;
    event.preventDefault();
    poller.requestClear().catch((error) => console.error('Failed to clear capture', error));
  });
  win.addEventListener('blur', () => {
    page.keys.spaceArmed = false;
  });
}

function listenForPointer(win, doc, { page, renderer }) {
  win.addEventListener('mousemove', (event) => {
    page.screenOrigin = { x: event.screenX - event.clientX, y: event.screenY - event.clientY };
  });
  // Sightings of the pointer over the window anchor a "sensor" trace. A mouseout with no related target means
  // the pointer left the document (the window), not just one element.
  win.addEventListener('mousemove', (event) => renderer.sensorAnchor.pointerMoved(event.clientX, event.clientY));
  doc.addEventListener('mouseout', (event) => {
    if (event.relatedTarget === null) renderer.sensorAnchor.pointerLeft();
  });
  win.addEventListener('contextmenu', (event) => event.preventDefault());
}

function listenForWindow(win, { el, invoke, renderer, stats, faults }) {
  win.addEventListener('resize', () => {
    renderer.resizeTraceCanvas();
    stats.redraw();
    faults.redraw();
  });
  // NOTE: the canvas's box can change without a window resize. The module script runs before the style
  // sheet has necessarily arrived (seen in WebKit on a loaded machine): the canvas is then sized at
  // DOMContentLoaded from its intrinsic 300 x 150, the sheet stretches it over the window later, and the
  // whole trace is drawn into a 300 x 150 backing store and lost off its edges. So the canvas is also sized
  // again whenever its own box changes.
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => renderer.resizeTraceCanvasIfChanged()).observe(el.canvas);
  }
  win.addEventListener('beforeunload', () => {
    try {
      Promise.resolve(invoke('set_capture_enabled', { enabled: false })).catch(() => {});
    } catch {
      // The page is going away; nothing is left to report to.
    }
  });
}

function listenForSwitches(win, doc, parts) {
  parts.el.statsToggle.addEventListener('click', () => parts.stats.toggle());
  parts.el.languageToggle.addEventListener('click', () => {
    parts.page.language = otherLanguage(parts.page.language);
    storeLanguage(win, parts.page.language);
    applyLanguage(doc, parts);
  });
}

async function startCapture(win, doc, parts) {
  applyLanguage(doc, parts);
  parts.readouts.arm();
  parts.renderer.resizeTraceCanvas();
  try {
    await parts.invoke('set_capture_enabled', { enabled: true });
  } catch (error) {
    console.error('Failed to start capture', error);
    parts.readouts.showStatus('captureError');
  }
  win.requestAnimationFrame(parts.poller.pollFrame);
  // Marker for end-to-end tests: start-up has run and polling is scheduled.
  doc.documentElement.dataset.ready = 'true';
}

function startPage(win, doc) {
  const parts = createParts(win, doc);
  exposeReceivedCounts(win, parts.poller);
  listenForKeys(win, parts);
  listenForPointer(win, doc, parts);
  listenForWindow(win, parts);
  listenForSwitches(win, doc, parts);
  doc.addEventListener('DOMContentLoaded', () => startCapture(win, doc, parts));
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  startPage(window, document);
}
