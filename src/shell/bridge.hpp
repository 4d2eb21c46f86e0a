// The command bridge shared by every shell: the app's origin rule, the script that gives the page
// `window.kestrav.invoke(command, args)`, the one wire format and the handling of one message. Portable and
// free of any web view: the backends only carry texts.
//
// Wire format, the same text on every shell:
//   call   {"id":n,"command":"name","args":{...}}            (page to host; `args` may be absent: {})
//   reply  {"id":n,"ok":true,"value":<the command's JSON>}   (host to page)
//          {"id":n,"ok":false,"error":"text"}                 (the Promise is rejected with the text)
// A reply whose call had no readable id carries "id":null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "util/json_reader.hpp"
#include "util/json_writer.hpp"  // json_quote, append_json_string: the one JSON quoting

namespace kestrav::shell {

// Where the page is served from. Scheme and host are compared without regard to case.
struct Origin {
  std::string_view scheme;  // "kestrav", "https"
  std::string_view host;    // "app", "kestrav.localhost"
};

// "scheme://host".
std::string origin_text(const Origin& origin);

// True when `uri` is on `origin`: "scheme://host" followed by the end, '/', '?' or '#'. A longer host
// ("app.evil"), user info ("host@evil"), a port or another scheme never pass.
bool is_on_origin(std::string_view uri, const Origin& origin) noexcept;

// The request path of a URI on `origin` without query or fragment ("/" for the bare origin); nothing for a
// URI elsewhere.
std::optional<std::string_view> request_path(std::string_view uri, const Origin& origin) noexcept;

// A call longer than this is refused before it is parsed (the page's calls are a few dozen bytes)...
inline constexpr std::size_t max_bridge_message_bytes = 64 * 1024;
// ... except a call of a command named here, which may be up to this long: save_plot carries the page's
// PNG drawing of a plot, base64. The name is read from the call's head (the script writes "id" first, then
// "command") before anything is parsed, and checked again on the parsed call.
inline constexpr std::size_t max_large_bridge_message_bytes = 16 * 1024 * 1024;
inline constexpr std::string_view large_bridge_message_commands[] = {"save_plot"};
// The bound on a call of `command`.
std::size_t bridge_message_limit(std::string_view command) noexcept;

// How the script reaches the host.
enum class BridgeTransport : std::uint8_t {
  // WebKitGTK: window.webkit.messageHandlers.kestrav.postMessage(text) returns a Promise of the reply text.
  webkit_message_handler,
  // WebView2: window.chrome.webview.postMessage(text); replies arrive as "message" events (posted as JSON).
  webview2_web_message,
};

// The script injected before the page's own: defines a frozen, non-replaceable `window.kestrav` with
// `invoke(command, args)` → Promise, in the top frame only. It keeps the transport's entry point from the
// moment it runs, so a page script cannot swap it later.
std::string create_init_script(BridgeTransport transport);

// Who sent a message, as the web view reports it.
struct MessageSource {
  std::string_view uri;   // the sending document's URI
  bool top_frame = true;  // false for a message from a child frame
};

// What to send back. `refused` marks a sender that is not the app's own page: a backend whose reply would go
// to that page's whole document (WebView2) drops it; one whose reply reaches only the caller sends it.
// `reply` is the text of the caller's reply buffer (a std::string, so `reply.data()` ends in a NUL) or a
// literal; it is valid until the buffer's next use.
struct BridgeAnswer {
  bool refused = false;
  std::string_view reply;
};

// Calls the host for one command with its parsed arguments: appends the result's JSON text to `out`, or
// returns the error text.
using BridgeCall = std::function<Status(std::string_view command, const JsonValue& args, std::string& out)>;

// Handles one message from the page: checks the sender (origin and top frame), bounds the size, parses the
// call once, and builds the reply in `reply` (replacing its content; its room is kept, so a caller that
// reuses one buffer allocates nothing once it has grown): the envelope, then `call` appends the command's
// result in place. A call without `args` gets an empty object. Never throws: an exception of `call` becomes
// an error reply.
BridgeAnswer handle_bridge_message(const Origin& origin, const MessageSource& source, std::string_view text,
                                   const BridgeCall& call, std::string& reply) noexcept;

}  // namespace kestrav::shell
