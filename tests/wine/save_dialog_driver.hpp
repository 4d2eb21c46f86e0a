// Works a save dialog that another thread shows, as a user would: find it over its owner, read and type the
// file name, press its buttons or keys, answer the question it asks. For the Wine tests of the shell's save
// dialog; every call here is made from the driving thread, never from the thread running the dialog.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace kestrav::shell::testing {

// The visible dialog box of `thread` owned by `owner` (the save dialog over its window, or the question the
// save dialog asks over itself); null when none appears within `timeout`.
HWND wait_for_dialog(DWORD thread, HWND owner,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
// Waits until `window` is gone; false when it is still there after `timeout`.
bool wait_until_gone(HWND window, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

std::wstring window_text(HWND window);
// The dialog's file name field (the first visible edit field of the dialog), or null.
HWND file_name_field(HWND dialog);
// The text of the dialog's file-type list, as shown.
std::wstring file_type_text(HWND dialog);
void type_file_name(HWND dialog, const std::wstring& name);
// As a click on the dialog's button `id` (IDOK is Save, IDCANCEL Cancel, IDYES/IDNO answer a question).
void press_button(HWND dialog, int id);
// As a key pressed in the file name field: Enter saves, Escape cancels.
void press_key(HWND dialog, WPARAM key);

}  // namespace kestrav::shell::testing
