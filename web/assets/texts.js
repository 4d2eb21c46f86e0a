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
    linkUsb: 'USB {speed} speed, endpoint asks for {interval}: ceiling {ceiling} Hz',
    linkUsbPolled: 'USB {speed} speed, endpoint asks for {interval}, polled every {polled}: ceiling {ceiling} Hz',
    linkBluetooth: 'Bluetooth: no USB endpoint to read',
    linkSpeedLow: 'low',
    linkSpeedFull: 'full',
    linkSpeedHigh: 'high',
    linkSpeedSuper: 'super',
    linkSpeedSuperPlus: 'super+',
    linkRulesLinux: 'Ceiling as Linux (xHCI) polls the endpoint',
    linkRulesWindows: 'Ceiling as Windows polls the endpoint',
    captureReason: 'Silent {path}: {reason}',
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
    linkUsb: 'USB {speed}，端点请求 {interval}：上限 {ceiling} Hz',
    linkUsbPolled: 'USB {speed}，端点请求 {interval}，实际每 {polled} 轮询：上限 {ceiling} Hz',
    linkBluetooth: '蓝牙：没有可读取的 USB 端点',
    linkSpeedLow: '低速',
    linkSpeedFull: '全速',
    linkSpeedHigh: '高速',
    linkSpeedSuper: '超高速',
    linkSpeedSuperPlus: '超高速+',
    linkRulesLinux: '上限按 Linux（xHCI）的端点轮询计算',
    linkRulesWindows: '上限按 Windows 的端点轮询计算',
    captureReason: '{path} 无数据：{reason}',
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
