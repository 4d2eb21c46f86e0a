// The bridge every shell shares: the origin rule, the wire format and the handling of hostile messages.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrav::shell {
namespace {

// The two origins the tests use: a custom scheme with host app, and https with a host under
// localhost.
constexpr Origin gtk_origin{"kestrav", "app"};
constexpr Origin webview2_origin{"https", "kestrav.localhost"};

// request_path gives the path, with query and fragment removed and "/" when the path is empty. It
// does so only when scheme and host match without regard to case and the host is followed by "/",
// "?", "#" or the end of the text. A port, user info, a longer host, one slash after the scheme or
// the origin appearing later in the URI all give nothing. is_on_origin must agree with
// request_path on every case.
TEST(Origin, SchemeAndHostWithoutRegardToCaseUpToABoundary) {
  struct Case {
    const char* uri;
    Origin origin;
    std::optional<std::string_view> path;  // nothing: not on the origin
  };
  const Case cases[] = {
      {"kestrav://app", gtk_origin, "/"},
      {"kestrav://app/", gtk_origin, "/"},
      {"kestrav://app/index.html", gtk_origin, "/index.html"},
      {"KESTRAV://App/assets/a.js?v=1#x", gtk_origin, "/assets/a.js"},
      {"kestrav://app?x", gtk_origin, "/"},
      {"kestrav://app#top", gtk_origin, "/"},
      // A prefix check would let these through.
      {"kestrav://app.evil/", gtk_origin, std::nullopt},
      {"kestrav://appx/", gtk_origin, std::nullopt},
      {"kestrav://app@evil/", gtk_origin, std::nullopt},
      {"kestrav://app:80/", gtk_origin, std::nullopt},
      {"kestrav:/app/", gtk_origin, std::nullopt},
      {"kestravx://app/", gtk_origin, std::nullopt},
      {"https://kestrav.localhost/index.html", webview2_origin, "/index.html"},
      {"HTTPS://Kestrav.LocalHost", webview2_origin, "/"},
      {"https://kestrav.localhost.evil/", webview2_origin, std::nullopt},
      {"https://kestrav.localhost@evil/", webview2_origin, std::nullopt},
      {"https://kestrav.localhost:8443/", webview2_origin, std::nullopt},
      {"http://kestrav.localhost/", webview2_origin, std::nullopt},
      {"https://evil/https://kestrav.localhost/", webview2_origin, std::nullopt},
      {"file:///C:/index.html", webview2_origin, std::nullopt},
      {"about:blank", webview2_origin, std::nullopt},
      {"", webview2_origin, std::nullopt},
      {"https://", webview2_origin, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(request_path(c.uri, c.origin), c.path);
    EXPECT_EQ(is_on_origin(c.uri, c.origin), c.path.has_value());
  }
  EXPECT_FALSE(is_on_origin("kestrav://app/", Origin{"", ""})) << "an empty origin matches nothing";
  // Scheme and host are joined by "://" with no trailing slash.
  EXPECT_EQ(origin_text(webview2_origin), "https://kestrav.localhost");
}

TEST(JsonQuote, EscapesWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a \"b\" c\\", R"("a \"b\" c\\")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"caf\xC3\xA9 \xE2\x80\xA8", "\"caf\xC3\xA9 \xE2\x80\xA8\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(json_quote(c.text), c.quoted);
  }
}

// Compact text of a parsed value, to see what the handler was given.
std::string json_text(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::null:
      return "null";
    case JsonValue::Kind::boolean:
      return *value.as_bool() ? "true" : "false";
    case JsonValue::Kind::number:
      if (const auto integer = value.as_int64()) return std::to_string(*integer);
      if (const auto unsigned_integer = value.as_uint64()) return std::to_string(*unsigned_integer);
      {
        std::string out;
        append_json_number(out, *value.as_double());
        return out;
      }
    case JsonValue::Kind::string:
      return json_quote(*value.as_string());
    case JsonValue::Kind::array: {
      std::string out = "[";
      // out.size() > 1 means something follows the opening bracket, so a comma goes before every
      // item but the first.
      for (const JsonValue& item : value.items()) out += (out.size() > 1 ? "," : "") + json_text(item);
      return out + "]";
    }
    case JsonValue::Kind::object: {
      std::string out = "{";
      for (const auto& [key, member] : value.members()) {
        out += (out.size() > 1 ? "," : "") + json_quote(key) + ":" + json_text(member);
      }
      return out + "}";
    }
  }
  // Reached only if kind() returns a value outside the enumeration.
  return {};
}

// The host side of the bridge with a recording command handler, and one reply buffer reused by every call.
class BridgeMessage : public testing::Test {
 protected:
  // The handler records every call with its arguments' text and answers by command name; any other
  // name succeeds with {"done":true}. The default source is the app's page as a top-level frame.
  // reply is passed by reference, so every send writes into the same member string.
  BridgeAnswer send(std::string_view text, MessageSource source = {"kestrav://app/index.html", true}) {
    return handle_bridge_message(
        gtk_origin, source, text,
        [this](std::string_view command, const JsonValue& args, std::string& out) -> Status {
          calls.emplace_back(command, json_text(args));
          if (command == "fail") return Error{"bad \"thing\"\n"};
          if (command == "throw") throw std::runtime_error("handler broke");
          if (command == "unknown_to_host") return Error{"unknown command: unknown_to_host"};
          // Writes part of a value before failing, so the test can check that the partial text is
          // left out of the reply.
          if (command == "fail_after_writing") {
            out += R"({"partial":)";
            return Error{"gave up"};
          }
          out += R"({"done":true})";
          return Status::success();
        },
        reply);
  }
  std::vector<std::pair<std::string, std::string>> calls;
  std::string reply;
};

// A well-formed call reaches the handler exactly once. The reply echoes the id and wraps either
// the handler's output as value or its error as a quoted string. Missing args reach the handler as
// an empty object, while args of any other kind pass as parsed. Key order and surrounding
// whitespace do not matter.
TEST_F(BridgeMessage, WellFormedCallsReachTheHandlerAndRepliesCarryTheirId) {
  struct Case {
    const char* name;
    std::string text;
    std::string reply;
    std::pair<std::string, std::string> call;
  };
  const Case cases[] = {
      {"arguments",
       R"({"id":1,"command":"set_capture_enabled","args":{"enabled":true}})",
       R"({"id":1,"ok":true,"value":{"done":true}})",
       {"set_capture_enabled", R"({"enabled":true})"}},
      {"no arguments",
       R"({"id":2,"command":"clear_capture"})",
       R"({"id":2,"ok":true,"value":{"done":true}})",
       {"clear_capture", "{}"}},
      {"arguments parsed once, numbers and strings kept",
       " {\"args\" : {\"n\": [1, -2.5, 1e3, 18446744073709551615], \"s\": \"\\u00e9\\n\"}, "
       "\"command\":\"x\", \"id\":3} ",
       R"({"id":3,"ok":true,"value":{"done":true}})",
       {"x", "{\"n\":[1,-2.5,1000,18446744073709551615],\"s\":\"\xC3\xA9\\n\"}"}},
      {"arguments not an object are the handler's to refuse",
       R"({"id":4,"command":"x","args":[false]})",
       R"({"id":4,"ok":true,"value":{"done":true}})",
       {"x", "[false]"}},
      {"the handler's error is quoted",
       R"({"id":5,"command":"fail"})",
       R"({"id":5,"ok":false,"error":"bad \"thing\"\n"})",
       {"fail", "{}"}},
      {"an unknown command is the handler's answer",
       R"({"id":6,"command":"unknown_to_host"})",
       R"({"id":6,"ok":false,"error":"unknown command: unknown_to_host"})",
       {"unknown_to_host", "{}"}},
      {"a name with a line feed is passed on as a name",
       R"({"id":7,"command":"clear\n{}"})",
       R"({"id":7,"ok":true,"value":{"done":true}})",
       {"clear\n{}", "{}"}},
      {"an exception becomes an error reply",
       R"({"id":8,"command":"throw"})",
       R"({"id":8,"ok":false,"error":"internal error: handler broke"})",
       {"throw", "{}"}},
      {"negative id",
       R"({"id":-9,"command":"x"})",
       R"({"id":-9,"ok":true,"value":{"done":true}})",
       {"x", "{}"}},
      {"what a failing handler wrote is not sent",
       R"({"id":10,"command":"fail_after_writing"})",
       R"({"id":10,"ok":false,"error":"gave up"})",
       {"fail_after_writing", "{}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const BridgeAnswer answer = send(c.text);
    EXPECT_FALSE(answer.refused);
    EXPECT_EQ(answer.reply, c.reply);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls.front(), c.call);
  }
}

// No message here may reach the handler, and none counts as a refused sender. Unparsable text,
// trailing text and too-deep nesting give an error with a null id. Once the message is an object,
// a bad or out-of-range id still gives a null id, while a bad command is answered with the id that
// was read.
TEST_F(BridgeMessage, HostileMessagesAreAnsweredWithAnErrorAndReachNoHandler) {
  // huge is the limit's worth of padding plus its JSON frame, so it exceeds the limit by the
  // frame's length. Its reply still carries id 41 although the message is refused before parsing,
  // while the all-brace case over the limit has no readable id and gets null.
  const std::string huge_args(max_bridge_message_bytes, 'x');
  const std::string huge = R"({"id":41,"command":"x","args":")" + huge_args + R"("})";
  // Ten thousand nested arrays go past the reader's depth limit and must fail as a parse error.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  struct Case {
    const char* name;
    std::string text;
    std::string reply;
  };
  const Case cases[] = {
      {"not JSON", "not json", ""},
      {"empty", "", ""},
      {"an array", "[1,2]", R"({"id":null,"ok":false,"error":"invalid bridge message: not an object"})"},
      {"a string", R"("x")", R"({"id":null,"ok":false,"error":"invalid bridge message: not an object"})"},
      {"no id", R"({"command":"x"})",
       R"({"id":null,"ok":false,"error":"invalid bridge message: id must be an integer"})"},
      {"id a string", R"({"id":"1","command":"x"})",
       R"({"id":null,"ok":false,"error":"invalid bridge message: id must be an integer"})"},
      {"id a fraction", R"({"id":1.5,"command":"x"})",
       R"({"id":null,"ok":false,"error":"invalid bridge message: id must be an integer"})"},
      {"id too large", R"({"id":99999999999999999999,"command":"x"})",
       R"({"id":null,"ok":false,"error":"invalid bridge message: id must be an integer"})"},
      {"no command", R"({"id":2})",
       R"({"id":2,"ok":false,"error":"invalid bridge message: command must be a string"})"},
      {"command a number", R"({"id":3,"command":5})",
       R"({"id":3,"ok":false,"error":"invalid bridge message: command must be a string"})"},
      {"command an object", R"({"id":4,"command":{"name":"x"}})",
       R"({"id":4,"ok":false,"error":"invalid bridge message: command must be a string"})"},
      {"trailing text", R"({"id":5,"command":"x"} {})", ""},
      {"nested past the reader's depth", deep, ""},
      {"over the size limit, refused before parsing", huge,
       R"({"id":41,"ok":false,"error":"command refused: the message has )" + std::to_string(huge.size()) +
           R"( bytes, more than the limit of 65536"})"},
      {"over the limit and not JSON at all", std::string(max_bridge_message_bytes + 1, '{'),
       R"({"id":null,"ok":false,"error":"command refused: the message has 65537 bytes, more than the limit of 65536"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const BridgeAnswer answer = send(c.text);
    EXPECT_FALSE(answer.refused);
    // An empty expected reply marks a case whose exact error text comes from the reader, so only
    // the prefix is compared.
    if (c.reply.empty()) {
      // Parse errors name the offset; the reply is still well-formed, without an id.
      EXPECT_EQ(answer.reply.rfind(R"({"id":null,"ok":false,"error":"invalid bridge message: )", 0), 0U)
          << answer.reply;
    } else {
      EXPECT_EQ(answer.reply, c.reply);
    }
    EXPECT_TRUE(calls.empty());
  }
}

// A call of `command` exactly `size` bytes long: its argument's text padded to fit.
std::string call_of_size(std::string_view command, std::size_t size) {
  const std::string head = R"({"id":12,"command":")" + std::string(command) + R"(","args":{"png_base64":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'A') + tail;
}

// The large bound holds only when the message's head, id first and then command, names save_plot
// exactly. A longer name, or a command placed after args, falls back to the small bound. Within
// its bound each call reaches the handler and gets the success reply.
TEST_F(BridgeMessage, SavePlotAloneMayCarryUpToSixteenMebibytes) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> refused_with_limit;  // nothing: the call reaches the handler
  };
  const std::size_t small = max_bridge_message_bytes;
  const std::size_t large = max_large_bridge_message_bytes;
  const Case cases[] = {
      {"another command at its bound", call_of_size("get_plot", small), std::nullopt},
      {"another command one byte over", call_of_size("get_plot", small + 1), small},
      {"save_plot under the small bound", call_of_size("save_plot", 1000), std::nullopt},
      {"save_plot over the small bound", call_of_size("save_plot", small + 1), std::nullopt},
      {"save_plot at its bound", call_of_size("save_plot", large), std::nullopt},
      {"save_plot one byte over", call_of_size("save_plot", large + 1), large},
      {"a name that only begins like save_plot", call_of_size("save_plotx", small + 1), small},
      // The large bound is read from the call's head, as the script writes it: id, then command.
      {"save_plot named after its arguments",
       R"({"id":12,"args":{"png_base64":")" + std::string(small, 'A') + R"("},"command":"save_plot"})", small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const BridgeAnswer answer = send(c.text);
    EXPECT_FALSE(answer.refused);
    if (!c.refused_with_limit) {
      EXPECT_EQ(answer.reply, R"({"id":12,"ok":true,"value":{"done":true}})");
      EXPECT_EQ(calls.size(), 1U);
      continue;
    }
    const std::string expected = R"({"id":12,"ok":false,"error":"command refused: the message has )" +
                                 std::to_string(c.text.size()) + " bytes, more than the limit of " +
                                 std::to_string(*c.refused_with_limit) + R"("})";
    EXPECT_EQ(answer.reply, expected);
    EXPECT_TRUE(calls.empty());
  }
  // A head that names save_plot and a parsed call that names another command cannot both hold: the
  // reader refuses a repeated key.
  calls.clear();
  // If the reader took the last of two repeated keys, this call would get the large bound and yet
  // run get_plot. The duplicate-member error, with a null id, shows the message is refused
  // instead.
  const std::string twice = R"({"id":12,"command":"save_plot","command":"get_plot","args":{"p":")" +
                            std::string(small, 'A') + R"("}})";
  EXPECT_EQ(send(twice).reply.rfind(R"({"id":null,"ok":false,"error":"invalid bridge message: duplicate member)", 0),
            0U);
  EXPECT_TRUE(calls.empty());
}

// A sender is accepted only when its URI is on the origin and it is the top-level frame. Otherwise
// answer.refused is set, the handler is not called and the reply still carries the call's id.
// refused is false for every malformed message above, so it marks only a refused sender.
TEST_F(BridgeMessage, SendersOtherThanTheAppsTopLevelPageAreRefused) {
  const std::string call = R"({"id":7,"command":"x"})";
  struct Case {
    const char* name;
    MessageSource source;
    bool refused;
  };
  const Case cases[] = {
      {"the app's page", {"kestrav://app/index.html", true}, false},
      {"a foreign origin", {"https://evil.example/", true}, true},
      {"a longer host", {"kestrav://app.evil/", true}, true},
      {"user info", {"kestrav://app@evil/", true}, true},
      {"no URI (JavaScriptCore gave none)", {"", true}, true},
      {"a child frame of the app's own origin", {"kestrav://app/index.html", false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const BridgeAnswer answer = send(call, c.source);
    EXPECT_EQ(answer.refused, c.refused);
    EXPECT_EQ(calls.size(), c.refused ? 0U : 1U);
    if (c.refused) {
      EXPECT_EQ(answer.reply,
                R"({"id":7,"ok":false,"error":"command refused: the sender is not the application's page"})");
    }
  }
}

// The third reply is shorter than the room the earlier calls left. Matching pointer and capacity
// show the reply is written into the existing string rather than a new one. The answer views that
// string, so it is valid only until the next call. data()[size()] is always '\0' for a
// std::string.
TEST_F(BridgeMessage, TheReplyIsBuiltInTheCallersBufferAndItsRoomIsKept) {
  const std::string big_args = R"({"id":1,"command":"x","args":{"pad":")" + std::string(4000, 'p') + R"("}})";
  EXPECT_EQ(send(big_args).reply, R"({"id":1,"ok":true,"value":{"done":true}})");
  // A long error reply grows the buffer; the next, shorter reply replaces it and keeps the room.
  EXPECT_EQ(send(R"({"id":2,"command":")" + std::string(3000, 'u') + R"("})").reply.size(),
            std::string(R"({"id":2,"ok":true,"value":{"done":true}})").size());
  const std::size_t room = reply.capacity();
  const char* storage = reply.data();
  const BridgeAnswer answer = send(R"({"id":3,"command":"fail"})");
  EXPECT_EQ(answer.reply, R"({"id":3,"ok":false,"error":"bad \"thing\"\n"})");
  EXPECT_EQ(answer.reply.data(), reply.data()) << "the answer is a view of the caller's buffer";
  EXPECT_EQ(reply.capacity(), room);
  EXPECT_EQ(reply.data(), storage) << "no new allocation";
  EXPECT_EQ(answer.reply.data()[answer.reply.size()], '\0') << "a web view may take it as a C string";
}

// With an empty handler the call still gets a reply that carries its id.
TEST(BridgeMessageWithoutHandler, AnswersWithAnError) {
  std::string reply;
  const BridgeAnswer answer =
      handle_bridge_message(gtk_origin, {"kestrav://app/", true}, R"({"id":1,"command":"x"})", {}, reply);
  EXPECT_EQ(answer.reply, R"({"id":1,"ok":false,"error":"no command handler"})");
}

// The script is the page's only door: it must reach the host through the transport it was made for and
// nothing else, define the bridge in the top frame only and make it unchangeable.
TEST(InitScript, OneBodyPerTransport) {
  // The checks are substring searches, so each script must spell these exact texts. The TRANSPORT
  // check shows the transport-specific text has been put in; each script names only its own
  // transport's API.
  const std::string webkit = create_init_script(BridgeTransport::webkit_message_handler);
  const std::string webview2 = create_init_script(BridgeTransport::webview2_web_message);
  struct Case {
    const char* name;
    const std::string& script;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"WebKit posts to its handler", webkit, "window.webkit.messageHandlers", "chrome.webview"},
      {"WebView2 posts web messages", webview2, "window.chrome && window.chrome.webview", "messageHandlers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.script.find(c.present), std::string::npos);
    EXPECT_EQ(c.script.find(c.absent), std::string::npos);
    EXPECT_EQ(c.script.find("TRANSPORT"), std::string::npos) << "the transport was put in";
    EXPECT_NE(c.script.find("window.top !== window"), std::string::npos) << "top frame only";
    EXPECT_NE(c.script.find("configurable: false"), std::string::npos);
    EXPECT_NE(c.script.find("Object.freeze"), std::string::npos);
    EXPECT_NE(c.script.find("JSON.stringify({ id, command: String(command), args:"), std::string::npos)
        << "the call is the wire format's text";
  }
}

}  // namespace
}  // namespace kestrav::shell
