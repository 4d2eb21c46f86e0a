// The seam of the WebView2 shell that the Wine tests reach: the plain message shown when there is no
// runtime. run_shell and harden_process are declared in shell.hpp; the DPI awareness and the runtime's
// rules have headers of their own (win32_dpi_awareness.hpp, win32_webview2_runtime.hpp). Windows-only.
#pragma once

#include <string>

namespace kestrav::shell::win32 {

// Shows the text when the shell cannot run at all (no runtime). A plain native message box by default;
// tests replace it.
using FatalMessageFn = void (*)(const std::wstring& title, const std::wstring& text);
extern FatalMessageFn show_fatal_message;

}  // namespace kestrav::shell::win32
