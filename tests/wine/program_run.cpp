// kestrav.exe end to end under Wine with the stand-in runtime: the program starts, opens its main window,
// its setup starts the capture thread (hidden window "KestravCapture") and the DPI monitor, and it exits with
// code 0 once the main window is asked to close (every worker stopped and joined).
// The stand-in is registered machine-wide (HKLM), the one place the program looks; a WEBVIEW2_* variable
// naming a folder without a runtime is set for the program too, and must not matter.
// Usage: kestrav_program_run KESTRAV_EXE RUNTIME_FOLDER (a folder ending in its version). Exit code 0 on
// success.
#include <windows.h>

#include <cstdio>
#include <string>

#include "lib/app_config.hpp"
#include "util/text.hpp"

namespace {

HWND wait_for_window(const wchar_t* class_name, const wchar_t* title, HANDLE process) {
  for (int i = 0; i < 300; ++i) {
    if (HWND window = FindWindowW(class_name, title)) return window;
    if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return nullptr;  // the program ended early
  }
  return nullptr;
}

int fail(const char* what, HANDLE process) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  TerminateProcess(process, 1);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: kestrav_program_run KESTRAV_EXE RUNTIME_FOLDER\n", stderr);
    return 2;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                      0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::fputs("FAIL: cannot register the stand-in runtime\n", stderr);
    return 1;
  }
  // The registration holds a full path ("Z:\\..." under Wine), as an installer writes it.
  wchar_t full[MAX_PATH];
  const DWORD full_length = GetFullPathNameW(argv[2], MAX_PATH, full, nullptr);
  const std::wstring folder(full, full_length);
  RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\no\\runtime\\here");
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "FAIL: cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);

  const std::wstring title = kestrav::utf8_to_wide(kestrav::window_title);
  HWND main = wait_for_window(L"KestravWindow", title.c_str(), process.hProcess);
  if (main == nullptr) return fail("the main window never appeared", process.hProcess);
  if (wait_for_window(L"KestravCapture", L"KestravCapture", process.hProcess) == nullptr) {
    return fail("the capture thread's window never appeared", process.hProcess);
  }
  // NOTE: the hotplug watcher's window is not waited for: under Wine hidapi cannot initialise, so the DPI
  // monitor ends at once and stops and joins the watcher it started. The watcher's window and its stop are
  // covered by the HotplugWatcher tests.
  std::puts("main window and capture thread are up; closing");
  PostMessageW(main, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 15'000) != WAIT_OBJECT_0) {
    return fail("the program did not end after its window closed", process.hProcess);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (code != 0) {
    std::fprintf(stderr, "FAIL: exit code %lu\n", code);
    return 1;
  }
  std::puts("exited with code 0");
  return 0;
}
