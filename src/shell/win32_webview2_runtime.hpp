// The WebView2 runtime the shell may use: finding the machine-wide installation, the runtime's version rule,
// loading its DLL (our own loader: WebView2Loader.dll is never used), its data folder, and the environment's
// WEBVIEW2_* variables, which would otherwise steer it. Windows-only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32_webview2_abi.hpp"
#include "util/result.hpp"

namespace kestrav::shell::win32 {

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

// The runtime's DLL, loaded: the entry point that creates an environment (never null).
struct LoadedRuntime {
  webview2::CreateEnvironmentInternalFn create_environment = nullptr;
};
// Loads the runtime's DLL (its own dependencies from its folder and System32 only) and finds its entry
// point. The DLL is never freed.
Result<LoadedRuntime> load_runtime(const RuntimeLocation& location);

// The runtime's data folder for this product, created if missing: %LOCALAPPDATA%\<product>\WebView2, or the
// temporary folder's when LOCALAPPDATA is unset or too long.
std::wstring user_data_folder(const std::string& product_name);

// True for the name of a variable that steers WebView2 (WEBVIEW2_*, without regard to case).
bool is_webview2_variable(std::wstring_view name);
// Removes every such variable from the process's environment.
void remove_webview2_variables();

}  // namespace kestrav::shell::win32
