// The Windows save dialog (win32_save_dialog.hpp) under Wine's own common item dialog: shown over a window of
// the test, worked from a second thread as a user would (type a name, Save or Cancel, keys, the question
// before replacing a file), and what comes back checked.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "save_dialog_driver.hpp"
#include "shell/win32_save_dialog.hpp"
#include "util/text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav::shell::win32 {
namespace {

using namespace kestrav::shell::testing;

const SaveDialogRequest plot_request{"Save the plot", "kestrav-interval-2026-12-17.png", "PNG image", "png"};

// What the driving thread saw of the dialog before it acted.
struct Seen {
  bool found = false;
  bool ended = false;  // the dialog went away after the actions
  std::wstring title;
  std::wstring name;  // in the file name field
  std::wstring type;  // in the file-type list
  bool owner_disabled = false;
};

class SaveDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    m_folder = std::wstring(temp) + L"kestrav-save-dialog-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(m_folder.c_str(), nullptr);
    m_owner.reset(CreateWindowExW(0, L"STATIC", L"save dialog owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  400, 300, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(m_owner, nullptr);
  }
  void TearDown() override {
    m_owner.reset();
    for (const std::wstring& file : m_files) DeleteFileW(file.c_str());
    RemoveDirectoryW(m_folder.c_str());
    CoUninitialize();
  }

  std::wstring in_folder(const std::wstring& name) const { return m_folder + L"\\" + name; }
  void create_file(const std::wstring& path) {
    const OwnedHandle file = owned_file_handle(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(file, nullptr);
    m_files.push_back(path);
  }

  // Shows the dialog on this thread while `work` drives it from another one. A dialog that does not appear
  // or does not end is closed with its owner, so that a failure cannot hang the test.
  SaveDialogResult show(const SaveDialogRequest& request, const std::function<void(HWND)>& work, Seen& seen) {
    const DWORD thread = GetCurrentThreadId();
    HWND owner = m_owner.get();
    std::thread driver([&] {
      HWND dialog = wait_for_dialog(thread, owner);
      if (dialog != nullptr) {
        seen.found = true;
        seen.title = window_text(dialog);
        seen.name = window_text(file_name_field(dialog));
        seen.type = file_type_text(dialog);
        seen.owner_disabled = !IsWindowEnabled(owner);
        work(dialog);
        seen.ended = wait_until_gone(dialog);
      }
      if (!seen.ended) PostMessageW(owner, WM_CLOSE, 0, 0);
    });
    SaveDialogResult result = show_save_dialog(owner, request);
    driver.join();
    return result;
  }

  std::wstring m_folder;
  std::vector<std::wstring> m_files;
  OwnedWindow m_owner;
};

std::optional<std::string> chosen(const SaveDialogResult& result) {
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? result.value() : std::nullopt;
}

TEST_F(SaveDialog, OffersTheRequestOverItsOwnerAndAnswersTheSuggestedName) {
  Seen seen;
  const SaveDialogResult result = show(
      plot_request, [](HWND dialog) { press_button(dialog, IDOK); }, seen);
  ASSERT_TRUE(seen.found) << "no dialog owned by the window appeared";
  EXPECT_EQ(seen.title, L"Save the plot");
  EXPECT_EQ(seen.name, L"kestrav-interval-2026-12-17.png");
  EXPECT_EQ(seen.type, L"PNG image");
  EXPECT_TRUE(seen.owner_disabled) << "the dialog is modal over its owner";
  EXPECT_TRUE(seen.ended);
  EXPECT_TRUE(IsWindowEnabled(m_owner.get())) << "the owner is enabled again";
  const std::optional<std::string> path = chosen(result);
  ASSERT_TRUE(path.has_value());
  // The start folder is the system's choice (the last one used, or the user's usual one).
  EXPECT_TRUE(path->ends_with("\\kestrav-interval-2026-12-17.png")) << *path;
}

// A thread outside a single-threaded apartment gets an error, never a dialog run on some other thread.
TEST_F(SaveDialog, RefusesAThreadOutsideASingleThreadedApartment) {
  struct Case {
    const char* name;
    std::optional<DWORD> com;  // how the thread joins COM; nothing: it does not
  };
  const std::vector<Case> cases = {
      {"no COM", std::nullopt},
      {"multithreaded apartment", COINIT_MULTITHREADED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SaveDialogResult> result;
    std::thread([&] {
      if (c.com) CoInitializeEx(nullptr, *c.com);
      result = show_save_dialog(nullptr, plot_request);
      if (c.com) CoUninitialize();
    }).join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_NE(result->error().find("single-threaded"), std::string::npos) << result->error();
  }
}

TEST_F(SaveDialog, AnswersTheTypedPathOrNothingWhenCancelled) {
  enum class Action { save_button, enter_key, cancel_button, escape_key };
  struct Case {
    const char* name;
    std::wstring typed;
    Action action;
    std::optional<std::wstring> expected;  // nothing: cancelled
  };
  const std::vector<Case> cases = {
      {"a full path, Save", in_folder(L"plot.png"), Action::save_button, in_folder(L"plot.png")},
      {"a name without extension gets the type's", in_folder(L"plot"), Action::save_button,
       in_folder(L"plot.png")},
      {"Enter in the name field saves", in_folder(L"enter.png"), Action::enter_key, in_folder(L"enter.png")},
      // The path leaves as UTF-8: a wrong conversion would mangle these.
      {"a name outside ASCII", in_folder(L"\u66f2\u7ebf-\u00e9t\u00e9.png"), Action::save_button,
       in_folder(L"\u66f2\u7ebf-\u00e9t\u00e9.png")},
      {"Cancel", in_folder(L"cancelled.png"), Action::cancel_button, std::nullopt},
      {"Escape", in_folder(L"escaped.png"), Action::escape_key, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    const SaveDialogResult result = show(
        plot_request,
        [&c](HWND dialog) {
          type_file_name(dialog, c.typed);
          switch (c.action) {
            case Action::save_button:
              press_button(dialog, IDOK);
              break;
            case Action::enter_key:
              press_key(dialog, VK_RETURN);
              break;
            case Action::cancel_button:
              press_button(dialog, IDCANCEL);
              break;
            case Action::escape_key:
              press_key(dialog, VK_ESCAPE);
              break;
          }
        },
        seen);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.ended);
    const std::optional<std::string> expected =
        c.expected ? std::optional<std::string>(wide_to_utf8(*c.expected)) : std::nullopt;
    EXPECT_EQ(chosen(result), expected);
  }
}

// The user is asked before an existing file is replaced: "No" keeps the dialog open, "Yes" chooses the file.
TEST_F(SaveDialog, AsksBeforeReplacingAnExistingFile) {
  const std::wstring existing = in_folder(L"existing.png");
  create_file(existing);
  const DWORD thread = GetCurrentThreadId();
  bool asked_twice = false;
  bool stayed_open = false;
  Seen seen;
  const SaveDialogResult result = show(
      plot_request,
      [&](HWND dialog) {
        type_file_name(dialog, existing);
        press_button(dialog, IDOK);
        HWND question = wait_for_dialog(thread, dialog);
        if (question == nullptr) return;
        press_button(question, IDNO);
        stayed_open = wait_until_gone(question) && !wait_until_gone(dialog, std::chrono::milliseconds(500));
        type_file_name(dialog, existing);
        press_button(dialog, IDOK);
        question = wait_for_dialog(thread, dialog);
        if (question == nullptr) return;
        asked_twice = true;
        press_button(question, IDYES);
      },
      seen);
  EXPECT_TRUE(stayed_open) << "no question, or the dialog closed after No";
  EXPECT_TRUE(asked_twice);
  EXPECT_EQ(chosen(result), wide_to_utf8(existing));
}

// A name in a folder that does not exist is refused: the dialog says so and stays open.
TEST_F(SaveDialog, RefusesAFolderThatDoesNotExist) {
  const DWORD thread = GetCurrentThreadId();
  bool refused = false;
  Seen seen;
  const SaveDialogResult result = show(
      plot_request,
      [&](HWND dialog) {
        type_file_name(dialog, in_folder(L"no-such-folder\\plot.png"));
        press_button(dialog, IDOK);
        HWND message = wait_for_dialog(thread, dialog, std::chrono::milliseconds(3000));
        if (message != nullptr) {
          press_button(message, IDOK);
          refused = wait_until_gone(message) && !wait_until_gone(dialog, std::chrono::milliseconds(500));
        }
        press_button(dialog, IDCANCEL);
      },
      seen);
  EXPECT_TRUE(refused) << "no message over the dialog, or the dialog closed";
  EXPECT_EQ(chosen(result), std::nullopt);
}

}  // namespace
}  // namespace kestrav::shell::win32
