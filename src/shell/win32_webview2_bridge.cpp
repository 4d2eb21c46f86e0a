/*
 * Connects the page in the web view with native commands. is_app_origin and request_path_from_uri
 * decide whether a URI belongs to app_origin and which path it names. bridge_script gives the page
 * window.kestrav.invoke, which posts {id, command, args} and settles a promise when a reply with
 * the same id returns. handle_bridge_message checks a message's source and shape, runs the
 * BridgeCall and builds that reply. runtime_version_of_folder reads a four-part version from a
 * folder name.
 */
#include "shell/win32_webview2_bridge.hpp"

#include <cstdint>
#include <cwctype>

#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace kestrav::shell::win32 {
namespace {

// Folds ASCII only, so letters outside A to Z, accented ones included, must match exactly.
wchar_t lower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool starts_with_ci(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string error_reply(std::int64_t id, std::string_view text) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":" + json_quote(text) + "}";
}

}  // namespace

// The origin must be followed by the end of the URI, '/', '?' or '#'. app_origin + ".other" or
// app_origin + ":8080" is refused, although it passes the prefix test.
bool is_app_origin(std::wstring_view uri) {
  if (!starts_with_ci(uri, app_origin)) return false;
  if (uri.size() == app_origin.size()) return true;
  const wchar_t next = uri[app_origin.size()];
  return next == L'/' || next == L'?' || next == L'#';
}

// No percent-decoding is done. For example, app_origin + "/a/b?x=1#t" gives "/a/b", and app_origin
// + "#t" gives "/".
std::optional<std::string> request_path_from_uri(std::wstring_view uri) {
  if (!is_app_origin(uri)) return std::nullopt;
  std::wstring_view rest = uri.substr(app_origin.size());
  rest = rest.substr(0, rest.find_first_of(L"?#"));
  if (rest.empty()) return std::string("/");
  return wide_to_utf8(rest);
}

const std::wstring& bridge_script() {
  // Built once, on the first call, and returned by reference. The script returns early if
  // window.kestrav exists, so a second run keeps the first. It sends args as JSON text, as
  // handle_bridge_message requires, and ignores replies whose id is unknown.
  static const std::wstring script =
      LR"JS((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.kestrav) return;
  const pending = new Map();
  let nextId = 1;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) return;
    const { resolve, reject } = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok) resolve(reply.result); else reject(reply.error);
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    webview.postMessage({ id, command: String(command), args: JSON.stringify(args === undefined ? {} : args) });
  });
  Object.defineProperty(window, 'kestrav', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();)JS";
  return script;
}

std::string json_quote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> handle_bridge_message(std::wstring_view source, std::string_view message_json,
                                                 const BridgeCall& call) {
  // NOTE: the bridge hands out desktop-wide pointer positions, so only the app's own page may use it.
  if (!is_app_origin(source)) return std::nullopt;
  // Until an integer id is found, a failure sends no reply, since the page could not match one to
  // its promise. After that, every failure is an error reply carrying the id.
  Result<JsonValue> parsed = parse_json(message_json);
  if (!parsed.ok() || parsed.value().kind() != JsonValue::Kind::object) return std::nullopt;
  const JsonValue& message = parsed.value();
  const JsonValue* id_value = message.find("id");
  const std::optional<std::int64_t> id = id_value != nullptr ? id_value->as_int64() : std::nullopt;
  if (!id) return std::nullopt;

  const JsonValue* command_value = message.find("command");
  const std::string* command = command_value != nullptr ? command_value->as_string() : nullptr;
  if (command == nullptr) return error_reply(*id, "invalid bridge message: command must be a string");
  // Missing args count as an empty object. Args that are present must be a string of JSON text,
  // which is handed to the call unparsed.
  std::string_view args_json = "{}";
  if (const JsonValue* args = message.find("args"); args != nullptr) {
    const std::string* text = args->as_string();
    if (text == nullptr) return error_reply(*id, "invalid bridge message: args must be JSON text");
    args_json = *text;
  }
  const CommandReply reply = call(*command, args_json);
  if (!reply.ok()) return error_reply(*id, reply.error());
  // The result is spliced in raw, so the command must itself return valid JSON text.
  return "{\"id\":" + std::to_string(*id) + ",\"ok\":true,\"result\":" + reply.value() + "}";
}

std::optional<RuntimeVersion> runtime_version_of_folder(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::wstring_view name = slash == std::wstring_view::npos ? folder : folder.substr(slash + 1);
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned long value = 0;
  for (const wchar_t c : name) {
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      // At most nine digits per part keeps each value below one billion, so it fits the unsigned
      // cast.
      if (++digits > 9) return std::nullopt;
    } else if (c == L'.' && digits > 0 && part < 3) {
      version[part++] = static_cast<unsigned>(value);
      value = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  version[3] = static_cast<unsigned>(value);
  return version;
}

}  // namespace kestrav::shell::win32
