// The WebView2 shell's pure parts: the app's origin and request paths, the page-side bridge script, the
// handling of one bridge message, and the runtime's version rule. No COM here, so the Wine tests call these
// directly. Windows-only (wide strings are UTF-16).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace kestrav::shell::win32 {

// The page is served on this virtual host; nothing else may reach the bridge or be navigated to.
inline constexpr std::wstring_view app_origin = L"https://kestrav.localhost";

// True when `uri` is the app's origin itself or a URL on it (scheme and host compared without regard to
// case; "https://kestrav.localhost.evil/" and "https://kestrav.localhost@evil/" are not).
bool is_app_origin(std::wstring_view uri);

// The request path of a URL on the app's origin, without query or fragment ("/" for the bare origin);
// nothing for any other URL.
std::optional<std::string> request_path_from_uri(std::wstring_view uri);

// The script injected before the page's own: defines window.kestrav.invoke(command, args), a Promise that
// resolves with the command's result or rejects with its error text. Calls travel as
// {"id":n,"command":"...","args":"<args as JSON text>"} and replies as {"id":n,"ok":true,"result":...} or
// {"id":n,"ok":false,"error":"..."}.
const std::wstring& bridge_script();

// One message from the page: `source` is the sender's URI, `message_json` the message as JSON text. The
// reply to post back, or nothing when the message must be ignored (foreign origin, or no id to answer).
using BridgeCall = std::function<CommandReply(std::string_view command, std::string_view args_json)>;
std::optional<std::string> handle_bridge_message(std::wstring_view source, std::string_view message_json,
                                                 const BridgeCall& call);

// `text` as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

// Runtime versions are four numbers ("120.0.2210.91"); the shell needs 86.0.616.0 or newer.
using RuntimeVersion = std::array<unsigned, 4>;
inline constexpr RuntimeVersion minimum_runtime_version = {86, 0, 616, 0};
// The version that ends a runtime folder path ("...\\Application\\120.0.2210.91"), if it ends in one.
std::optional<RuntimeVersion> runtime_version_of_folder(std::wstring_view folder);

}  // namespace kestrav::shell::win32
