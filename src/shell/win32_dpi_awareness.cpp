/*
 * Puts the process into the highest DPI awareness the running system offers, then answers DPI and
 * window-size questions at that awareness. Each newer user32 or shcore function is fetched by
 * optional_export, and its older counterpart is used when the lookup returns null or the call
 * fails. declare_dpi_awareness must run before the first window exists. dpi_of_window, system_dpi
 * and outer_size look their functions up once, on first call, in function statics.
 */
#include "shell/win32_dpi_awareness.hpp"

namespace kestrav::shell::win32 {
namespace {

// A function of a system DLL that older systems lack; null when absent.
template <class Fn>
Fn optional_export(const wchar_t* module_name, const char* name) {
  // GetModuleHandleW takes no reference, so a module already mapped is reused as is; only an
  // unmapped one is loaded.
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) module = LoadLibraryW(module_name);  // stays loaded: system DLL
  if (module == nullptr) return nullptr;
  const FARPROC proc = GetProcAddress(module, name);
  return proc == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

DpiAwareness declare_dpi_awareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE, as the system defines them.
  const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
  const auto per_monitor_v1 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
  if (const auto set_context =
          optional_export<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // Version 2 is tried first; on failure, GetLastError tells an awareness that is already fixed
    // apart from a plain refusal of version 2, and only a plain refusal goes on to version 1.
    if (set_context(per_monitor_v2)) return DpiAwareness::per_monitor_v2;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::unchanged;  // already set (manifest)
    if (set_context(per_monitor_v1)) return DpiAwareness::per_monitor_v1;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::unchanged;
  }
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  // Reached only when user32 lacks SetProcessDpiAwarenessContext, or refused both contexts for a
  // reason other than access denied; shcore reports an awareness already set as E_ACCESSDENIED.
  if (const auto set_awareness = optional_export<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    const HRESULT result = set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
    if (SUCCEEDED(result)) return DpiAwareness::per_monitor_v1;
    if (result == E_ACCESSDENIED) return DpiAwareness::unchanged;
  }
  // The last resort needs user32 alone; the result is system_fallback whether or not this call
  // succeeds.
  SetProcessDPIAware();
  return DpiAwareness::system_fallback;
}

UINT dpi_of_window(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // A null window, or an answer of 0, falls through to the screen's DPI.
  static const auto get_dpi = optional_export<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi != nullptr) {
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  // A non-positive answer becomes logical_dpi, so callers always get a usable divisor and a scale
  // of 1.0.
  return dpi > 0 ? static_cast<UINT>(dpi) : logical_dpi;
}

UINT system_dpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto get_dpi = optional_export<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
  if (get_dpi != nullptr) return get_dpi();
  // The null window makes dpi_of_window answer with the screen DC's DPI.
  return dpi_of_window(nullptr);
}

SIZE outer_size(int width, int height, DWORD style, UINT dpi) {
  // The logical client size is scaled first: 800 logical pixels at 144 dpi give MulDiv(800, 144,
  // 96) = 1200, and MulDiv rounds rather than truncating.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), static_cast<int>(logical_dpi)),
            MulDiv(height, static_cast<int>(dpi), static_cast<int>(logical_dpi))};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = optional_export<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  // The DPI-aware call sizes the frame and caption as drawn at `dpi`; without it, or when it
  // fails, AdjustWindowRectEx adds borders at the system's DPI to the already scaled rect.
  if (adjust == nullptr || !adjust(&rect, style, FALSE, 0, dpi)) AdjustWindowRectEx(&rect, style, FALSE, 0);
  // The adjusted rect reaches into negative left and top, so the outer size is right minus left,
  // not right alone.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace kestrav::shell::win32
