// The Kestrav page: panel markup, the poll loop against the host, the readouts and the movement trace.
//
// The host is reached only through window.kestrav.invoke(command, args), which the shell injects before this
// script runs and which returns a Promise. The pure parts (mapping, the integer line, the wheel meter, the
// status text, the poll step and the clear guard, the Space key rules) are exported so that they run under
// `node --test`; the DOM start-up at the bottom runs only in a browser.

// The build's version: the build writes the project's version in place of the marker when it compiles the
// page into the program (and the test server does when it serves the page).
export const VERSION = '@KESTRAV_VERSION@';

export const FRAME_INTERVAL_MS = 1000 / 60;
export const METRICS_INTERVAL_MS = 100;
export const WHEEL_MIN_RANGE = 100;
export const WHEEL_LIMIT = 9999;
export const VERTICAL_TICK_BASE_PX = 15;
export const HORIZONTAL_TICK_BASE_PX = 19;
export const LANGUAGE_STORAGE_KEY = 'kestrav-language';
export const LOGO_PATH = '/assets/orvan-kestrav-logo-BbQ69Q4G.png';

export const BUTTON_NAMES = ['left', 'middle', 'right', 'x1', 'x2'];

// Priority order matters: the first held button in this order picks the colour.
export const traceColors = {
  left: '#00ff00',
  middle: '#57a9ff',
  right: '#ff7260',
  x1: '#ffb13b',
  x2: '#ff8a3d',
};

export const dictionaries = {
  en: {
    canvasAria: 'Mouse movement trace',
    captureStatus: 'CAPTURE STATUS',
    autoTrace: 'AUTO TRACE',
    instructionDetail:
      'Clear the trace: press and release both mouse buttons together, or press and release Space.',
    clearHelpLabel: 'Show clear trace instructions',
    inputFooter: 'Orvanco',
    build: `BUILD ${VERSION}`,
    receiving: 'RECEIVING',
    waitingForMotion: 'WAITING FOR MOTION',
    captureError: 'CAPTURE ERROR',
    inputMonitoringRequired: 'INPUT MONITORING REQUIRED',
    switchToChinese: 'Switch to Chinese',
    switchToEnglish: '切换到 English',
    hidDisconnected: 'DPI PORT NOT CONNECTED',
    hidConnected: 'DPI PORT CONNECTED \u00b7 WAITING FOR DATA',
    hidLive: 'DPI DATA RECEIVED',
    sensorTraceNote: 'Trace from sensor counts, not screen positions',
    statsToggle: 'STATS',
    statsToggleLabel: 'Timing statistics (key T)',
    statsTitle: 'REPORT TIMING',
    statsWindow: 'LAST {s} S',
    statsSourceDevice: 'DEVICE TIME',
    statsSourceDelivery: 'ARRIVAL TIME',
    statsIntervals: 'INTERVAL \u00b5s',
    statsOnePercentLow: '1 % LOW',
    statsLongest: 'LONGEST',
    statsGaps: 'GAPS',
    statsModeSwitches: 'MODE SWITCHES',
    statsReports: 'REPORTS',
    statsRate: 'RATE',
    statsHistogramLabel: 'Histogram of report intervals',
    statsReading: 'Reading the figures\u2026',
    statsUnavailable: 'Timing statistics are not available',
    verdictOk: 'Figures can be trusted: device timestamps, enough reports',
    verdictFellBehind: 'Not to be trusted: events were dropped (the computer fell behind)',
    verdictTooFewIntervals: 'Too few reports yet: move the mouse for a few seconds',
    verdictDeliveryTime:
      'Times are when reports arrived, not when the mouse sent them: intervals include system delays',
    verdictUnknown: 'Unrecognised verdict: {code}',
  },
  zh: {
    canvasAria: '鼠标移动轨迹',
    captureStatus: '捕获状态',
    autoTrace: '自动画线',
    instructionDetail: '清空轨迹：同时按下并松开鼠标左键和右键，或按下并松开空格键。',
    clearHelpLabel: '显示清空轨迹说明',
    inputFooter: 'Orvanco',
    build: `构建 ${VERSION}`,
    receiving: '接收中',
    waitingForMotion: '等待移动',
    captureError: '捕获错误',
    inputMonitoringRequired: '需要输入监控权限',
    switchToChinese: '切换到中文',
    switchToEnglish: '切换到 English',
    hidDisconnected: '未检测到 DPI 通信口',
    hidConnected: 'DPI 通信口已连接 \u00b7 等待数据',
    hidLive: '已接收 DPI 数据',
    sensorTraceNote: '轨迹取自传感器计数，非屏幕位置',
    statsToggle: '统计',
    statsToggleLabel: '时序统计（T 键）',
    statsTitle: '报告时序',
    statsWindow: '最近 {s} 秒',
    statsSourceDevice: '设备时间',
    statsSourceDelivery: '到达时间',
    statsIntervals: '间隔 \u00b5s',
    statsOnePercentLow: '1% 低值',
    statsLongest: '最长间隔',
    statsGaps: '停顿',
    statsModeSwitches: '回报率切换',
    statsReports: '报告数',
    statsRate: '回报率',
    statsHistogramLabel: '报告间隔分布直方图',
    statsReading: '正在读取数据\u2026',
    statsUnavailable: '无法获取时序统计',
    verdictOk: '数据可信：设备时间戳，报告数量充足',
    verdictFellBehind: '数据不可信：有事件丢失（电脑处理不过来）',
    verdictTooFewIntervals: '报告还太少：请持续移动鼠标几秒钟',
    verdictDeliveryTime: '时间是报告到达电脑的时刻，而非鼠标发出的时刻：间隔包含系统延迟',
    verdictUnknown: '无法识别的结论：{code}',
  },
};

// ---------------------------------------------------------------------------------------------------------
// Pure parts

/** Chinese unless exactly "en" is stored. */
export function languageFromStored(value) {
  return value === 'en' ? 'en' : 'zh';
}

export function otherLanguage(language) {
  return language === 'en' ? 'zh' : 'en';
}

export function translate(language, key) {
  return (dictionaries[language] ?? dictionaries.zh)[key];
}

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
    text: known ? String(snapshot.dpi) : '\u2014',
    titleKey: known ? 'hidLive' : connected ? 'hidConnected' : 'hidDisconnected',
    connected,
    live: known,
  };
}

/** Counts and wheel values use the locale's digit grouping; rate, DPI and coordinates do not. */
export function formatCount(value) {
  return Number(value).toLocaleString();
}

export function formatPair(x, y) {
  return `[${x},${y}]`;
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

/** The Space press is accepted when it is not a repeat and no Alt, Control or Meta is held (Shift is fine). */
export function acceptsSpaceDown(event) {
  return event.code === 'Space' && !event.repeat && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/**
 * Space key rules over a small state object {spaceArmed}. Returns what the caller must do:
 * 'arm' (suppress the default), 'clear' (start a clear and suppress the default) or null.
 */
export function spaceKeyDown(event, state) {
  if (!acceptsSpaceDown(event)) return null;
  state.spaceArmed = true;
  return 'arm';
}

export function spaceKeyUp(event, state) {
  if (event.code !== 'Space' || !state.spaceArmed) return null;
  state.spaceArmed = false;
  return 'clear';
}

export function traceColorFor(buttons) {
  if (!buttons) return null;
  for (const name of BUTTON_NAMES) {
    if (buttons[name]) return traceColors[name];
  }
  return null;
}

export function pointColor(buttons, autoTrace) {
  return autoTrace ? traceColors.left : traceColorFor(buttons);
}

/**
 * Maps a point's screen position into canvas page units. `rect` is the canvas's on-page rectangle
 * ({left, top}); `screenOrigin` is the viewport origin from the last mouse move ({x, y}) or null;
 * `sensorAnchor` is the anchor of a "sensor" trace (see createSensorAnchor) or null.
 */
export function mapPoint(point, snapshot, rect, screenOrigin, sensorAnchor = null) {
  if (snapshot.coordinate_space === 'sensor' && sensorAnchor) {
    return mapSensorPoint(point, snapshot, rect, sensorAnchor);
  }
  if (snapshot.coordinate_space === 'quartz' && screenOrigin) {
    return {
      x: point.screen_x - screenOrigin.x - rect.left,
      y: point.screen_y - screenOrigin.y - rect.top,
    };
  }
  const scale = Math.max(0.01, Number(snapshot.scale_factor) || 0);
  return {
    x: (point.screen_x - snapshot.window_x) / scale - rect.left,
    y: (point.screen_y - snapshot.window_y) / scale - rect.top,
  };
}

/**
 * Maps a point of a "sensor" snapshot into canvas page units. Its screen_x/screen_y are accumulated relative
 * counts (about one physical pixel each without pointer acceleration), so only differences mean anything:
 * the point lands at the anchor's page position plus its counts since the anchor's sensor position, in page
 * units (counts / scale_factor).
 */
export function mapSensorPoint(point, snapshot, rect, anchor) {
  const scale = Math.max(0.01, Number(snapshot.scale_factor) || 0);
  return {
    x: anchor.pageX + (point.screen_x - anchor.sensorX) / scale - rect.left,
    y: anchor.pageY + (point.screen_y - anchor.sensorY) / scale - rect.top,
  };
}

/**
 * Where a "sensor" trace is pinned to the page. On a Wayland session the host cannot know where the pointer
 * is on the screen and sends relative counts instead; the page pairs one page position it saw the pointer at
 * with one sensor position, and draws every point as an offset from that pair. The anchor is
 * {pageX, pageY} (viewport client coordinates, page units) with {sensorX, sensorY} (counts).
 *
 * - The first mouse move after the pointer came over the window (the first after load, or the first after it
 *   left) takes the anchor: the move's client position with the latest sensor position received (the last
 *   point of the latest sensor snapshot that had points). With none received yet the anchor is pending and
 *   the first sensor point to arrive completes it.
 * - Later moves while the pointer stays over the window keep it: the sensor position known here lags the move
 *   by up to one poll, so taking a new pair on every move would make the trace jitter.
 * - With no sighting at all, the centre of the canvas pairs with the first sensor point.
 * - Clearing and resizing keep it (they only lift the pen).
 *
 * Every new anchor is a new object, so a renderer that remembers the anchor it drew with can tell a new one
 * and lift its pen rather than join the old trace to the new place.
 */
export function createSensorAnchor() {
  let anchor = null;
  let pendingPage = null; // {x, y}: a sighting still waiting for its sensor position
  let inside = false;
  let latestSensor = null; // {x, y} in counts

  return {
    pointerMoved(clientX, clientY) {
      if (inside) return;
      inside = true;
      if (latestSensor === null) {
        pendingPage = { x: clientX, y: clientY };
        return;
      }
      pendingPage = null;
      anchor = { pageX: clientX, pageY: clientY, sensorX: latestSensor.x, sensorY: latestSensor.y };
    },

    pointerLeft() {
      inside = false;
    },

    /**
     * The anchor for the points of one sensor snapshot, in arrival order; `rect` is the canvas's rectangle
     * ({left, top, width, height}, page units). Completes a pending or centre anchor from the first point,
     * then keeps the last point as the latest sensor position. Null only until the first sensor point arrives.
     */
    take(points, rect) {
      if (points.length === 0) return anchor;
      const first = points[0];
      if (pendingPage !== null) {
        anchor = { pageX: pendingPage.x, pageY: pendingPage.y, sensorX: first.screen_x, sensorY: first.screen_y };
        pendingPage = null;
      } else if (anchor === null) {
        anchor = {
          pageX: rect.left + rect.width / 2,
          pageY: rect.top + rect.height / 2,
          sensorX: first.screen_x,
          sensorY: first.screen_y,
        };
      }
      const last = points[points.length - 1];
      latestSensor = { x: last.screen_x, y: last.screen_y };
      return anchor;
    },

    get anchor() {
      return anchor;
    },
    get pending() {
      return pendingPage !== null;
    },
  };
}

export function isOnCanvas(x, y, width, height) {
  return x >= 0 && x <= width && y >= 0 && y <= height;
}

/** Integer Bresenham line in all octants, both ends included; calls plot(x, y) per pixel. */
export function pixelLine(startX, startY, endX, endY, plot) {
  let x = Math.round(startX);
  let y = Math.round(startY);
  const x1 = Math.round(endX);
  const y1 = Math.round(endY);
  const dx = Math.abs(x1 - x);
  const stepX = x < x1 ? 1 : -1;
  const dy = -Math.abs(y1 - y);
  const stepY = y < y1 ? 1 : -1;
  let err = dx + dy;
  for (;;) {
    plot(x, y);
    if (x === x1 && y === y1) return;
    const e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y += stepY;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Trace renderer

/**
 * The trace renderer over a canvas. `env` supplies what it reads from the page:
 * getRect() -> {left, top, width, height} in page units, getDevicePixelRatio(), getScreenOrigin() -> {x, y}
 * or null, isAutoTrace() -> boolean. Works on any object with the 2D context calls it uses, so the paths run
 * under node with a recording context. The anchor of "sensor" snapshots is its own (`sensorAnchor`); the page
 * tells it where the pointer came over the window.
 */
export function createTraceRenderer(canvas, env) {
  const ctx = canvas.getContext('2d', { alpha: true });
  let pixelRatio = 1;
  let canvasWidth = 0;
  let canvasHeight = 0;
  let hasLastPoint = false;
  let lastX = 0;
  let lastY = 0;
  const sensorAnchor = createSensorAnchor();
  let penAnchor = null; // the sensor anchor the pen's last point was mapped with

  // The device-pixel path writes the line's pixels into a copy of the backing store (`mirror`) and puts the
  // changed pixels back once per call. Filling 1 x 1 rectangles costs about 2 us a pixel in Chromium, which
  // put a fast 1000-point snapshot at 40 ms; writing words and a few putImageData calls gives the same pixels
  // (the colours are opaque) well inside the 2 ms budget. putImageData works in device pixels whatever the
  // transform, so the standing transform is never touched. The copy is dropped on resize (the canvas is
  // blank then) and marked stale when the vector path strokes onto the canvas behind its back.
  const TILE_SHIFT = 5;
  const TILE = 1 << TILE_SHIFT;
  let mirror = null;
  let mirrorWords = null;
  let mirrorStale = false;
  let tilesX = 0;
  let dirtyTiles = null;
  const wordCache = new Map();

  function colorWord(hex) {
    let word = wordCache.get(hex);
    if (word === undefined) {
      const value = Number.parseInt(hex.slice(1), 16);
      const bytes = new Uint8ClampedArray([(value >> 16) & 255, (value >> 8) & 255, value & 255, 255]);
      word = new Uint32Array(bytes.buffer)[0]; // native byte order, as the image's words are laid out
      wordCache.set(hex, word);
    }
    return word;
  }

  function devicePixelRatio() {
    const ratio = Number(env.getDevicePixelRatio());
    return ratio > 0 ? ratio : 1;
  }

  function applyStrokeStyle() {
    ctx.lineWidth = 1 / Math.max(1, devicePixelRatio());
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'miter';
    ctx.strokeStyle = traceColors.left;
    ctx.shadowColor = 'transparent';
    ctx.shadowBlur = 0;
  }

  function resizeTraceCanvas() {
    const rect = env.getRect();
    pixelRatio = Math.max(1, devicePixelRatio());
    canvasWidth = rect.width;
    canvasHeight = rect.height;
    // Setting the backing size erases the canvas and resets the context state.
    canvas.width = Math.round(canvasWidth * pixelRatio);
    canvas.height = Math.round(canvasHeight * pixelRatio);
    ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
    applyStrokeStyle();
    mirror = null;
    mirrorWords = null;
    mirrorStale = false;
    hasLastPoint = false;
  }

  // Sizes the canvas again only when its box or the pixel ratio differs from the last sizing, so a notice
  // that changed nothing keeps the trace. True when it resized (and so erased) the canvas.
  function resizeTraceCanvasIfChanged() {
    const rect = env.getRect();
    const ratio = Math.max(1, devicePixelRatio());
    if (rect.width === canvasWidth && rect.height === canvasHeight && ratio === pixelRatio) return false;
    resizeTraceCanvas();
    return true;
  }

  function clearTrace() {
    ctx.clearRect(0, 0, canvasWidth, canvasHeight);
    if (mirrorWords !== null) mirrorWords.fill(0);
    mirrorStale = false;
    hasLastPoint = false;
  }

  function syncMirror() {
    const width = canvas.width;
    const height = canvas.height;
    if (width === 0 || height === 0) return false;
    if (mirror === null || mirror.width !== width || mirror.height !== height) {
      mirror = ctx.createImageData(width, height);
      mirrorWords = new Uint32Array(mirror.data.buffer);
      tilesX = Math.ceil(width / TILE);
      dirtyTiles = new Uint8Array(tilesX * Math.ceil(height / TILE));
    }
    // Read the canvas back only when the vector path drew since the last resize or clear: a readback can be
    // slow on an accelerated canvas, and a new copy of a blank canvas is already right.
    if (mirrorStale) {
      mirror.data.set(ctx.getImageData(0, 0, width, height).data);
      mirrorStale = false;
    }
    return true;
  }

  // Puts back what changed: either the bounding box in one call, or each run of neighbouring dirty tiles in a
  // tile row, whichever copies less by a rough cost model (a call costs about as much as copying
  // PUT_CALL_PIXELS pixels). A short stroke gives one small box; a long sweep across the canvas gives a few
  // thin strips instead of the whole window.
  const PUT_CALL_PIXELS = 1500;

  function flushMirror(box) {
    const rows = dirtyTiles.length / tilesX;
    const runs = [];
    let tileCost = 0;
    for (let row = 0; row < rows; row += 1) {
      let col = 0;
      while (col < tilesX) {
        if (dirtyTiles[row * tilesX + col] === 0) {
          col += 1;
          continue;
        }
        const start = col;
        while (col < tilesX && dirtyTiles[row * tilesX + col] !== 0) {
          dirtyTiles[row * tilesX + col] = 0;
          col += 1;
        }
        runs.push(start, row, col - start);
        tileCost += PUT_CALL_PIXELS + (col - start) * TILE * TILE;
      }
    }
    const boxWidth = box.maxX - box.minX + 1;
    const boxHeight = box.maxY - box.minY + 1;
    if (PUT_CALL_PIXELS + boxWidth * boxHeight <= tileCost) {
      ctx.putImageData(mirror, 0, 0, box.minX, box.minY, boxWidth, boxHeight);
      return;
    }
    for (let i = 0; i < runs.length; i += 3) {
      // The dirty rectangle is clipped to the image by putImageData itself.
      ctx.putImageData(mirror, 0, 0, runs[i] * TILE, runs[i + 1] * TILE, runs[i + 2] * TILE, TILE);
    }
  }

  function drawDevicePath(points, snapshot, rect, autoTrace, origin) {
    const canDraw = syncMirror();
    const width = canvas.width;
    const height = canvas.height;
    const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    let word = 0;
    // A line may reach x = width or y = height (the canvas edge is on the canvas); those pixels lie outside
    // the backing store and are dropped, as a fillRect there would be.
    const plot = (x, y) => {
      if (x < 0 || y < 0 || x >= width || y >= height) return;
      mirrorWords[y * width + x] = word;
      dirtyTiles[(y >> TILE_SHIFT) * tilesX + (x >> TILE_SHIFT)] = 1;
      if (x < box.minX) box.minX = x;
      if (x > box.maxX) box.maxX = x;
      if (y < box.minY) box.minY = y;
      if (y > box.maxY) box.maxY = y;
    };
    for (const point of points) {
      const color = pointColor(point.buttons, autoTrace);
      const mapped = mapPoint(point, snapshot, rect, origin);
      if (!isOnCanvas(mapped.x, mapped.y, canvasWidth, canvasHeight)) {
        hasLastPoint = false;
        continue;
      }
      // Math.round rounds halves up (towards +infinity), as the device grid wants.
      const x = Math.round(mapped.x * pixelRatio);
      const y = Math.round(mapped.y * pixelRatio);
      if (canDraw && hasLastPoint && color !== null && (x !== lastX || y !== lastY)) {
        word = colorWord(color);
        pixelLine(lastX, lastY, x, y, plot);
      }
      lastX = x;
      lastY = y;
      hasLastPoint = true;
    }
    if (box.maxX >= box.minX) flushMirror(box);
  }

  function drawVectorPath(points, snapshot, rect, autoTrace, origin, anchor = null) {
    mirrorStale = true;
    let openColor = null;
    const closeStroke = () => {
      if (openColor !== null) {
        ctx.stroke();
        openColor = null;
      }
    };
    const useColor = (color) => {
      if (openColor === color) return;
      closeStroke();
      ctx.strokeStyle = color;
      ctx.beginPath();
      if (hasLastPoint) ctx.moveTo(lastX, lastY);
      openColor = color;
    };
    for (const point of points) {
      if (point.dx === 0 && point.dy === 0) continue;
      const color = pointColor(point.buttons, autoTrace);
      const mapped = mapPoint(point, snapshot, rect, origin, anchor);
      if (!isOnCanvas(mapped.x, mapped.y, canvasWidth, canvasHeight)) {
        closeStroke();
        hasLastPoint = false;
        continue;
      }
      if (!hasLastPoint) {
        lastX = mapped.x;
        lastY = mapped.y;
        hasLastPoint = true;
        if (color !== null) useColor(color);
      } else if (color === null) {
        closeStroke();
        lastX = mapped.x;
        lastY = mapped.y;
      } else {
        useColor(color);
        ctx.lineTo(mapped.x, mapped.y);
        lastX = mapped.x;
        lastY = mapped.y;
      }
    }
    closeStroke();
  }

  function drawTracePoints(snapshot) {
    const points = snapshot.points;
    if (!points || points.length === 0) return;
    const autoTrace = env.isAutoTrace();
    const rect = env.getRect();
    const origin = env.getScreenOrigin();
    if (snapshot.coordinate_space === 'physical') {
      drawDevicePath(points, snapshot, rect, autoTrace, origin);
    } else if (snapshot.coordinate_space === 'sensor') {
      const anchor = sensorAnchor.take(points, rect);
      // A new anchor moves the whole trace's frame: no line may join a point of the old one.
      if (anchor !== penAnchor) {
        hasLastPoint = false;
        penAnchor = anchor;
      }
      drawVectorPath(points, snapshot, rect, autoTrace, origin, anchor);
    } else {
      drawVectorPath(points, snapshot, rect, autoTrace, origin);
    }
  }

  return {
    resizeTraceCanvas,
    resizeTraceCanvasIfChanged,
    clearTrace,
    drawTracePoints,
    sensorAnchor,
    get hasLastPoint() {
      return hasLastPoint;
    },
  };
}

// ---------------------------------------------------------------------------------------------------------
// Poll loop and clear guard

/**
 * The poll chain and the clear guard. `deps`: invoke(command, args) -> Promise; renderMetrics(snapshot);
 * drawTracePoints(snapshot); clearTrace(); requestFrame(callback); onPollError(error). Frame timestamps are
 * the clock: pollFrame(now) is called with the animation frame's timestamp in milliseconds.
 */
export function createPoller(deps) {
  const state = {
    lastFrameTime: 0,
    lastMetricsTime: 0,
    pollInFlight: false,
    lastClearSignal: 0,
    clearInFlight: false,
    // What the page has received since load, for soak and end-to-end checks (window.kestravReceived).
    snapshotsReceived: 0,
    pointsReceived: 0,
  };

  // At most one clear_capture is outstanding; a clear asked for meanwhile is dropped, not queued.
  async function requestClear() {
    if (state.clearInFlight) return;
    state.clearInFlight = true;
    try {
      await deps.invoke('clear_capture', {});
      deps.clearTrace();
    } finally {
      state.clearInFlight = false;
    }
  }

  async function pollFrame(now) {
    if (now - state.lastFrameTime < FRAME_INTERVAL_MS) {
      deps.requestFrame(pollFrame);
      return;
    }
    state.lastFrameTime = now;
    if (!state.pollInFlight) {
      state.pollInFlight = true;
      try {
        const snapshot = await deps.invoke('get_capture_snapshot', {});
        state.snapshotsReceived += 1;
        state.pointsReceived += Array.isArray(snapshot.points) ? snapshot.points.length : 0;
        if (now - state.lastMetricsTime >= METRICS_INTERVAL_MS) {
          deps.renderMetrics(snapshot);
          state.lastMetricsTime = now;
        }
        if (snapshot.clear_signal !== state.lastClearSignal) {
          state.lastClearSignal = snapshot.clear_signal;
          await requestClear();
        }
        // Drawn after the clear: the points gathered before it start the new trace.
        deps.drawTracePoints(snapshot);
      } catch (error) {
        deps.onPollError(error);
      } finally {
        state.pollInFlight = false;
      }
    }
    deps.requestFrame(pollFrame);
  }

  return { state, pollFrame, requestClear };
}

// ---------------------------------------------------------------------------------------------------------
// Timing statistics panel

export const STATS_INTERVAL_MS = 250; // at most 4 get_timing_stats requests (and so panel updates) a second
export const STATS_TOGGLE_CODE = 'KeyT';
export const DASH = '\u2014';

// The histogram's drawing: bars in the page's green; the standard report intervals (8000 Hz to 125 Hz) as
// ticks, the three a mouse is usually set to labelled.
export const HISTOGRAM_BAR_COLOR = '#42f58d';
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

const VERDICT_KEYS = {
  ok: 'verdictOk',
  fell_behind: 'verdictFellBehind',
  too_few_intervals: 'verdictTooFewIntervals',
  delivery_time: 'verdictDeliveryTime',
};

/** A dictionary text with its {name} places filled from `values`. */
export function translateWith(language, key, values) {
  return translate(language, key).replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);

/** A percentile in µs, no unit: one decimal below 1000 µs, whole microseconds from there. */
export function formatMicros(us) {
  if (!finite(us) || us < 0) return DASH;
  const tenths = Math.round(us * 10) / 10;
  return tenths < 1000 ? tenths.toFixed(1) : String(Math.round(us));
}

/** A duration given in µs, with the unit that keeps it short: three significant digits in µs, ms or s. */
export function formatDuration(us) {
  if (!finite(us) || us < 0) return DASH;
  const units = [
    { scale: 1, unit: '\u00b5s' },
    { scale: 1e3, unit: 'ms' },
    { scale: 1e6, unit: 's' },
  ];
  for (const { scale, unit } of units) {
    const value = us / scale;
    // Chosen after rounding, so 999.96 µs reads "1.00 ms", not "1.00e+3 µs".
    if (Number(value.toPrecision(3)) < 1000 || unit === 's') {
      return `${value < 1000 ? value.toPrecision(3) : Math.round(value)} ${unit}`;
    }
  }
  return DASH;
}

/** A rate in whole Hz, no unit; 0 means "none" in the host's figures. */
export function formatHz(hz) {
  return finite(hz) && hz > 0 ? String(Math.round(hz)) : DASH;
}

export function formatModeSwitch(change) {
  return `${change.from} \u2192 ${change.to} Hz`;
}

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
 * Where the histogram's bars and ticks go on a canvas of `width` x `height` page units. `histogram` is the
 * answer's {min_us, bins_per_decade, counts}: bin k covers [min_us x 10^(k / bins_per_decade), the next
 * bin's start), so the time axis is logarithmic and every bin equally wide. Bars are whole pixels with a
 * pixel between them (when a bin is at least 3 px wide), heights linear in the count up to the tallest bin,
 * and never under HISTOGRAM_MIN_BAR_PX for a bin with any count. Ticks are at x + 0.5 for a sharp 1 px line.
 */
export function histogramGeometry(histogram, width, height) {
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
  for (const tick of HISTOGRAM_TICKS) {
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

/** True for an element that takes typed text, where a letter key must type rather than act. */
export function isTypingTarget(target) {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const nonText = ['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'];
  return !nonText.includes(String(target.type ?? 'text').toLowerCase());
}

/**
 * The T key opens and closes the panel: by its place on the keyboard (event.code, as Space is read, so it
 * works under any layout and with an input method on), not a repeat, no Alt, Control or Meta (Shift is
 * fine), and not while typing.
 */
export function statsKeyToggles(event) {
  return (
    event.code === STATS_TOGGLE_CODE &&
    !event.repeat &&
    !event.altKey &&
    !event.ctrlKey &&
    !event.metaKey &&
    !isTypingTarget(event.target)
  );
}

/**
 * The get_timing_stats requests of the open panel. `deps`: invoke(command, args) -> Promise; render(stats);
 * onError(error); now() in ms; setTimer(callback, ms) -> handle; clearTimer(handle). While open it asks at
 * most once per STATS_INTERVAL_MS (counted from the start of the last request, across closing and opening
 * again) and never with a request outstanding; while closed it asks nothing, and an answer that arrives
 * after closing is dropped.
 */
export function createStatsPoller(deps) {
  const state = { open: false, inFlight: false, lastRequestAt: -Infinity, timer: null };

  function schedule() {
    if (!state.open || state.inFlight || state.timer !== null) return;
    const delay = Math.max(0, state.lastRequestAt + STATS_INTERVAL_MS - deps.now());
    state.timer = deps.setTimer(request, delay);
  }

  async function request() {
    state.timer = null;
    if (!state.open) return;
    state.lastRequestAt = deps.now();
    state.inFlight = true;
    try {
      const stats = await deps.invoke('get_timing_stats', {});
      if (state.open) deps.render(stats);
    } catch (error) {
      if (state.open) deps.onError(error);
    } finally {
      state.inFlight = false;
      schedule();
    }
  }

  return {
    state,
    open() {
      state.open = true;
      schedule();
    },
    close() {
      state.open = false;
      if (state.timer !== null) deps.clearTimer(state.timer);
      state.timer = null;
    },
  };
}

// ---------------------------------------------------------------------------------------------------------
// Markup

function buttonSlot(label, name) {
  if (!name) {
    return (
      `<div class="button-event reserved" aria-disabled="true"><b>${label}</b>` +
      '<span><i>0</i>/<i>0</i></span></div>'
    );
  }
  return (
    `<div class="button-event" data-button="${name}"><b>${label}</b>` +
    `<span><i id="${name}-down">0</i>/<i id="${name}-up">0</i></span></div>`
  );
}

function statsFigure(labelKey, id, unit = '') {
  const em = unit ? `<em>${unit}</em>` : '';
  return `<div class="stats-figure"><dt data-i18n="${labelKey}"></dt><dd><b id="${id}">${DASH}</b>${em}</dd></div>`;
}

function statsPanelMarkup() {
  const percentiles = [
    ['P1', 'stats-p1'],
    ['P50', 'stats-p50'],
    ['P99', 'stats-p99'],
    ['P99.9', 'stats-p999'],
  ]
    .map(([label, id]) => `<div><small>${label}</small><b id="${id}">${DASH}</b></div>`)
    .join('');
  return `<section class="stats-panel" id="stats-panel" aria-labelledby="stats-title" hidden>
<header class="stats-head"><strong id="stats-title" data-i18n="statsTitle"></strong><span id="stats-window"></span><span class="stats-source" id="stats-source"></span></header>
<p class="stats-verdict" id="stats-verdict"></p>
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
</section>`;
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
</div>
</header>
${statsPanelMarkup()}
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

// ---------------------------------------------------------------------------------------------------------
// DOM start-up (browser only)

function readStoredLanguage(win) {
  try {
    // Reading `localStorage` itself can throw (storage denied for this document), not only getItem.
    return languageFromStored(win.localStorage.getItem(LANGUAGE_STORAGE_KEY));
  } catch {
    // Storage can be unavailable (disabled, opaque origin); the default language applies.
    return 'zh';
  }
}

function startPage(win, doc) {
  const page = {
    language: readStoredLanguage(win),
    lastSnapshot: null,
    screenOrigin: null,
    keys: { spaceArmed: false },
    verticalMeter: createWheelMeterState(),
    horizontalMeter: createWheelMeterState(),
    // The statistics panel: the last answer (null until one arrives after opening) or the last error.
    stats: null,
    statsError: null,
    statsLoggedError: null,
  };

  doc.getElementById('app').innerHTML = pageMarkup();
  const byId = (id) => doc.getElementById(id);
  const el = {
    canvas: byId('trace-canvas'),
    rate: byId('observed-rate'),
    dpiValue: byId('dpi-value'),
    dpiSection: doc.querySelector('.dpi-section'),
    position: byId('cursor-position'),
    maxPosition: byId('max-position'),
    statusDot: byId('status-dot'),
    status: byId('capture-status'),
    languageToggle: byId('language-toggle'),
    helpButton: byId('clear-help-button'),
    autoTrace: byId('auto-trace'),
    sensorNote: byId('sensor-note'),
    wheelUp: byId('wheel-up-count'),
    wheelDown: byId('wheel-down-count'),
    wheelValue: byId('wheel-raw-value'),
    wheelMarker: byId('wheel-raw-marker'),
    wheelTrack: doc.querySelector('.raw-wheel-track-vertical'),
    sideLeft: byId('side-wheel-left-count'),
    sideRight: byId('side-wheel-right-count'),
    sideValue: byId('side-wheel-raw-value'),
    sideMarker: byId('side-wheel-raw-marker'),
    sideTrack: doc.querySelector('.raw-wheel-track-horizontal'),
    footer: doc.querySelectorAll('.app-footer span'),
    statsToggle: byId('stats-toggle'),
    statsPanel: byId('stats-panel'),
    statsHistogram: byId('stats-histogram'),
    statsVerdict: byId('stats-verdict'),
    statsFields: Object.fromEntries(
      [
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
      ].map(([field, id]) => [field, byId(id)]),
    ),
    slots: BUTTON_NAMES.map((name) => ({
      name,
      slot: doc.querySelector(`.button-event[data-button="${name}"]`),
      down: byId(`${name}-down`),
      up: byId(`${name}-up`),
    })),
  };

  // The panel writes only what changed: remember the last text and property per element.
  const written = new WeakMap();
  function setText(node, text) {
    const memo = written.get(node) ?? {};
    if (memo.text !== text) {
      node.textContent = text;
      memo.text = text;
      written.set(node, memo);
    }
  }
  function setProperty(node, name, value) {
    const memo = written.get(node) ?? {};
    if (memo[name] !== value) {
      node.style.setProperty(name, value);
      memo[name] = value;
      written.set(node, memo);
    }
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function setHidden(node, hidden) {
    if (node.hidden !== hidden) node.hidden = hidden;
  }
  const t = (key) => translate(page.language, key);

  const renderer = createTraceRenderer(el.canvas, {
    getRect: () => el.canvas.getBoundingClientRect(),
    getDevicePixelRatio: () => win.devicePixelRatio,
    getScreenOrigin: () => page.screenOrigin,
    isAutoTrace: () => el.autoTrace.checked,
  });

  function showStatus(text) {
    setText(el.status, text);
  }

  function updateDpiReadout(snapshot) {
    const readout = dpiReadout(snapshot);
    setText(el.dpiValue, readout.text);
    setAttr(el.dpiSection, 'title', t(readout.titleKey));
    el.dpiSection.classList.toggle('connected', readout.connected);
    el.dpiSection.classList.toggle('live', readout.live);
  }

  function updateWheelMeter(delta, totalCount, meter, track, marker, baseSpacing, inverted) {
    const step = wheelMeterStep(delta, totalCount, meter, baseSpacing, inverted);
    setProperty(marker, '--marker-position', step.position);
    setProperty(track, '--tick-spacing', step.tickSpacing);
    return step.value;
  }

  function renderMetrics(snapshot) {
    page.lastSnapshot = snapshot;
    const m = snapshot.metrics;
    setText(el.rate, String(snapshot.observed_rate));
    setText(el.position, formatPair(m.position[0], m.position[1]));
    setText(el.maxPosition, formatPair(m.max_x, m.max_y));
    updateDpiReadout(snapshot);
    setText(el.wheelUp, formatCount(m.wheel_up_count));
    setText(el.wheelDown, formatCount(m.wheel_down_count));
    const wheel = updateWheelMeter(
      m.wheel_delta,
      m.wheel_up_count + m.wheel_down_count,
      page.verticalMeter,
      el.wheelTrack,
      el.wheelMarker,
      VERTICAL_TICK_BASE_PX,
      true,
    );
    setText(el.wheelValue, formatCount(wheel));
    setText(el.sideLeft, formatCount(m.side_wheel_left_count));
    setText(el.sideRight, formatCount(m.side_wheel_right_count));
    const side = updateWheelMeter(
      m.side_wheel_delta,
      m.side_wheel_left_count + m.side_wheel_right_count,
      page.horizontalMeter,
      el.sideTrack,
      el.sideMarker,
      HORIZONTAL_TICK_BASE_PX,
      false,
    );
    setText(el.sideValue, formatCount(side));
    for (const { name, slot, down, up } of el.slots) {
      setText(down, formatCount(m.button_counts[`${name}_down`]));
      setText(up, formatCount(m.button_counts[`${name}_up`]));
      slot.classList.toggle('pressed', m.buttons[name] === true);
    }
    el.statusDot.classList.toggle('live', snapshot.active === true);
    showStatus(captureStatusText(snapshot, page.language));
    // Sensor counts are not screen positions: the trace's place on the page is only anchored, so say so.
    setHidden(el.sensorNote, snapshot.coordinate_space !== 'sensor');
  }

  // The panel's texts from the last answer (dashes and "reading" before the first), or the quiet error line.
  function renderStatsTexts() {
    const view = page.stats ? statsView(page.stats, page.language) : null;
    for (const [field, node] of Object.entries(el.statsFields)) {
      const blank = field === 'window' || field === 'source' || field === 'lastSwitch' ? '' : DASH;
      setText(node, view ? view[field] : blank);
    }
    let verdict = { text: t('statsReading'), tone: 'waiting' };
    if (page.statsError !== null) verdict = { text: `${t('statsUnavailable')} (${page.statsError})`, tone: 'unavailable' };
    else if (view) verdict = view.verdict;
    setText(el.statsVerdict, verdict.text);
    setAttr(el.statsVerdict, 'data-tone', verdict.tone);
  }

  function drawStatsHistogram() {
    const canvas = el.statsHistogram;
    // The box inside the border, in whole page units, is what the backing store covers.
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    const ratio = Math.max(1, Number(win.devicePixelRatio) || 1);
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const geometry = histogramGeometry(page.statsError === null ? page.stats?.histogram : null, width, height);
    drawHistogram(ctx, geometry, width, height);
  }

  function renderStats(stats) {
    page.stats = stats;
    page.statsError = null;
    page.statsLoggedError = null;
    renderStatsTexts();
    drawStatsHistogram();
  }

  function showStatsError(error) {
    const message = String(error instanceof Error ? error.message : error);
    // Quiet: an older host without the command refuses every request; say so once, not four times a second.
    if (page.statsLoggedError !== message) {
      console.warn('Timing statistics failed', error);
      page.statsLoggedError = message;
    }
    page.statsError = message;
    renderStatsTexts();
    drawStatsHistogram();
  }

  function applyLanguage() {
    for (const node of doc.querySelectorAll('[data-i18n]')) {
      setText(node, t(node.dataset.i18n));
    }
    el.canvas.setAttribute('aria-label', t('canvasAria'));
    setText(el.languageToggle, page.language === 'en' ? '中文' : 'EN');
    const toggleTitle = t(page.language === 'en' ? 'switchToChinese' : 'switchToEnglish');
    el.languageToggle.setAttribute('title', toggleTitle);
    el.languageToggle.setAttribute('aria-label', toggleTitle);
    el.helpButton.setAttribute('aria-label', t('clearHelpLabel'));
    showStatus(captureStatusText(page.lastSnapshot, page.language));
    if (page.lastSnapshot) updateDpiReadout(page.lastSnapshot);
    setText(el.footer[0], t('inputFooter'));
    setText(el.footer[1], t('build'));
    setAttr(el.statsToggle, 'title', t('statsToggleLabel'));
    setAttr(el.statsToggle, 'aria-label', t('statsToggleLabel'));
    setAttr(el.statsHistogram, 'aria-label', t('statsHistogramLabel'));
    if (!el.statsPanel.hidden) renderStatsTexts();
  }

  function invoke(command, args) {
    // Looked up per call: the page never caches which shell provided the bridge.
    return win.kestrav.invoke(command, args);
  }

  const poller = createPoller({
    invoke,
    renderMetrics,
    drawTracePoints: renderer.drawTracePoints,
    clearTrace: renderer.clearTrace,
    requestFrame: (callback) => win.requestAnimationFrame(callback),
    onPollError(error) {
      console.error('Capture polling failed', error);
      showStatus(t('captureError'));
    },
  });

  // Read-only counts of what the page received, for soak runs and end-to-end tests: nothing on screen
  // changes, and no page script can alter them.
  if (!Object.prototype.hasOwnProperty.call(win, 'kestravReceived')) Object.defineProperty(win, 'kestravReceived', {
    value: Object.freeze({
      get snapshots() {
        return poller.state.snapshotsReceived;
      },
      get points() {
        return poller.state.pointsReceived;
      },
    }),
  });

  const statsPoller = createStatsPoller({
    invoke,
    render: renderStats,
    onError: showStatsError,
    now: () => win.performance.now(),
    setTimer: (callback, ms) => win.setTimeout(callback, ms),
    clearTimer: (handle) => win.clearTimeout(handle),
  });

  function setStatsOpen(open) {
    el.statsToggle.classList.toggle('open', open);
    setAttr(el.statsToggle, 'aria-expanded', String(open));
    if (!open) {
      statsPoller.close();
      setHidden(el.statsPanel, true);
      return;
    }
    // Figures from an earlier opening would be stale: start blank and fill in from the first answer.
    page.stats = null;
    page.statsError = null;
    setHidden(el.statsPanel, false);
    renderStatsTexts();
    drawStatsHistogram();
    statsPoller.open();
  }

  win.addEventListener('keydown', (event) => {
    if (spaceKeyDown(event, page.keys) === 'arm') event.preventDefault();
    if (statsKeyToggles(event)) setStatsOpen(el.statsPanel.hidden);
  });
  win.addEventListener('keyup', (event) => {
    if (spaceKeyUp(event, page.keys) !== 'clear') return;
    event.preventDefault();
    poller.requestClear().catch((error) => console.error('Failed to clear capture', error));
  });
  win.addEventListener('blur', () => {
    page.keys.spaceArmed = false;
  });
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
  win.addEventListener('resize', () => {
    renderer.resizeTraceCanvas();
    if (!el.statsPanel.hidden) drawStatsHistogram();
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
  el.statsToggle.addEventListener('click', () => setStatsOpen(el.statsPanel.hidden));
  el.languageToggle.addEventListener('click', () => {
    page.language = otherLanguage(page.language);
    try {
      win.localStorage.setItem(LANGUAGE_STORAGE_KEY, page.language);
    } catch (error) {
      console.error('Failed to store the language', error);
    }
    applyLanguage();
  });

  doc.addEventListener('DOMContentLoaded', async () => {
    applyLanguage();
    el.statusDot.classList.add('armed');
    showStatus(t('waitingForMotion'));
    renderer.resizeTraceCanvas();
    try {
      await invoke('set_capture_enabled', { enabled: true });
    } catch (error) {
      console.error('Failed to start capture', error);
      showStatus(t('captureError'));
    }
    win.requestAnimationFrame(poller.pollFrame);
    // Marker for end-to-end tests: start-up has run and polling is scheduled.
    doc.documentElement.dataset.ready = 'true';
  });
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  startPage(window, document);
}
