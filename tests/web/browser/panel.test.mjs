// The page in Debian's Chromium with a stand-in host: start-up, readouts, language, keys, errors, layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageHost, play, snapshot, calls, text } from '../support/browser.mjs';
import { PROJECT_VERSION } from '../support/server.mjs';

const open = usePageHost();

const busy = snapshot({
  observed_rate: 998,
  active: true,
  dpi: 1600,
  dpi_connected: true,
  metrics: {
    buttons: { left: false, middle: false, right: true, x1: false, x2: false },
    button_counts: {
      left_down: 12345, left_up: 12344, middle_down: 0, middle_up: 0, right_down: 2,
      right_up: 1, x1_down: 3, x1_up: 3, x2_down: 4, x2_up: 4,
    },
    position: [-812, 440],
    max_x: 1910,
    max_y: 10620,
    wheel_delta: 20000,
    wheel_up_count: 20000,
    wheel_down_count: 0,
    side_wheel_delta: -50,
    side_wheel_left_count: 50,
    side_wheel_right_count: 0,
  },
});

test('start-up: document, markup, enabling capture and the ready marker', async () => {
  const { page, context, pageErrors } = await open({});
  const first = await page.evaluate(() => window.__standIn.calls[0]);
  assert.deepEqual(first, { command: 'set_capture_enabled', args: { enabled: true } });
  assert.equal(await page.title(), 'Orvan Kestrav');
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
  assert.equal(await page.getAttribute('meta[name="theme-color"]', 'content'), '#080b0a');
  assert.ok(await page.locator('#status-dot.armed').count());
  assert.equal(await page.locator('.button-event').count(), 12);
  assert.equal(await page.locator('.button-event.reserved[aria-disabled="true"]').count(), 7);
  assert.equal(await page.getAttribute('.brand-logo', 'draggable'), 'false');
  const logo = await page.evaluate(() => {
    const img = document.querySelector('.brand-logo');
    return { w: img.naturalWidth, h: img.naturalHeight, box: img.getBoundingClientRect().width };
  });
  assert.deepEqual(logo, { w: 1254, h: 1254, box: 49 });
  // Polls follow animation frames and are gated to at most 60 a second.
  const before = (await calls(page, 'get_capture_snapshot')).length;
  await page.waitForTimeout(1000);
  const polled = (await calls(page, 'get_capture_snapshot')).length - before;
  assert.ok(polled > 5 && polled <= 62, `${polled} polls in one second`);
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('readouts and classes after a refresh', async () => {
  const { page, context } = await open({ language: 'en' });
  await play(page, [busy]);
  await page.waitForFunction(() => document.getElementById('observed-rate').textContent === '998');
  const read = (ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
  assert.deepEqual(
    await read(['dpi-value', 'cursor-position', 'max-position', 'capture-status', 'wheel-up-count', 'wheel-down-count',
      'wheel-raw-value', 'side-wheel-left-count', 'side-wheel-right-count', 'side-wheel-raw-value']),
    ['1600', '[-812,440]', '[1910,10620]', 'RECEIVING', '20,000', '0', '9,999', '50', '0', '-50'],
  );
  assert.deepEqual(
    await read(['left-down', 'left-up', 'right-down', 'right-up', 'x1-down', 'x2-up']),
    ['12,345', '12,344', '2', '1', '3', '4'],
  );
  const state = await page.evaluate(() => ({
    pressed: [...document.querySelectorAll('.button-event.pressed')].map((e) => e.dataset.button),
    dpiClass: document.querySelector('.dpi-section').className,
    dpiTitle: document.querySelector('.dpi-section').title,
    dot: document.getElementById('status-dot').className,
    marker: document.getElementById('wheel-raw-marker').style.getPropertyValue('--marker-position'),
    tick: document.querySelector('.raw-wheel-track-vertical').style.getPropertyValue('--tick-spacing'),
    sideMarker: document.getElementById('side-wheel-raw-marker').style.getPropertyValue('--marker-position'),
    sideTick: document.querySelector('.raw-wheel-track-horizontal').style.getPropertyValue('--tick-spacing'),
    reservedCounts: [...document.querySelectorAll('.button-event.reserved i')].every((i) => i.textContent === '0'),
  }));
  assert.deepEqual(state, {
    pressed: ['right'],
    dpiClass: 'top-metric dpi-section connected live',
    dpiTitle: 'DPI DATA RECEIVED',
    dot: 'status-dot armed live',
    marker: '0%',
    tick: '5.00px',
    sideMarker: '25%',
    sideTick: '19.00px',
    reservedCounts: true,
  });
  // The marker at the top end stays whole on the track: its centre 5.5 px inside the end.
  await page.waitForFunction(() => document.getAnimations().length === 0); // the .16s marker move is over
  const geometry = await page.evaluate(() => {
    const track = document.querySelector('.raw-wheel-track-vertical').getBoundingClientRect();
    const marker = document.getElementById('wheel-raw-marker').getBoundingClientRect();
    return { trackTop: track.top, markerTop: marker.top, markerHeight: marker.height };
  });
  assert.equal(geometry.markerHeight, 11);
  // Inside the 1 px border, the centre sits 5.5 px from the end, so the marker's top meets the track's top.
  assert.ok(Math.abs(geometry.markerTop - (geometry.trackTop + 1)) < 0.6, JSON.stringify(geometry));

  // Waiting for DPI data, permission missing, input idle.
  await play(page, [snapshot({ dpi: null, dpi_connected: true, capture_permission: 'denied', active: true, clear_signal: 0 })]);
  await page.waitForFunction(() => document.getElementById('dpi-value').textContent === '\u2014');
  const after = await page.evaluate(() => ({
    dpiClass: document.querySelector('.dpi-section').className,
    dpiTitle: document.querySelector('.dpi-section').title,
    status: document.getElementById('capture-status').textContent,
    pressed: document.querySelectorAll('.button-event.pressed').length,
  }));
  assert.deepEqual(after, {
    dpiClass: 'top-metric dpi-section connected',
    dpiTitle: 'DPI PORT CONNECTED \u00b7 WAITING FOR DATA',
    status: 'INPUT MONITORING REQUIRED',
    pressed: 0,
  });
  await play(page, [snapshot({ active: false })]);
  await page.waitForFunction(() => document.getElementById('capture-status').textContent === 'WAITING FOR MOTION');
  assert.equal(await page.getAttribute('#status-dot', 'class'), 'status-dot armed');
  assert.equal(await page.getAttribute('.dpi-section', 'title'), 'DPI PORT NOT CONNECTED');
  await context.close();
});

test('the panel writes the DOM at most every 100 ms and only what changed', async () => {
  const { page, context } = await open({ language: 'en', base: busy });
  await page.waitForFunction(() => document.getElementById('observed-rate').textContent === '998');
  const mutations = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const observer = new MutationObserver((records) => seen.push(records.length));
        observer.observe(document.querySelector('.perimeter-frame'), { subtree: true, childList: true, attributes: true, characterData: true });
        setTimeout(() => {
          observer.disconnect();
          resolve(seen.length);
        }, 600);
      }),
  );
  assert.equal(mutations, 0, 'an unchanged snapshot writes nothing');
  const times = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const stamps = [];
        let n = 0;
        const observer = new MutationObserver(() => stamps.push(performance.now()));
        observer.observe(document.getElementById('observed-rate'), { childList: true, characterData: true, subtree: true });
        const timer = setInterval(() => {
          n += 1;
          window.__standIn.base = { ...window.__standIn.base, observed_rate: 1000 + n };
        }, 4);
        setTimeout(() => {
          clearInterval(timer);
          observer.disconnect();
          resolve(stamps);
        }, 700);
      }),
  );
  // The gate runs on frame timestamps (exact cases in the unit tests); here, with a new value on every poll,
  // the panel must still change only a few times in 700 ms rather than on each of about 42 frames.
  assert.ok(times.length >= 2 && times.length <= 8, `${times.length} refreshes in 700 ms`);
  await context.close();
});

test('language: Chinese by default, toggle, stored across a reload', async () => {
  const { page, context } = await open({});
  const texts = () =>
    page.evaluate(() => ({
      caption: document.querySelector('[data-i18n="captureStatus"]').textContent,
      status: document.getElementById('capture-status').textContent,
      toggle: document.getElementById('language-toggle').textContent,
      title: document.getElementById('language-toggle').title,
      label: document.getElementById('language-toggle').getAttribute('aria-label'),
      canvas: document.getElementById('trace-canvas').getAttribute('aria-label'),
      help: document.getElementById('clear-help-button').getAttribute('aria-label'),
      autoTrace: document.querySelector('[data-i18n="autoTrace"]').textContent,
      footer: [...document.querySelectorAll('.app-footer span')].map((s) => s.textContent),
      stored: localStorage.getItem('kestrav-language'),
      lang: document.documentElement.lang,
    }));
  const chinese = {
    caption: '捕获状态', status: '等待移动', toggle: 'EN', title: '切换到 English', label: '切换到 English',
    canvas: '鼠标移动轨迹', help: '显示清空轨迹说明', autoTrace: '自动画线', footer: ['Orvanco', `构建 ${PROJECT_VERSION}`],
    lang: 'zh-CN',
  };
  const english = {
    caption: 'CAPTURE STATUS', status: 'WAITING FOR MOTION', toggle: '中文', title: 'Switch to Chinese',
    label: 'Switch to Chinese', canvas: 'Mouse movement trace', help: 'Show clear trace instructions',
    autoTrace: 'AUTO TRACE', footer: ['Orvanco', `BUILD ${PROJECT_VERSION}`], lang: 'zh-CN',
  };
  assert.deepEqual(await texts(), { ...chinese, stored: null });
  await page.click('#language-toggle');
  assert.deepEqual(await texts(), { ...english, stored: 'en' });
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  assert.deepEqual(await texts(), { ...english, stored: 'en' });
  await page.click('#language-toggle');
  assert.deepEqual(await texts(), { ...chinese, stored: 'zh' });
  await context.close();
});

test('an unknown stored language selects Chinese', async () => {
  const { page, context } = await open({ language: 'fr' });
  assert.equal(await text(page, '#language-toggle'), 'EN');
  await context.close();
});

// Found by reading the start-up: the guard covered getItem but not the read of window.localStorage, which
// throws where storage is denied, and the page then stopped before it drew anything.
test('storage that throws on access: the page starts, in Chinese, and the toggle still works', async () => {
  const denyStorage = () => {
    Object.defineProperty(window, 'localStorage', {
      get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
  };
  const { page, context, pageErrors } = await open({ initScripts: [denyStorage] });
  assert.deepEqual(pageErrors, []);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), 'true');
  assert.equal(await text(page, '#language-toggle'), 'EN');
  await page.click('#language-toggle');
  assert.equal(await text(page, '#language-toggle'), '中文');
  await context.close();
});

test('Space clears on release; Control+Space, a lost focus and auto-repeat do not add clears', async () => {
  const { page, context } = await open({ language: 'en' });
  const clears = async () => (await calls(page, 'clear_capture')).length;
  const settle = () => page.waitForTimeout(150);
  const steps = [
    { name: 'Space', run: () => page.keyboard.press('Space'), want: 1 },
    { name: 'Control+Space', run: () => page.keyboard.press('Control+Space'), want: 1 },
    { name: 'Alt+Space', run: () => page.keyboard.press('Alt+Space'), want: 1 },
    { name: 'Shift+Space', run: () => page.keyboard.press('Shift+Space'), want: 2 },
    {
      name: 'held with auto-repeat',
      run: async () => {
        await page.keyboard.down('Space');
        await page.keyboard.down('Space');
        await page.keyboard.down('Space');
        assert.equal(await clears(), 2, 'nothing before the release');
        await page.keyboard.up('Space');
      },
      want: 3,
    },
    {
      name: 'focus lost between press and release',
      run: async () => {
        await page.keyboard.down('Space');
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await page.keyboard.up('Space');
      },
      want: 3,
    },
  ];
  for (const step of steps) {
    await step.run();
    await settle();
    assert.equal(await clears(), step.want, step.name);
  }
  const prevented = await page.evaluate(() => {
    const down = new KeyboardEvent('keydown', { code: 'Space', key: ' ', cancelable: true });
    const up = new KeyboardEvent('keyup', { code: 'Space', key: ' ', cancelable: true });
    window.dispatchEvent(down);
    window.dispatchEvent(up);
    return [down.defaultPrevented, up.defaultPrevented];
  });
  assert.deepEqual(prevented, [true, true]);
  await context.close();
});

test('a first clear_signal of 5 leads to exactly one clear', async () => {
  const { page, context } = await open({ base: snapshot({ clear_signal: 5 }) });
  await page.waitForFunction(() => window.__standIn.calls.filter((c) => c.command === 'get_capture_snapshot').length >= 5);
  assert.equal((await calls(page, 'clear_capture')).length, 1);
  await play(page, [snapshot({ clear_signal: 6 })]);
  await page.waitForTimeout(100);
  assert.equal((await calls(page, 'clear_capture')).length, 2);
  await context.close();
});

test('no context menu: right click and a dispatched contextmenu are suppressed', async () => {
  const { page, context } = await open({});
  await page.evaluate(() => {
    window.__menus = [];
    window.addEventListener('contextmenu', (event) => window.__menus.push(event.defaultPrevented));
  });
  await page.mouse.click(640, 380, { button: 'right' });
  await page.mouse.click(60, 50, { button: 'right' });
  const dispatched = await page.evaluate(
    () => !document.getElementById('max-position').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
  );
  assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true]);
  assert.equal(dispatched, true);
  await context.close();
});

test('"CAPTURE ERROR" when invoke rejects, recovery on the next good snapshot', async () => {
  const { page, context, consoleErrors } = await open({ language: 'en' });
  await page.evaluate(() => {
    window.__standIn.reject.get_capture_snapshot = 3;
  });
  await page.waitForFunction(() => document.getElementById('capture-status').textContent === 'CAPTURE ERROR');
  assert.ok(consoleErrors.some((line) => line.includes('Capture polling failed') && line.includes('stand-in failure')));
  await play(page, [snapshot({ active: true })]);
  await page.waitForFunction(() => document.getElementById('capture-status').textContent === 'RECEIVING');
  await context.close();
});

test('a failed start is logged and shown, polling starts anyway; the language pass replaces the error', async () => {
  const { page, context, consoleErrors } = await open({ language: 'en', rejections: { set_capture_enabled: 1 }, base: snapshot({ active: true }) });
  assert.ok(consoleErrors.some((line) => line.includes('Failed to start capture')));
  await page.waitForFunction(() => window.__standIn.calls.some((c) => c.command === 'get_capture_snapshot'));
  await page.waitForFunction(() => document.getElementById('capture-status').textContent === 'RECEIVING');
  await page.evaluate(() => {
    // One refusal, then a request that never answers, so no later poll overwrites the status.
    window.__standIn.reject.get_capture_snapshot = 1;
    window.__standIn.hold.get_capture_snapshot = true;
  });
  await page.waitForFunction(() => document.getElementById('capture-status').textContent === 'CAPTURE ERROR');
  await page.click('#language-toggle');
  assert.equal(await text(page, '#capture-status'), '接收中', 'status of the last refreshed snapshot');
  await context.close();
});

test('unload turns capture off', async () => {
  const { page, context } = await open({});
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  const log = await page.evaluate(() => JSON.parse(sessionStorage.getItem('standInCalls')).filter((c) => c.startsWith('set_capture')));
  assert.deepEqual(log, [
    'set_capture_enabled {"enabled":true}',
    'set_capture_enabled {"enabled":false}',
    'set_capture_enabled {"enabled":true}',
  ]);
  await context.close();
});

test('help button: no action on click, tooltip on hover; the label text toggles auto trace', async () => {
  const { page, context } = await open({ language: 'en' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('clear-help-message')).visibility), 'hidden');
  await page.click('#clear-help-button');
  assert.equal(await page.isChecked('#auto-trace'), false);
  await page.hover('#clear-help-button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('clear-help-message')).opacity === '1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('clear-help-message')).visibility), 'visible');
  await page.mouse.move(600, 400);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('clear-help-message')).visibility === 'hidden');
  await page.click('[data-i18n="autoTrace"]');
  assert.equal(await page.isChecked('#auto-trace'), true);
  // Keyboard focus shows the tooltip too.
  for (let i = 0; i < 5; i += 1) {
    if (await page.evaluate(() => document.activeElement?.id === 'clear-help-button')) break;
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'clear-help-button');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('clear-help-message')).opacity === '1');
  await context.close();
});

test('layout: narrow up to 1050 px, wide from 1051 px, minimum 900 by 600', async () => {
  const cases = [
    { width: 1050, rails: ['80px', '92px', '148px', '10px'], frameLeft: 10, topbar: 80, dot: 'none', status: 'none', logo: 43 },
    { width: 1051, rails: ['90px', '104px', '172px', '14px'], frameLeft: 14, topbar: 90, dot: 'block', status: 'block', logo: 49 },
  ];
  for (const c of cases) {
    const { page, context } = await open({ viewport: { width: c.width, height: 700 } });
    const got = await page.evaluate(() => {
      const shell = getComputedStyle(document.querySelector('.app-shell'));
      const toggle = document.getElementById('language-toggle').getBoundingClientRect();
      return {
        rails: ['--top-rail', '--bottom-rail', '--side-rail', '--edge'].map((p) => shell.getPropertyValue(p).trim()),
        frameLeft: document.querySelector('.perimeter-frame').getBoundingClientRect().left,
        topbar: document.querySelector('.topbar').getBoundingClientRect().height,
        dot: getComputedStyle(document.getElementById('status-dot')).display,
        status: getComputedStyle(document.getElementById('capture-status').parentElement).display,
        logo: document.querySelector('.brand-logo').getBoundingClientRect().width,
        toggleShown: toggle.width > 0 && toggle.right <= window.innerWidth,
      };
    });
    assert.deepEqual(got, { rails: c.rails, frameLeft: c.frameLeft, topbar: c.topbar, dot: c.dot, status: c.status, logo: c.logo, toggleShown: true }, `width ${c.width}`);
    await context.close();
  }
  const { page, context } = await open({ viewport: { width: 800, height: 500 } });
  const small = await page.evaluate(() => ({
    shell: [document.querySelector('.app-shell').offsetWidth, document.querySelector('.app-shell').offsetHeight],
    scrolls: document.scrollingElement.scrollWidth > innerWidth || document.scrollingElement.scrollHeight > innerHeight,
  }));
  assert.deepEqual(small, { shell: [900, 600], scrolls: false });
  await context.close();
});

test('a long coordinate text is cut with an ellipsis inside the corner block', async () => {
  const { page, context } = await open({ language: 'en' });
  await play(page, [snapshot({ metrics: { position: [-2147483648, -2147483648], max_x: 2147483647, max_y: 2147483647 } })]);
  await page.waitForFunction(() => document.getElementById('cursor-position').textContent.startsWith('[-2147483648'));
  const box = await page.evaluate(() => {
    const value = document.getElementById('cursor-position');
    return { corner: document.querySelector('.corner-info').getBoundingClientRect().width, overflow: getComputedStyle(value).textOverflow, cut: value.scrollWidth > value.clientWidth, height: value.getBoundingClientRect().height };
  });
  assert.deepEqual({ ...box, height: box.height < 20 }, { corner: 150, overflow: 'ellipsis', cut: true, height: true });
  await context.close();
});
