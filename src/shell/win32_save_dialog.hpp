// The system's save dialog on Windows: the common item dialog (IFileSaveDialog) shown modally over a window.
// Windows-only.
#pragma once

#include <windows.h>

#include "shell/shell.hpp"

namespace kestrav::shell::win32 {

// Shows the dialog over `owner` (which it disables while open) and returns once the user has chosen a file
// (its path, UTF-8), cancelled (nothing), or the system failed (what failed and the system's text). The
// dialog offers the request's one file type, starts with its suggested name, adds its extension to a name
// without one, asks before replacing an existing file, and accepts file-system paths in existing folders
// only. Runs the dialog's own message loop until it closes: call it on the owner's thread, in a COM
// single-threaded apartment, from a message of its own rather than from inside a caller that must not be
// re-entered.
SaveDialogResult show_save_dialog(HWND owner, const SaveDialogRequest& request);

}  // namespace kestrav::shell::win32
