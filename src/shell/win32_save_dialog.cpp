/*
 * Shows the system's save dialog and turns its outcome into a SaveDialogResult: a UTF-8 path, an
 * empty optional on cancel, or an Error. show_save_dialog checks the thread's COM apartment,
 * creates the dialog, lets configure apply the request, shows the dialog modally and reads the
 * chosen item's file-system path. At each step, com_failure turns a failing HRESULT into an Error
 * that names the step.
 */
#include "shell/win32_save_dialog.hpp"

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/win32_com.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::shell::win32 {
namespace {

// "IFileDialog::Show failed: <the system's text> (HRESULT 0x80070005)".
Error com_failure(std::string_view what, HRESULT result) {
  // Errors of Win32 origin carry their code in the low word; FormatMessage knows the other HRESULTs as such.
  const bool win32 = HRESULT_FACILITY(result) == FACILITY_WIN32;
  // A facility-Win32 HRESULT is looked up by its low word, so HRESULT_FROM_WIN32(5) reads as Win32
  // error 5. Any other HRESULT is passed whole.
  std::string text =
      win32_error_text(win32 ? static_cast<DWORD>(HRESULT_CODE(result)) : static_cast<DWORD>(result));
  // Everything from the last " (os error " on is cut off, so the HRESULT appended next is the only
  // code left in the message.
  if (const std::size_t code = text.rfind(" (os error "); code != std::string::npos) text.erase(code);
  return Error{std::string(what) + " failed: " + text + " (" + hresult_text(result) + ")"};
}

// Everything the dialog is told before it is shown; the first failure is returned.
HRESULT configure(IFileSaveDialog* dialog, const SaveDialogRequest& request) {
  FILEOPENDIALOGOPTIONS options = 0;
  HRESULT result = dialog->GetOptions(&options);
  if (FAILED(result)) return result;
  // The dialog's current options are kept and three are added to them, so nothing the dialog
  // starts with is cleared.
  result = dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (FAILED(result)) return result;

  // The extension is given without its dot, since the pattern adds one. For example, "png" gives
  // "*.png", and that pattern also names the filter when filter_name is empty.
  const std::wstring pattern = L"*." + utf8_to_wide(request.extension);
  const std::wstring filter_name = request.filter_name.empty() ? pattern : utf8_to_wide(request.filter_name);
  // The spec only points into pattern and filter_name, which live until configure returns.
  const COMDLG_FILTERSPEC type{filter_name.c_str(), pattern.c_str()};
  result = dialog->SetFileTypes(1, &type);
  if (FAILED(result)) return result;
  result = dialog->SetFileTypeIndex(1);  // one-based
  if (FAILED(result)) return result;
  result = dialog->SetDefaultExtension(utf8_to_wide(request.extension).c_str());
  if (FAILED(result)) return result;
  if (!request.title.empty()) {
    result = dialog->SetTitle(utf8_to_wide(request.title).c_str());
    if (FAILED(result)) return result;
  }
  return dialog->SetFileName(utf8_to_wide(request.suggested_name).c_str());
}

}  // namespace

SaveDialogResult show_save_dialog(HWND owner, const SaveDialogRequest& request) {
  // Elsewhere COM would create the dialog in an apartment of its own, on another thread than its owner's.
  APTTYPE apartment = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  // CoGetApartmentType fails on a thread without COM, and that case is refused like a
  // multithreaded apartment.
  if (FAILED(CoGetApartmentType(&apartment, &qualifier)) ||
      (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)) {
    return Error{"the save dialog needs a thread in a single-threaded COM apartment"};
  }
  ComRef<IFileSaveDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                    reinterpret_cast<void**>(dialog.out()));
  if (FAILED(result)) return com_failure("creating the save dialog", result);
  result = configure(dialog.get(), request);
  if (FAILED(result)) return com_failure("preparing the save dialog", result);

  result = dialog.get()->Show(owner);
  // Cancelling is not a failure: it yields an empty optional, which callers tell apart from an
  // Error.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  if (FAILED(result)) return com_failure("IFileDialog::Show", result);

  ComRef<IShellItem> chosen;
  result = dialog.get()->GetResult(chosen.out());
  if (FAILED(result)) return com_failure("IFileDialog::GetResult", result);
  wchar_t* path = nullptr;
  result = chosen.get()->GetDisplayName(SIGDN_FILESYSPATH, &path);
  // The string is owned before the result is tested, so it is also held on the failing path.
  const CoTaskString owned_path(path);
  if (FAILED(result) || !owned_path) return com_failure("reading the chosen file's path", result);
  return std::optional<std::string>(wide_to_utf8(owned_path.get()));
}

}  // namespace kestrav::shell::win32
