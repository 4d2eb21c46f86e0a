// The mice's USB links and why a mouse is silent, from one get_capture_devices answer: the statistics
// panel's link lines and capture reasons, and the rate readout's tooltip. Pure, so it runs under node --test.
import { translate, translateWith } from './texts.js';
import { isFiniteNumber as finite } from './format.js';

// The link's speed by its Mb/s, as usb_device/speed names it (and the hub on Windows).
const SPEED_KEYS = {
  1.5: 'linkSpeedLow',
  12: 'linkSpeedFull',
  480: 'linkSpeedHigh',
  5000: 'linkSpeedSuper',
  10000: 'linkSpeedSuperPlus',
  20000: 'linkSpeedSuperPlus',
};

/** An interval in µs as people read it: "125 µs", "1 ms", "4.096 s". */
export function intervalText(us) {
  if (us >= 1e6) return `${us / 1e6} s`;
  if (us >= 1000) return `${us / 1000} ms`;
  return `${us} \u00b5s`;
}

/**
 * One link in the page's language: "USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz", with "polled
 * every 8 ms" when the controller polls at another interval; "" for no link or one without figures.
 */
export function linkLine(link, language) {
  if (!link || typeof link !== 'object') return '';
  if (link.bus === 'bluetooth') return translate(language, 'linkBluetooth');
  if (link.bus !== 'usb' || !finite(link.interval_us) || !finite(link.scheduled_interval_us)) return '';
  if (!finite(link.ceiling_hz)) return '';
  const speedKey = SPEED_KEYS[link.speed_mbps];
  const values = {
    speed: speedKey ? translate(language, speedKey) : `${link.speed_mbps} Mb/s`,
    interval: intervalText(link.interval_us),
    polled: intervalText(link.scheduled_interval_us),
    ceiling: Math.round(link.ceiling_hz * 100) / 100,
  };
  const key = link.scheduled_interval_us === link.interval_us ? 'linkUsb' : 'linkUsbPolled';
  return translateWith(language, key, values);
}

/**
 * The panel's lines for one answer ({rules, devices: [{path, name, readable, reason, link}]}); anything else
 * reads as no device. `links`: one line per readable mouse with a link, named when there are several;
 * `reasons`: one line per mouse that cannot be used as it is; `tooltip`: the links, one a line.
 */
export function deviceLines(answer, language) {
  const devices = Array.isArray(answer?.devices) ? answer.devices.filter((d) => d && typeof d === 'object') : [];
  const linked = devices.filter((d) => d.readable === true && linkLine(d.link, language) !== '');
  const links = linked.map((d) =>
    linked.length > 1 ? `${String(d.name)}: ${linkLine(d.link, language)}` : linkLine(d.link, language),
  );
  const reasons = devices
    .filter((d) => typeof d.reason === 'string' && d.reason !== '')
    .map((d) => translateWith(language, 'captureReason', { path: String(d.path), reason: d.reason }));
  const system = answer?.rules === 'windows' ? 'linkRulesWindows' : answer?.rules === 'linux' ? 'linkRulesLinux' : '';
  const tooltip = links.length > 0 && system ? [...links, translate(language, system)].join('\n') : links.join('\n');
  return { links, reasons, tooltip };
}
