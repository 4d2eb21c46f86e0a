// The page's texts in its two languages, and how one is picked. Every string the page shows lives here, under
// the same key in both dictionaries ("en" and "zh"); numbers are written by format.js.

// The build's version: the build writes the project's version in place of the marker when it compiles the
// page into the program (and the test server does when it serves the page).
export const VERSION = '@KESTRAV_VERSION@';

export const LANGUAGE_STORAGE_KEY = 'kestrav-language';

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
    cpiOpenLabel: 'Measure the real CPI against this DPI step (Enter)',
    cpiTitle: 'CPI OVER A KNOWN DISTANCE',
    cpiReset: 'START AGAIN',
    cpiClose: 'CLOSE (ESC)',
    cpiDistance: 'Distance',
    cpiRulerCm: '10 cm ruler',
    cpiRulerIn: '4 in ruler',
    cpiCard: 'Bank card edge, 85.60 mm',
    cpiCustom: 'Other (mm)',
    cpiCustomPlaceholder: 'length in mm',
    cpiEnterDistance: 'Type the length in millimetres',
    cpiInstruction:
      'Move the mouse exactly this far along the edge, then stop. Three to five times per axis (left\u2013right for X, away and back for Y), some slow, some fast, with a pause of at least half a second between strokes.',
    cpiMoving: 'Moving: {counts} counts along {axis}',
    cpiStill: 'Waiting for a stroke',
    cpiColAxis: 'Axis',
    cpiColCounts: 'Counts',
    cpiColOffAxis: 'Across',
    cpiColSpeed: 'mm/s',
    cpiColStep: 'Step',
    cpiNoTrials: 'No strokes yet',
    cpiMeasured: 'Measured {cpi} CPI against the {dpi} step the mouse reports: {percent} %',
    cpiMeasuredNoStep: 'Measured {cpi} CPI; the mouse reports no DPI step',
    cpiStepRow: 'At the {dpi} step: {cpi} CPI, {percent} % (strokes: {n})',
    cpiAsymmetry: 'Y against X: {percent} %',
    cpiAsymmetryNone: 'Y against X: strokes along both axes are needed',
    cpiSlowFast: 'Fast against slow: {percent} % (within \u00b110 % is good)',
    cpiSlowFastNone: 'Fast against slow: four strokes or more are needed',
    cpiVerdictOk: 'The figure can be trusted: enough strokes, each along its axis, each axis within 10 %',
    cpiVerdictNotDevice:
      'No counts from the mouse: this capture sees only pointer positions, which the desktop accelerates. Start Kestrav with --capture evdev (Linux) to measure CPI',
    cpiVerdictTooFew: 'Too few strokes yet: make at least three',
    cpiVerdictOffAxis: 'A stroke went more than 10 % across its axis: keep the mouse against the edge',
    cpiVerdictSpread:
      'Strokes along one axis differ by more than 10 %: they were not the same length, or the sensor changes with speed',
    cpiUnavailable: 'CPI measurement is not available',
    cpiHwdbWhere:
      'For libinput: put these two lines in /etc/udev/hwdb.d/70-mouse-local.hwdb, with VVVV and PPPP replaced by the vendor and product ID that kestrav-cli devices lists for this mouse; then run sudo systemd-hwdb update and sudo udevadm trigger.',
    cpiLimits:
      'Lift-off distance and click latency cannot be measured in software: the sensor\u2019s height and the switch\u2019s own timing never reach the computer.',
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
    cpiOpenLabel: '按已知距离测量实际 CPI，与当前 DPI 档位对比（回车键）',
    cpiTitle: '已知距离测 CPI',
    cpiReset: '重新开始',
    cpiClose: '关闭（ESC）',
    cpiDistance: '距离',
    cpiRulerCm: '10 厘米直尺',
    cpiRulerIn: '4 英寸直尺',
    cpiCard: '银行卡长边 85.60 毫米',
    cpiCustom: '其他（毫米）',
    cpiCustomPlaceholder: '长度（毫米）',
    cpiEnterDistance: '请输入长度（毫米）',
    cpiInstruction:
      '沿边缘将鼠标精确移动这段距离，然后停下。每个轴三到五次（X 轴左右移动，Y 轴前后移动），有慢有快，每次之间至少停顿半秒。',
    cpiMoving: '移动中：沿 {axis} 轴 {counts} 计数',
    cpiStill: '等待移动',
    cpiColAxis: '轴',
    cpiColCounts: '计数',
    cpiColOffAxis: '偏离',
    cpiColSpeed: '毫米/秒',
    cpiColStep: '档位',
    cpiNoTrials: '尚无测量',
    cpiMeasured: '实测 {cpi} CPI，鼠标报告的档位为 {dpi}：{percent} %',
    cpiMeasuredNoStep: '实测 {cpi} CPI；鼠标未报告 DPI 档位',
    cpiStepRow: '{dpi} 档：{n} 次测得 {cpi} CPI：{percent} %',
    cpiAsymmetry: 'Y 轴相对 X 轴：{percent} %',
    cpiAsymmetryNone: 'Y 轴相对 X 轴：需要两个轴都有测量',
    cpiSlowFast: '快速相对慢速：{percent} %（±10 % 以内为良好）',
    cpiSlowFastNone: '快速相对慢速：需要至少四次测量',
    cpiVerdictOk: '结果可信：测量次数足够，每次都沿轴移动，每个轴的差异在 10 % 以内',
    cpiVerdictNotDevice: '没有来自鼠标的计数：当前捕获只能看到经桌面加速的指针位置。请用 --capture evdev 启动 Kestrav（Linux）来测量 CPI',
    cpiVerdictTooFew: '测量次数还太少：请至少测三次',
    cpiVerdictOffAxis: '有一次移动偏离轴向超过 10 %：请让鼠标紧贴边缘移动',
    cpiVerdictSpread: '同一轴的测量相差超过 10 %：移动距离不一致，或传感器随速度变化',
    cpiUnavailable: '无法进行 CPI 测量',
    cpiHwdbWhere:
      '供 libinput 使用：将这两行写入 /etc/udev/hwdb.d/70-mouse-local.hwdb，把 VVVV 和 PPPP 换成 kestrav-cli devices 为此鼠标列出的厂商 ID 和产品 ID，然后运行 sudo systemd-hwdb update 和 sudo udevadm trigger。',
    cpiLimits: '抬起距离和点击延迟无法用软件测量：传感器的高度和微动开关自身的时序不会传到电脑。',
  },
};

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

/** A dictionary text with its {name} places filled from `values`. */
export function translateWith(language, key, values) {
  return translate(language, key).replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}
