// Windows specifics of the WebView2 shell that the Wine tests reach: per-monitor DPI awareness, finding the
// runtime, and the seam for the plain message shown when there is no runtime. run_shell itself is declared
// in shell.hpp. Windows-only.
#pragma once

#include <string>

#include "util/result.hpp"

namespace kestrav::shell::win32 {

enum class DpiAwareness { per_monitor_v2, per_monitor_v1, system_fallback, unchanged };

// Declares the process per-monitor DPI aware, version 2 and else version 1, before any window exists. An
// answer that the awareness is already set counts as success (`unchanged`). `system_fallback` means neither
// per-monitor level could be set.
DpiAwareness declare_dpi_awareness();

struct RuntimeLocation {
  bool loader = false;          // Microsoft's WebView2Loader.dll beside the executable
  std::wstring dll_path;        // the loader or <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::wstring browser_folder;  // the runtime folder (empty with the loader)
  int runtime_type = 0;         // 0 installed, 1 fixed-version folder
};

// Where the runtime is: the loader beside the executable, else WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the
// stable channel's registration (HKLM, then HKCU, 32-bit view), version 86.0.616.0 or newer.
Result<RuntimeLocation> find_runtime();

// Shows the text when the shell cannot run at all (no runtime). A plain native message box by default;
// tests replace it.
using FatalMessageFn = void (*)(const std::wstring& title, const std::wstring& text);
extern FatalMessageFn show_fatal_message;

}  // namespace kestrav::shell::win32
