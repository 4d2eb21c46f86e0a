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
    faultsTitle: 'BUTTONS AND WHEELS',
    faultsTabButtons: 'BUTTONS \u203a',
    faultsTabTiming: '\u2039 TIMING',
    faultsTrustKernel: 'Button times are the kernel\u2019s stamps (evdev): every bounce the switch makes is seen',
    faultsTrustHook: 'Button times are when Windows delivered them: fine at the scale of these windows (milliseconds)',
    faultsTrustX11:
      'X11 already dropped bounces under 25 ms before Kestrav saw them: chatter can look clean here. Start with --capture evdev to see it',
    faultsTrustUnknown: 'Where the button times come from is not known',
    faultsPresses: 'PRESSES',
    faultsPressBounce: 'PRESS BOUNCE',
    faultsReleaseBounce: 'RELEASE BOUNCE',
    faultsSpurious: 'LOST CONTACT',
    faultsSuspect: 'SUSPECT',
    faultsPer100: 'CHATTER /100',
    faultsShortest: 'SHORTEST GAP',
    faultsHistogramLabel: 'Histogram of release-to-press gaps, 0.1 to 500 ms, with the 12, 25 and 80 ms lines',
    faultsEvents: 'EVENTS',
    faultsStrokes: 'STROKES',
    faultsReverse: 'REVERSE BLIPS',
    faultsLeading: 'LEADING BLIPS',
    faultsMismatched: 'CODES DISAGREE',
    faultsWheel_vertical: 'WHEEL',
    faultsWheel_horizontal: 'TILT',
    faultsMarkTitle: 'Chatter: {n}',
    faultsDoubleClickStart: 'MEASURE MY DOUBLE CLICK',
    faultsDoubleClickProgress: 'Double-click as fast as you can, five times: {n} of {of}',
    faultsDoubleClickDone: 'Your fastest deliberate double click: {ms} ms between release and press',
    faultsRecommendClean: 'No chatter seen: no debounce is needed',
    faultsRecommendMeasure: 'Chatter seen: measure your double click to get a debounce threshold',
    faultsRecommendNone:
      'No debounce threshold separates this chatter from your own double clicks: the switch needs replacing',
    faultsRecommendLinux:
      'Set a debounce of {ms} ms: add this to /etc/libinput/local-overrides.quirks (add MatchName= with your mouse\u2019s name to limit it to one mouse)',
    faultsRecommendOther: 'Set a debounce of {ms} ms in the mouse\u2019s own software',
    faultsQuirkNote:
      'Only a libinput whose quirks know AttrBouncingTimeoutMs reads this; no release up to 1.31 was checked to. Run \u201clibinput quirks validate\u201d afterwards: an error there means your libinput does not know these keys, and a file it cannot parse turns every quirk off, so remove the section again',
    faultsNotchLabel: 'NOTCHES',
    faultsNotchStart: 'COUNT WHEEL NOTCHES',
    faultsNotchGo: 'Roll the wheel exactly {n} notches, slowly, one way',
    faultsNotchWaiting: 'no wheel event yet',
    faultsNotchMatch: '{events} events, {notches} notches, {units}/120 units: matches the {wanted} you rolled',
    faultsNotchMismatch:
      '{events} events, {notches} notches, {units}/120 units for the {wanted} you rolled: {ratio} \u00d7, a fault of the wheel or its driver',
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
    faultsTitle: '按键与滚轮',
    faultsTabButtons: '按键 \u203a',
    faultsTabTiming: '\u2039 时序',
    faultsTrustKernel: '按键时间为内核时间戳（evdev）：微动的每一次抖动都能看到',
    faultsTrustHook: '按键时间为 Windows 送达的时刻：在这些毫秒级窗口下足够准确',
    faultsTrustX11: 'X11 在 Kestrav 看到之前已滤掉 25 毫秒以内的抖动：连击在这里可能看起来正常。请用 --capture evdev 启动以看到它',
    faultsTrustUnknown: '按键时间的来源未知',
    faultsPresses: '按下',
    faultsPressBounce: '按下抖动',
    faultsReleaseBounce: '松开抖动',
    faultsSpurious: '短暂断触',
    faultsSuspect: '可疑',
    faultsPer100: '每百次连击',
    faultsShortest: '最短间隔',
    faultsHistogramLabel: '松开到按下间隔分布直方图，0.1 至 500 毫秒，标出 12、25 和 80 毫秒',
    faultsEvents: '事件',
    faultsStrokes: '滚动段',
    faultsReverse: '反向跳动',
    faultsLeading: '起始跳动',
    faultsMismatched: '编码不一致',
    faultsWheel_vertical: '滚轮',
    faultsWheel_horizontal: '横向',
    faultsMarkTitle: '连击：{n}',
    faultsDoubleClickStart: '测量我的双击',
    faultsDoubleClickProgress: '请尽可能快地双击五次：{n} / {of}',
    faultsDoubleClickDone: '你最快的有意双击：松开到按下 {ms} 毫秒',
    faultsRecommendClean: '未发现连击：无需防抖',
    faultsRecommendMeasure: '发现连击：请测量你的双击以得到防抖阈值',
    faultsRecommendNone: '没有防抖阈值能把这些连击与你自己的双击分开：需要更换微动',
    faultsRecommendLinux:
      '请设置 {ms} 毫秒防抖：把以下内容加入 /etc/libinput/local-overrides.quirks（加上 MatchName= 与鼠标名称可只作用于这一只鼠标）',
    faultsRecommendOther: '请在鼠标自带软件中设置 {ms} 毫秒防抖',
    faultsQuirkNote:
      '只有其 quirks 支持 AttrBouncingTimeoutMs 的 libinput 才会读取；截至 1.31 的版本均未核实支持。之后请运行 \u201clibinput quirks validate\u201d：若报错，说明你的 libinput 不认识这些键，而无法解析的文件会关闭所有 quirks，请删去该段',
    faultsNotchLabel: '格数',
    faultsNotchStart: '计数滚轮格数',
    faultsNotchGo: '请慢慢地朝一个方向滚动滚轮正好 {n} 格',
    faultsNotchWaiting: '尚无滚轮事件',
    faultsNotchMatch: '{events} 个事件，{notches} 格，{units}/120 单位：与你滚动的 {wanted} 格一致',
    faultsNotchMismatch: '你滚动 {wanted} 格，收到 {events} 个事件，{notches} 格，{units}/120 单位：{ratio} 倍，滚轮或其驱动有故障',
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
