// Per-monitor DPI for the WebView2 shell's windows: the process's awareness, declared once before any window
// exists, and the DPI queries and sizes that follow from it. The functions newer systems added
// (SetProcessDpiAwarenessContext, GetDpiForWindow, AdjustWindowRectExForDpi) are looked up at run time, each
// with the older call it falls back to. Windows-only; the window's thread.
#pragma once

#include <windows.h>

namespace kestrav::shell::win32 {

// The DPI at which one logical pixel is one physical pixel.
inline constexpr UINT logical_dpi = 96;

enum class DpiAwareness { per_monitor_v2, per_monitor_v1, system_fallback, unchanged };

// Declares the process per-monitor DPI aware, version 2 and else version 1, before any window exists. An
// answer that the awareness is already set counts as success (`unchanged`). `system_fallback` means neither
// per-monitor level could be set.
DpiAwareness declare_dpi_awareness();

// The DPI of the monitor the window is on; the screen's DPI on systems without per-window DPI.
UINT dpi_of_window(HWND window);
// The DPI windows are created at, before the system knows their monitor.
UINT system_dpi();

// The outer size of a window of `style` (no extended style, no menu) whose client area is `width` × `height`
// logical pixels at `dpi`, in physical pixels.
SIZE outer_size(int width, int height, DWORD style, UINT dpi);

}  // namespace kestrav::shell::win32
