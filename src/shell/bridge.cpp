#include "shell/bridge.hpp"

#include <array>
#include <charconv>
#include <exception>
#include <utility>

#include "util/json_reader.hpp"
#include "util/json_writer.hpp"

namespace kestrav::shell {

namespace {

char lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Consumes `prefix` from the front of `text`, ignoring case.
bool take_prefix_ci(std::string_view& text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// The part of `uri` after "scheme://host", when `uri` is on `origin`.
std::optional<std::string_view> after_origin(std::string_view uri, const Origin& origin) noexcept {
  if (origin.scheme.empty() || origin.host.empty()) return std::nullopt;
  if (!take_prefix_ci(uri, origin.scheme) || !take_prefix_ci(uri, "://") ||
      !take_prefix_ci(uri, origin.host)) {
    return std::nullopt;
  }
  if (!uri.empty() && uri.front() != '/' && uri.front() != '?' && uri.front() != '#') return std::nullopt;
  return uri;
}

// The id of a call as the script writes it, read from the text's first bytes only: {"id":123, and the
// length of that head (up to the id's end). Nothing when absent.
std::optional<std::pair<std::int64_t, std::size_t>> leading_id_and_length(std::string_view text) noexcept {
  constexpr std::string_view head = "{\"id\":";
  if (text.substr(0, head.size()) != head) return std::nullopt;
  const std::string_view rest = text.substr(head.size());
  const std::string_view digits = rest.substr(0, 20);
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc{} || end == digits.data()) return std::nullopt;
  const auto used = static_cast<std::size_t>(end - digits.data());
  if (used >= rest.size() || (rest[used] != ',' && rest[used] != '}')) return std::nullopt;
  return std::pair{id, head.size() + used};
}

// Used to address the refusal of a message that is not parsed (too large).
std::optional<std::int64_t> leading_id(std::string_view text) noexcept {
  const auto head = leading_id_and_length(text);
  return head ? std::optional(head->first) : std::nullopt;
}

// The command of a call as the script writes it, from the text's head: {"id":123,"command":"name"; empty
// when the head is not that (a name with escapes included: no command allowed a large call has one).
std::string_view leading_command(std::string_view text) noexcept {
  const auto head = leading_id_and_length(text);
  if (!head) return {};
  constexpr std::string_view key = ",\"command\":\"";
  std::string_view rest = text.substr(head->second);
  if (rest.substr(0, key.size()) != key) return {};
  rest.remove_prefix(key.size());
  const std::size_t close = rest.substr(0, 64).find_first_of("\"\\");
  if (close == std::string_view::npos || rest[close] != '"') return {};
  return rest.substr(0, close);
}


void append_id(std::string& out, std::optional<std::int64_t> id) {
  if (id) {
    append_json_integer(out, *id);
  } else {
    out += "null";
  }
}

// Replaces `out` with the error reply; returns the answer that carries it.
BridgeAnswer error_reply(std::string& out, std::optional<std::int64_t> id, std::string_view text,
                         bool refused = false) {
  out.clear();
  out += "{\"id\":";
  append_id(out, id);
  out += ",\"ok\":false,\"error\":";
  append_json_string(out, text);
  out += '}';
  return {refused, out};
}

BridgeAnswer too_large(std::string& reply, std::string_view text, std::size_t limit) {
  return error_reply(reply, leading_id(text),
                     "command refused: the message has " + std::to_string(text.size()) +
                         " bytes, more than the limit of " + std::to_string(limit));
}

// The arguments of a call that gives none.
const JsonValue& no_arguments() {
  static const JsonValue empty = parse_json("{}").value();
  return empty;
}

// The script's shared body; TRANSPORT is replaced by the transport's lines, which define
// `send(text, id)` and arrange for replies to reach `settle`.
constexpr std::string_view script_body = R"JS((() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, 'kestrav')) return;
  const pending = new Map();
  let nextId = 1;
  const settle = (reply) => {
    if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) return;
    const { resolve, reject } = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok === true) resolve(reply.value); else reject(String(reply.error));
  };
  TRANSPORT
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      reject(String(error));
      return;
    }
    pending.set(id, { resolve, reject });
    try {
      send(text, id);
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  Object.defineProperty(window, 'kestrav', {
    value: Object.freeze({ invoke }), enumerable: false, writable: false, configurable: false,
  });
})();)JS";

constexpr std::string_view webkit_transport =
    R"JS(const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kestrav;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const send = (text, id) => post(text).then(
    (reply) => settle(Object.assign(JSON.parse(reply), { id })),
    (error) => settle({ id, ok: false, error: String(error) }));)JS";

constexpr std::string_view webview2_transport = R"JS(const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  webview.addEventListener('message', (event) => settle(event.data));
  const send = (text) => post(text);)JS";

}  // namespace

std::string origin_text(const Origin& origin) {
  return std::string(origin.scheme) + "://" + std::string(origin.host);
}

bool is_on_origin(std::string_view uri, const Origin& origin) noexcept {
  return after_origin(uri, origin).has_value();
}

std::optional<std::string_view> request_path(std::string_view uri, const Origin& origin) noexcept {
  std::optional<std::string_view> rest = after_origin(uri, origin);
  if (!rest) return std::nullopt;
  std::string_view path = rest->substr(0, rest->find_first_of("?#"));
  if (path.empty()) return std::string_view("/");
  return path;
}

std::size_t bridge_message_limit(std::string_view command) noexcept {
  for (const std::string_view large : large_bridge_message_commands) {
    if (command == large) return max_large_bridge_message_bytes;
  }
  return max_bridge_message_bytes;
}

std::string create_init_script(BridgeTransport transport) {
  const std::string_view lines =
      transport == BridgeTransport::webkit_message_handler ? webkit_transport : webview2_transport;
  std::string script(script_body);
  constexpr std::string_view marker = "TRANSPORT";
  script.replace(script.find(marker), marker.size(), lines);
  return script;
}

BridgeAnswer handle_bridge_message(const Origin& origin, const MessageSource& source, std::string_view text,
                                   const BridgeCall& call, std::string& reply) noexcept {
  try {
    // NOTE: the bridge hands out desktop-wide pointer positions, so only the app's own top-level page may
    // use it; a foreign page costs no parse.
    if (!source.top_frame || !is_on_origin(source.uri, origin)) {
      return error_reply(reply, leading_id(text), "command refused: the sender is not the application's page",
                         true);
    }
    // NOTE: the bound comes before the parse, which holds the whole text as a tree: a large call costs no
    // parse unless its head names a command allowed one.
    if (const std::size_t limit = bridge_message_limit(leading_command(text)); text.size() > limit) {
      return too_large(reply, text, limit);
    }
    Result<JsonValue> parsed = parse_json(text);
    if (!parsed.ok()) return error_reply(reply, std::nullopt, "invalid bridge message: " + parsed.error());
    const JsonValue& message = parsed.value();
    if (message.kind() != JsonValue::Kind::object) {
      return error_reply(reply, std::nullopt, "invalid bridge message: not an object");
    }
    const JsonValue* id_value = message.find("id");
    const std::optional<std::int64_t> id = id_value != nullptr ? id_value->as_int64() : std::nullopt;
    if (!id) return error_reply(reply, std::nullopt, "invalid bridge message: id must be an integer");
    const JsonValue* command_value = message.find("command");
    const std::string* command = command_value != nullptr ? command_value->as_string() : nullptr;
    if (command == nullptr) return error_reply(reply, id, "invalid bridge message: command must be a string");
    // The head may name another command than the parsed call (a second "command" key).
    if (const std::size_t limit = bridge_message_limit(*command); text.size() > limit) {
      return too_large(reply, text, limit);
    }
    if (!call) return error_reply(reply, id, "no command handler");
    const JsonValue* args = message.find("args");

    // The command appends its result to the reply begun here: its text is written once, into `reply`.
    reply.clear();
    reply += "{\"id\":";
    append_id(reply, id);
    reply += ",\"ok\":true,\"value\":";
    const Status status = call(*command, args != nullptr ? *args : no_arguments(), reply);
    if (!status.ok()) return error_reply(reply, id, status.error());
    reply += '}';
    return {false, reply};
  } catch (const std::exception& error) {
    return error_reply(reply, leading_id(text), std::string("internal error: ") + error.what());
  } catch (...) {
    return error_reply(reply, leading_id(text), "internal error");
  }
}

}  // namespace kestrav::shell
