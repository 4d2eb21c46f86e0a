// Windows specifics of the WebView2 shell that the Wine tests reach: per-monitor DPI awareness, finding the
// runtime, the runtime's version rule, the environment's WEBVIEW2_* variables, and the seam for the plain
// message shown when there is no runtime. run_shell and harden_process are declared in shell.hpp.
// Windows-only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace kestrav::shell::win32 {

enum class DpiAwareness { per_monitor_v2, per_monitor_v1, system_fallback, unchanged };

// Declares the process per-monitor DPI aware, version 2 and else version 1, before any window exists. An
// answer that the awareness is already set counts as success (`unchanged`). `system_fallback` means neither
// per-monitor level could be set.
DpiAwareness declare_dpi_awareness();

struct RuntimeLocation {
  std::wstring dll_path;        // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, a full path
  std::wstring browser_folder;  // the runtime's folder, ending in its version
};

// Runtime versions are four numbers ("120.0.2210.91"); the shell needs 86.0.616.0 or newer.
using RuntimeVersion = std::array<unsigned, 4>;
inline constexpr RuntimeVersion minimum_runtime_version = {86, 0, 616, 0};
// The version that ends a runtime folder path ("...\\Application\\120.0.2210.91"), if it ends in one.
std::optional<RuntimeVersion> runtime_version_of_folder(std::wstring_view folder);

// The machine-wide runtime: the stable channel's EBWebView registration under HKLM (32-bit view), a full
// path ending in version 86.0.616.0 or newer, with the runtime's DLL in it. Nothing else is asked: not
// WebView2Loader.dll beside the program, not WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, not the user's registry.
Result<RuntimeLocation> find_runtime();

// True for the name of a variable that steers WebView2 (WEBVIEW2_*, without regard to case).
bool is_webview2_variable(std::wstring_view name);
// Removes every such variable from the process's environment.
void remove_webview2_variables();

// Shows the text when the shell cannot run at all (no runtime). A plain native message box by default;
// tests replace it.
using FatalMessageFn = void (*)(const std::wstring& title, const std::wstring& text);
extern FatalMessageFn show_fatal_message;

}  // namespace kestrav::shell::win32
