/*
 * Drives a dialog that another thread runs, using only window enumeration and messages.
 * wait_for_dialog polls the thread's top-level windows for a visible dialog-class window with the
 * given owner. The field helpers find child controls by class or control id, and the action
 * helpers send or post the messages that a user's typing or clicks would produce.
 */
#include "save_dialog_driver.hpp"

#include <thread>

namespace kestrav::shell::testing {
namespace {

// Both waits sleep this long between checks, so a timeout can run over by up to one interval.
constexpr std::chrono::milliseconds poll_interval(20);

struct DialogSearch {
  HWND owner = nullptr;
  HWND found = nullptr;
};

BOOL CALLBACK match_dialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DialogSearch*>(context);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  // "#32770": the system's dialog box class, which both the item dialog and message boxes use.
  if (std::wstring(class_name) == L"#32770" && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) == search->owner) {
    search->found = window;
    // FALSE ends the enumeration at the first match, so when several windows qualify, the one
    // enumerated first is returned.
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK match_edit(HWND window, LPARAM context) {
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (std::wstring(class_name) == L"Edit" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
  }
  return TRUE;
}

// NOTE: Wine's item dialog has the classic dialog's control ids: cmb1 (0x470) is the file-type list.
constexpr int file_type_list_id = 0x470;

}  // namespace

HWND wait_for_dialog(DWORD thread, HWND owner, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // A do-while loop searches at least once, even with a zero timeout.
  do {
    DialogSearch search{owner, nullptr};
    EnumThreadWindows(thread, match_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(poll_interval);
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

bool wait_until_gone(HWND window, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // A destroyed handle and a hidden window both count as gone.
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll_interval);
  }
  return true;
}

std::wstring window_text(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

HWND file_name_field(HWND dialog) {
  HWND field = nullptr;
  EnumChildWindows(dialog, match_edit, reinterpret_cast<LPARAM>(&field));
  return field;
}

std::wstring file_type_text(HWND dialog) {
  return window_text(GetDlgItem(dialog, file_type_list_id));
}

void type_file_name(HWND dialog, const std::wstring& name) {
  // SendMessageW returns only after the field holds the text, so a press posted afterwards sees
  // the new name.
  SendMessageW(file_name_field(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

void press_button(HWND dialog, int id) {
  // Posted, so the driving thread does not block while the dialog's thread handles the command,
  // which can open a modal question.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void press_key(HWND dialog, WPARAM key) {
  HWND field = file_name_field(dialog);
  PostMessageW(field, WM_KEYDOWN, key, 1);
  // The key-up lParam has repeat count 1 plus the previous-state and transition bits (30 and 31),
  // as a real key release carries.
  PostMessageW(field, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

}  // namespace kestrav::shell::testing
