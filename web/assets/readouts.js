// The live readouts around the trace, from each capture snapshot: rate, DPI, the button slots, both wheels with
// their meters, position and maximum position, the capture status and the sensor note.
import { DASH, formatCount, formatPair } from './format.js';
import { translate } from './texts.js';
import { BUTTON_NAMES } from './trace-renderer.js';

export const WHEEL_MIN_RANGE = 100;
export const WHEEL_LIMIT = 9999;
export const VERTICAL_TICK_BASE_PX = 15;
export const HORIZONTAL_TICK_BASE_PX = 19;

/** Dictionary key of the status text; first match wins. */
export function captureStatusKey(snapshot) {
  if (snapshot && snapshot.capture_permission !== 'granted') return 'inputMonitoringRequired';
  if (!snapshot || !snapshot.active) return 'waitingForMotion';
  return 'receiving';
}

export function captureStatusText(snapshot, language) {
  return translate(language, captureStatusKey(snapshot));
}

/** What the DPI readout shows for a snapshot: value text, tooltip key and the two classes. */
export function dpiReadout(snapshot) {
  const known = snapshot.dpi !== null && snapshot.dpi !== undefined;
  const connected = snapshot.dpi_connected === true;
  return {
    text: known ? String(snapshot.dpi) : DASH,
    titleKey: known ? 'hidLive' : connected ? 'hidConnected' : 'hidDisconnected',
    connected,
    live: known,
  };
}

export function createWheelMeterState() {
  return { range: WHEEL_MIN_RANGE, previousTotalCount: 0 };
}

/**
 * One wheel meter refresh. Mutates `state` (range memory) and returns the clamped value, the marker
 * position (unrounded, with %) and the tick spacing (two decimals, with px).
 */
export function wheelMeterStep(delta, totalCount, state, baseSpacing, inverted) {
  const value = Math.min(WHEEL_LIMIT, Math.max(-WHEEL_LIMIT, delta));
  // A smaller total means the host's counters were reset: zoom back in.
  if (totalCount < state.previousTotalCount) state.range = WHEEL_MIN_RANGE;
  state.previousTotalCount = totalCount;
  state.range = Math.min(WHEEL_LIMIT, Math.max(WHEEL_MIN_RANGE, state.range, Math.abs(value)));
  let position = 50 + (value / state.range) * 50;
  if (inverted) position = 100 - position;
  const spacing = baseSpacing / (1 + Math.log10(state.range / WHEEL_MIN_RANGE));
  return { value, position: `${position}%`, tickSpacing: `${spacing.toFixed(2)}px` };
}

// The two wheels: the metrics fields of their counts (one per direction) and their delta, their elements (the
// two counts, the value on the meter, its marker, its track), and which way the meter runs.
const WHEELS = [
  {
    counts: ['wheel_up_count', 'wheel_down_count'],
    delta: 'wheel_delta',
    ids: ['wheel-up-count', 'wheel-down-count', 'wheel-raw-value', 'wheel-raw-marker'],
    track: '.raw-wheel-track-vertical',
    baseSpacing: VERTICAL_TICK_BASE_PX,
    inverted: true,
  },
  {
    counts: ['side_wheel_left_count', 'side_wheel_right_count'],
    delta: 'side_wheel_delta',
    ids: ['side-wheel-left-count', 'side-wheel-right-count', 'side-wheel-raw-value', 'side-wheel-raw-marker'],
    track: '.raw-wheel-track-horizontal',
    baseSpacing: HORIZONTAL_TICK_BASE_PX,
    inverted: false,
  },
];

function findReadoutElements(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    rate: byId('observed-rate'),
    dpiValue: byId('dpi-value'),
    dpiSection: doc.querySelector('.dpi-section'),
    position: byId('cursor-position'),
    maxPosition: byId('max-position'),
    statusDot: byId('status-dot'),
    status: byId('capture-status'),
    sensorNote: byId('sensor-note'),
    wheels: WHEELS.map((wheel) => {
      const [first, second, value, marker] = wheel.ids.map(byId);
      const track = doc.querySelector(wheel.track);
      return { ...wheel, first, second, value, marker, track, meter: createWheelMeterState() };
    }),
    slots: BUTTON_NAMES.map((name) => ({
      name,
      slot: doc.querySelector(`.button-event[data-button="${name}"]`),
      down: byId(`${name}-down`),
      up: byId(`${name}-up`),
    })),
  };
}

function renderWheel(writer, wheel, metrics) {
  const [first, second] = wheel.counts;
  writer.setText(wheel.first, formatCount(metrics[first]));
  writer.setText(wheel.second, formatCount(metrics[second]));
  const total = metrics[first] + metrics[second];
  const step = wheelMeterStep(metrics[wheel.delta], total, wheel.meter, wheel.baseSpacing, wheel.inverted);
  writer.setProperty(wheel.marker, '--marker-position', step.position);
  writer.setProperty(wheel.track, '--tick-spacing', step.tickSpacing);
  writer.setText(wheel.value, formatCount(step.value));
}

function renderButtons(writer, slots, metrics) {
  for (const { name, slot, down, up } of slots) {
    writer.setText(down, formatCount(metrics.button_counts[`${name}_down`]));
    writer.setText(up, formatCount(metrics.button_counts[`${name}_up`]));
    slot.classList.toggle('pressed', metrics.buttons[name] === true);
  }
}

/**
 * The readouts in the document: doc, writer (dom-writer.js), language() -> the page's language now.
 * render(snapshot) shows a snapshot; showStatus(key) puts a text of texts.js in the status line until the
 * next snapshot.
 */
export function createReadoutsPanel({ doc, writer, language }) {
  const el = findReadoutElements(doc);
  let lastSnapshot = null;

  function showStatus(key) {
    writer.setText(el.status, translate(language(), key));
  }

  function showDpi(snapshot) {
    const readout = dpiReadout(snapshot);
    writer.setText(el.dpiValue, readout.text);
    writer.setAttr(el.dpiSection, 'title', translate(language(), readout.titleKey));
    el.dpiSection.classList.toggle('connected', readout.connected);
    el.dpiSection.classList.toggle('live', readout.live);
  }

  function render(snapshot) {
    lastSnapshot = snapshot;
    const m = snapshot.metrics;
    writer.setText(el.rate, String(snapshot.observed_rate));
    writer.setText(el.position, formatPair(m.position[0], m.position[1]));
    writer.setText(el.maxPosition, formatPair(m.max_x, m.max_y));
    showDpi(snapshot);
    for (const wheel of el.wheels) renderWheel(writer, wheel, m);
    renderButtons(writer, el.slots, m);
    el.statusDot.classList.toggle('live', snapshot.active === true);
    showStatus(captureStatusKey(snapshot));
    // Sensor counts are not screen positions: the trace's place on the page is only anchored, so say so.
    writer.setHidden(el.sensorNote, snapshot.coordinate_space !== 'sensor');
  }

  return {
    render,
    showStatus,
    /** Start-up: the status dot armed, waiting for the first motion. */
    arm() {
      el.statusDot.classList.add('armed');
      showStatus('waitingForMotion');
    },
    applyLanguage() {
      showStatus(captureStatusKey(lastSnapshot));
      if (lastSnapshot) showDpi(lastSnapshot);
    },
  };
}
