// The page's layout: the trace's canvas under a frame of readouts (top rail with the brand, rate, DPI, the
// button slots and the switches; the statistics panel and the plot view; position and auto trace in the
// corner; the two wheels).
// Texts are filled in by language (data-i18n keys of texts.js); each panel writes its own figures.
import { plotViewMarkup } from './plot-view.js';
import { statsPanelMarkup } from './stats-panel.js';

export const LOGO_PATH = '/assets/orvan-kestrav-logo-BbQ69Q4G.png';

function buttonSlot(label, name) {
  if (!name) {
    return (
      `<div class="button-event reserved" aria-disabled="true"><b>${label}</b>` +
      '<span><i>0</i>/<i>0</i></span></div>'
    );
  }
  return (
    `<div class="button-event" data-button="${name}"><b>${label}</b>` +
    `<span><i id="${name}-down">0</i>/<i id="${name}-up">0</i></span>` +
    `<sup class="chatter-mark" id="${name}-chatter" hidden></sup></div>`
  );
}

export function pageMarkup() {
  const slots = [
    buttonSlot('L', 'left'),
    buttonSlot('M', 'middle'),
    buttonSlot('R', 'right'),
    buttonSlot('4', 'x1'),
    buttonSlot('5', 'x2'),
  ];
  for (let label = 6; label <= 12; label += 1) slots.push(buttonSlot(String(label), null));
  return `<main class="app-shell">
<section class="canvas-stage"><canvas id="trace-canvas"></canvas></section>
<section class="perimeter-frame" aria-label="Mouse input metrics">
<header class="topbar">
<div class="brand"><img class="brand-logo" src="${LOGO_PATH}" alt="Orvan Kestrav" draggable="false"></div>
<div class="button-console-anchor">
<div class="top-metrics" aria-label="Polling rate and DPI">
<div class="top-metric polling-rate-metric"><span>RATE:</span><strong id="observed-rate">0</strong><em>Hz</em></div>
<div class="top-metric dpi-section"><span>DPI:</span><strong id="dpi-value">\u2014</strong></div>
</div>
<section class="button-console" aria-label="Mouse button events">${slots.join('')}</section>
</div>
<div class="session-state">
<span class="status-dot" id="status-dot"></span>
<div><small data-i18n="captureStatus"></small><strong id="capture-status"></strong></div>
<button class="language-toggle" id="language-toggle" type="button"></button>
<button class="stats-toggle" id="stats-toggle" type="button" aria-expanded="false" aria-controls="stats-panel" data-i18n="statsToggle"></button>
<button class="stats-toggle plot-toggle" id="plot-toggle" type="button" aria-expanded="false" aria-controls="plot-view" data-i18n="plotToggle"></button>
</div>
</header>
${statsPanelMarkup()}
${plotViewMarkup()}
<aside class="corner-info" aria-label="Pointer metrics">
<div class="corner-readouts">
<section class="coordinate-row position-section"><span>POSITION</span><strong class="coordinate-value" id="cursor-position">[0,0]</strong></section>
<section class="coordinate-row max-position-section"><span>MAX POSITION</span><strong class="coordinate-value" id="max-position">[0,0]</strong></section>
</div>
<p class="sensor-note" id="sensor-note" data-i18n="sensorTraceNote" hidden></p>
<label class="auto-trace-toggle" for="auto-trace">
<input id="auto-trace" type="checkbox">
<span data-i18n="autoTrace"></span>
<button class="clear-help-button" id="clear-help-button" type="button" aria-describedby="clear-help-message">?</button>
<span class="clear-help-message" id="clear-help-message" role="tooltip" data-i18n="instructionDetail"></span>
</label>
</aside>
<aside class="wheel-control vertical-wheel-control">
<div class="vertical-wheel-layout">
<div class="direction-value wheel-up-value"><strong id="wheel-up-count">0</strong></div>
<div class="vertical-meter-row"><div class="raw-wheel-track raw-wheel-track-vertical"><i id="wheel-raw-marker"></i><strong class="track-raw-value" id="wheel-raw-value">0</strong></div></div>
<div class="direction-value wheel-down-value"><strong id="wheel-down-count">0</strong></div>
</div>
</aside>
<aside class="wheel-control horizontal-wheel-control">
<div class="horizontal-wheel-layout">
<div class="direction-value wheel-left-value"><strong id="side-wheel-left-count">0</strong></div>
<div class="horizontal-meter-stack"><div class="raw-wheel-track raw-wheel-track-horizontal"><i id="side-wheel-raw-marker"></i><strong class="track-raw-value" id="side-wheel-raw-value">0</strong></div></div>
<div class="direction-value wheel-right-value"><strong id="side-wheel-right-count">0</strong></div>
</div>
<footer class="app-footer"><span></span><span></span></footer>
</aside>
</section>
</main>`;
}
