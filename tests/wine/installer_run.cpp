// The installer and the uninstaller driven as Windows drives them.
//   kestrav_installer_run --pages SETUP_EXE
// runs the installer with its pages, as a user would: presses Install on the folder page, answers every
// message box with OK, and once the installation has finished reads the details list and presses Close.
// Prints "message: TEXT" for each message box and "detail: TEXT" for each line of the details, so that a
// script can check what the user was told. NSIS's dialog IDs: 1 the Next/Install/Close button, 1016 the
// details list; a message box's text is its static control 0xFFFF (Windows and Wine alike).
//   kestrav_installer_run --quiet-uninstall
// runs the QuietUninstallString of Kestrav's Apps & Features entry, as that command line, and waits for it
// and for the processes it starts: an NSIS uninstaller copies itself to the temporary folder, starts the
// copy and returns at once.
// Exit code: the installer's or the uninstaller's, or 1 when it does not finish within 120 s.
// <commctrl.h> and <tlhelp32.h> need the types of <windows.h> first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int next_button_id = 1;
constexpr int details_list_id = 1016;
constexpr int message_text_id = 0xFFFF;

struct Windows {
  DWORD process_id;
  std::vector<HWND> dialogs;
};

BOOL CALLBACK collect_dialog(HWND window, LPARAM context) {
  auto* found = reinterpret_cast<Windows*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (owner == found->process_id && IsWindowVisible(window) && std::wstring(class_name) == L"#32770") {
    found->dialogs.push_back(window);
  }
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::wstring window_text(HWND window) {
  // WM_GETTEXT is carried across processes by the system, unlike the list view's messages.
  wchar_t text[4096] = {};
  SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  return text;
}

// The list view lives in the installer's process: the item structure and the text buffer are placed there.
std::vector<std::wstring> list_items(HANDLE process, HWND list) {
  std::vector<std::wstring> items;
  constexpr std::size_t text_chars = 2048;
  const std::size_t bytes = sizeof(LVITEMW) + text_chars * sizeof(wchar_t);
  auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) return items;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.cchTextMax = static_cast<int>(text_chars);
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    std::vector<wchar_t> text(text_chars, L'\0');
    WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
    WriteProcessMemory(process, remote + sizeof(LVITEMW), text.data(), text_chars * sizeof(wchar_t), nullptr);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process, remote + sizeof(LVITEMW), text.data(), text_chars * sizeof(wchar_t), nullptr);
    text.back() = L'\0';
    items.emplace_back(text.data());
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return items;
}

void press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

int run_with_pages(const wchar_t* setup) {
  std::wstring command = L"\"" + std::wstring(setup) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(setup, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "FAIL: cannot start the installer (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForInputIdle(process.hProcess, 10000);
  std::vector<HWND> answered;  // message boxes told OK, which may still show for a moment
  ULONGLONG install_pressed_at = 0;
  bool closed = false;
  const ULONGLONG deadline = GetTickCount64() + 120000;
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) {
      std::fputs("FAIL: the installer did not finish within 120 s\n", stderr);
      TerminateProcess(process.hProcess, 1);
      return 1;
    }
    Windows found{process.dwProcessId, {}};
    EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&found));
    for (HWND dialog : found.dialogs) {
      if (HWND text = GetDlgItem(dialog, message_text_id)) {
        if (std::find(answered.begin(), answered.end(), dialog) == answered.end()) {
          std::printf("message: %s\n", utf8(window_text(text)).c_str());
          answered.push_back(dialog);
        }
        press(dialog, IDOK);
        continue;
      }
      HWND next = GetDlgItem(dialog, next_button_id);
      if (next == nullptr || !IsWindowEnabled(next) || closed) continue;
      // The page inside the main window: the folder page first, then the page with the details list.
      HWND page = FindWindowExW(dialog, nullptr, L"#32770", nullptr);
      HWND list = page != nullptr ? GetDlgItem(page, details_list_id) : nullptr;
      // Install again only when the folder page still shows 2 s after the press: that press was lost.
      if (list == nullptr && GetTickCount64() - install_pressed_at > 2000) {
        press(dialog, next_button_id);
        install_pressed_at = GetTickCount64();
      } else if (list != nullptr) {
        for (const std::wstring& line : list_items(process.hProcess, list)) {
          std::printf("detail: %s\n", utf8(line).c_str());
        }
        press(dialog, next_button_id);
        closed = true;
      }
    }
    std::fflush(stdout);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!closed) std::fputs("FAIL: the installer ended before its last page\n", stderr);
  return closed ? static_cast<int>(code) : 1;
}

int run_quiet_uninstall() {
  wchar_t command[1024];
  DWORD bytes = sizeof(command);
  const LSTATUS read =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrav",
                   L"QuietUninstallString", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, command, &bytes);
  if (read != ERROR_SUCCESS) {
    std::fprintf(stderr, "FAIL: no QuietUninstallString in Kestrav's uninstall entry (error %ld)\n", read);
    return 1;
  }
  std::printf("running: %s\n", utf8(command).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "FAIL: cannot start the uninstaller (error %lu)\n", GetLastError());
    return 1;
  }
  const ULONGLONG deadline = GetTickCount64() + 120000;
  const auto remaining = [deadline] {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? DWORD{0} : static_cast<DWORD>(deadline - now);
  };
  if (WaitForSingleObject(process.hProcess, remaining()) != WAIT_OBJECT_0) {
    std::fputs("FAIL: the uninstaller did not return within 120 s\n", stderr);
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  // The processes it started are all there now that it has ended (its handle, still open, keeps its ID from
  // being reused). Wine's desktop process (explorer.exe), started for the first window, stays: not waited
  // for.
  std::vector<HANDLE> started;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != process.dwProcessId ||
        lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0) {
      continue;
    }
    if (HANDLE child =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
      std::printf("waiting for %s\n", utf8(entry.szExeFile).c_str());
      started.push_back(child);
    }
  }
  CloseHandle(snapshot);
  for (HANDLE child : started) {
    if (WaitForSingleObject(child, remaining()) != WAIT_OBJECT_0) {
      std::fputs("FAIL: the uninstaller's copy did not finish within 120 s\n", stderr);
      return 1;
    }
    DWORD child_code = 1;
    GetExitCodeProcess(child, &child_code);
    if (child_code != 0) code = child_code;
    CloseHandle(child);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--pages") return run_with_pages(argv[2]);
  if (argc == 2 && std::wstring(argv[1]) == L"--quiet-uninstall") return run_quiet_uninstall();
  std::fputs("usage: kestrav_installer_run --pages SETUP_EXE | --quiet-uninstall\n", stderr);
  return 2;
}
