// The WebView2 shell's own pure rules, without a runtime: the runtime version of a registered folder and
// the names of the variables that steer WebView2. The shared layer's tests (bridge, origin, asset
// responder, null shell) are built into the same program, so they run in the Windows build as well.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32_webview2_runtime.hpp"
#include "util/text.hpp"

namespace kestrav::shell::win32 {
namespace {

TEST(RuntimeVersion, FolderNamesGiveVersionsAndTheMinimumHolds) {
  struct Case {
    std::wstring folder;
    std::optional<RuntimeVersion> version;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
       RuntimeVersion{120, 0, 2210, 91}, true},
      {L"C:\\x\\86.0.616.0\\", RuntimeVersion{86, 0, 616, 0}, true},
      {L"C:\\x\\86.0.615.99", RuntimeVersion{86, 0, 615, 99}, false},
      {L"C:\\x\\85.9.9999.9", RuntimeVersion{85, 9, 9999, 9}, false},
      {L"C:\\x\\Application", std::nullopt, false},
      {L"C:\\x\\120.0.2210", std::nullopt, false},
      {L"C:\\x\\120.0.2210.91.1", std::nullopt, false},
      {L"C:\\x\\120..2210.91", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.folder));
    const auto version = runtime_version_of_folder(c.folder);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(version.has_value() && *version >= minimum_runtime_version, c.accepted);
  }
}

TEST(WebView2Variables, EveryWebView2PrefixedNameWithoutRegardToCase) {
  struct Case {
    const wchar_t* name;
    bool steers;
  };
  const Case cases[] = {
      {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", true},
      {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", true},
      {L"webview2_user_data_folder", true},
      {L"WebView2_Release_Channel_Preference", true},
      {L"WEBVIEW2_", true},
      {L"WEBVIEW2", false},
      {L"XWEBVIEW2_FOLDER", false},
      {L"WEBKIT_INSPECTOR_SERVER", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.name));
    EXPECT_EQ(is_webview2_variable(c.name), c.steers);
  }
}

}  // namespace
}  // namespace kestrav::shell::win32
