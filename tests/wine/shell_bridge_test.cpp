// The WebView2 shell's pure rules, without a runtime: request paths on the app's origin, the compiled-in
// asset table's rules and MIME types as the Windows build has them, the runtime version rule, and the
// bridge's handling of messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/win32_webview2_bridge.hpp"

namespace kestrav::shell::win32 {
namespace {

TEST(RequestPath, OnlyTheAppsOriginHasPaths) {
  struct Case {
    std::wstring uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {L"https://kestrav.localhost", "/"},
      {L"https://kestrav.localhost/", "/"},
      {L"HTTPS://Kestrav.LocalHost/index.html", "/index.html"},
      {L"https://kestrav.localhost/assets/a.js?v=1#x", "/assets/a.js"},
      {L"https://kestrav.localhost?x", "/"},
      {L"https://kestrav.localhost/caf\u00e9", "/caf\xC3\xA9"},
      {L"https://kestrav.localhost.evil/", std::nullopt},
      {L"https://kestrav.localhost@evil/", std::nullopt},
      {L"https://kestrav.localhost:8443/", std::nullopt},
      {L"http://kestrav.localhost/", std::nullopt},
      {L"file:///C:/index.html", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.uri));
    EXPECT_EQ(request_path_from_uri(c.uri), c.path);
  }
}

TEST(RequestPath, AssetRulesAndTypesHoldInTheWindowsBuild) {
  static constexpr std::uint8_t no_bytes[] = {0};
  const AssetTable table({{"/index.html", no_bytes, 0},
                          {"/assets/app-1.js", no_bytes, 0},
                          {"/assets/app-1.css", no_bytes, 0},
                          {"/assets/logo.png", no_bytes, 0}});
  struct Case {
    std::string request;
    std::string served;
  };
  for (const Case& c : std::vector<Case>{{"", "/index.html"},
                                         {"/", "/index.html"},
                                         {"/index.html", "/index.html"},
                                         {"/assets/app-1.js", "/assets/app-1.js"},
                                         {"/assets/nothing.js", "/index.html"},
                                         {"/assets/", "/index.html"},
                                         {"/ASSETS/APP-1.JS", "/index.html"}}) {
    SCOPED_TRACE(c.request);
    const Asset* asset = table.resolve(c.request);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, c.served);
  }
  EXPECT_EQ(mime_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type("/assets/app-1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type("/assets/app-1.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type("/assets/logo.PNG"), "image/png");
  EXPECT_EQ(mime_type("/assets/unknown.bin"), "application/octet-stream");
}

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

TEST(BridgeMessage, ArgumentsTravelAsJsonTextAndErrorsAreQuoted) {
  std::vector<std::pair<std::string, std::string>> seen;
  const BridgeCall call = [&](std::string_view command, std::string_view args) -> CommandReply {
    seen.emplace_back(command, args);
    if (command == "fail") return Error{"bad \"thing\"\\\n\x01"};
    return std::string("null");
  };
  const std::wstring origin = L"https://kestrav.localhost/index.html";
  EXPECT_EQ(handle_bridge_message(origin, R"({"id":9,"command":"clear_capture"})", call),
            R"({"id":9,"ok":true,"result":null})");
  EXPECT_EQ(handle_bridge_message(
                origin, R"({"id":10,"command":"set_capture_enabled","args":"{\"enabled\":false}"})", call),
            R"({"id":10,"ok":true,"result":null})");
  EXPECT_EQ(handle_bridge_message(origin, R"({"id":11,"command":"fail","args":"{}"})", call),
            R"({"id":11,"ok":false,"error":"bad \"thing\"\\\n\u0001"})");
  EXPECT_EQ(handle_bridge_message(origin, R"({"id":12,"command":"x","args":{"enabled":true}})", call),
            R"({"id":12,"ok":false,"error":"invalid bridge message: args must be JSON text"})");
  EXPECT_EQ(handle_bridge_message(origin, R"({"id":1.5,"command":"x"})", call), std::nullopt);
  EXPECT_EQ(handle_bridge_message(origin, R"([1,2])", call), std::nullopt);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, std::string>>{
                {"clear_capture", "{}"}, {"set_capture_enabled", "{\"enabled\":false}"}, {"fail", "{}"}}));
}

}  // namespace
}  // namespace kestrav::shell::win32
