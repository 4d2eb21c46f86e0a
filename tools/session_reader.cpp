#include "session_reader.hpp"

#include <initializer_list>
#include <istream>
#include <limits>

#include "line_reader.hpp"
#include "progress.hpp"
#include "raw_input/windows_mouse_messages.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

// Largest time whose time point still fits the clock's 64-bit nanosecond count (as replay).
constexpr std::uint64_t max_t_us =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

struct LineError {
  std::string text;
};

std::string quoted(std::string_view key) {
  return echo_input(key);
}

// Field access for one line's object, with the error texts replay gives.
class Fields {
 public:
  explicit Fields(const JsonValue& object) : m_object(object) {}

  const JsonValue* optional(std::string_view key) const { return m_object.find(key); }
  const JsonValue& required(std::string_view key) const {
    const JsonValue* value = m_object.find(key);
    if (value == nullptr) throw LineError{"missing field " + quoted(key)};
    return *value;
  }

  std::int64_t integer(std::string_view key, std::int64_t lo, std::int64_t hi) const {
    return integer_of(key, required(key), lo, hi);
  }
  std::optional<std::int64_t> optional_integer(std::string_view key, std::int64_t lo, std::int64_t hi) const {
    const JsonValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return integer_of(key, *value, lo, hi);
  }
  std::uint64_t unsigned_integer(std::string_view key, std::uint64_t hi) const {
    const JsonValue& value = required(key);
    if (value.kind() != JsonValue::Kind::number) throw mistyped(key, "an integer", value);
    const auto v = value.as_uint64();
    if (!v || *v > hi)
      throw LineError{"field " + quoted(key) + " out of range (0 to " + std::to_string(hi) + ")"};
    return *v;
  }
  bool boolean(std::string_view key) const {
    const auto v = required(key).as_bool();
    if (!v) throw mistyped(key, "a boolean", required(key));
    return *v;
  }
  std::string_view string(std::string_view key) const {
    const std::string* text = required(key).as_string();
    if (text == nullptr) throw mistyped(key, "a string", required(key));
    return *text;
  }
  std::string optional_string(std::string_view key) const {
    return optional(key) == nullptr ? std::string() : std::string(string(key));
  }

  // Every key must be one the op knows: a misspelt optional field would otherwise pass silently.
  void only(std::initializer_list<std::string_view> allowed) const {
    for (const auto& [key, value] : m_object.members()) {
      bool known = key == "t" || key == "op";
      for (std::string_view name : allowed) known = known || key == name;
      if (!known) throw LineError{"unknown field " + quoted(key)};
    }
  }

  // The op's own time: "at" when given, else the line's `t`.
  std::uint64_t own_time(std::uint64_t t) const {
    return optional("at") == nullptr ? t : unsigned_integer("at", max_t_us);
  }

  static LineError mistyped(std::string_view key, std::string_view expected, const JsonValue& value) {
    return {"field " + quoted(key) + " must be " + std::string(expected) + ", got " +
            std::string(JsonValue::kind_name(value.kind()))};
  }

 private:
  static std::int64_t integer_of(std::string_view key, const JsonValue& value, std::int64_t lo,
                                 std::int64_t hi) {
    if (value.kind() != JsonValue::Kind::number) throw mistyped(key, "an integer", value);
    const auto v = value.as_int64();
    if (!v || *v < lo || *v > hi) {
      throw LineError{"field " + quoted(key) + " out of range (" + std::to_string(lo) + " to " +
                      std::to_string(hi) + ")"};
    }
    return *v;
  }

  const JsonValue& m_object;
};

MouseButton button_named(std::string_view name) {
  if (const std::optional<MouseButton> button = button_from_name(name)) return *button;
  throw LineError{"unknown button " + echo_input(name) + " (left, middle, right, x1 or x2)"};
}

TimeSource time_source_named(std::string_view name) {
  if (name == "device") return TimeSource::device;
  if (name == "delivery") return TimeSource::delivery;
  throw LineError{"unknown time source " + echo_input(name) + " (device or delivery)"};
}

// The button change of a low-level hook message, as the Windows-message layer applies it: nothing for a
// move, a wheel, an unknown message or an X button message naming no X button.
void hook_button(SessionSink& sink, std::uint64_t t, std::uint32_t msg, std::uint32_t mouse_data) {
  using namespace win_msg;
  const auto x_button = static_cast<std::uint16_t>(mouse_data >> 16);
  std::optional<MouseButton> button;
  bool pressed = false;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      button = MouseButton::left;
      pressed = msg == WM_LBUTTONDOWN;
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      button = MouseButton::right;
      pressed = msg == WM_RBUTTONDOWN;
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      button = MouseButton::middle;
      pressed = msg == WM_MBUTTONDOWN;
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      if (x_button == XBUTTON1) button = MouseButton::x1;
      if (x_button == XBUTTON2) button = MouseButton::x2;
      pressed = msg == WM_XBUTTONDOWN;
      break;
    default:
      break;
  }
  if (button) sink.button(t, *button, pressed);
}

class Reader {
 public:
  explicit Reader(SessionSink& sink) : m_sink(sink) {}

  void apply(const JsonValue& object) {
    if (object.kind() != JsonValue::Kind::object) {
      throw LineError{"expected an object, got " + std::string(JsonValue::kind_name(object.kind()))};
    }
    const Fields line(object);
    const std::uint64_t t = line.unsigned_integer("t", max_t_us);
    if (t < m_last_t) {
      throw LineError{"t " + std::to_string(t) + " is before the previous line's " +
                      std::to_string(m_last_t)};
    }
    const std::string_view op = line.string("op");
    const bool first = m_first;
    m_first = false;

    if (op == "header") {
      if (!first) throw LineError{"a header is allowed only as the first line"};
      line.only({"version", "platform", "capture", "clock", "time_source", "started"});
      SessionHeader header{line.optional_string("version"), line.optional_string("platform"),
                           line.optional_string("capture"), line.optional_string("clock"),
                           line.optional_string("started"), TimeSource::delivery};
      if (line.optional("time_source") != nullptr)
        header.time_source = time_source_named(line.string("time_source"));
      m_sink.header(header);
    } else if (op == "report") {
      line.only({"at", "dx", "dy"});
      const auto dx = line.optional_integer("dx", i32_min, i32_max);
      const auto dy = line.optional_integer("dy", i32_min, i32_max);
      m_sink.report({line.own_time(t), static_cast<std::int32_t>(dx.value_or(0)),
                     static_cast<std::int32_t>(dy.value_or(0)), dx.has_value() || dy.has_value()});
    } else if (op == "press" || op == "release") {
      line.only({"button"});
      m_sink.button(t, button_named(line.string("button")), op == "press");
    } else if (op == "wheel") {
      line.only({"data", "horizontal"});
      const auto data = static_cast<std::int16_t>(line.integer("data", -32768, 32767));
      m_sink.wheel(t, data, line.boolean("horizontal"));
    } else if (op == "dropped" || op == "lost") {
      line.only({"count"});
      m_sink.dropped(t, line.unsigned_integer("count", std::numeric_limits<std::uint32_t>::max()),
                     op == "lost");
    } else if (op == "reading") {
      reading(line, t);
    } else if (op == "move") {
      line.only({"x", "y"});
      line.integer("x", i32_min, i32_max);
      line.integer("y", i32_min, i32_max);
    } else if (op == "hook") {
      line.only({"msg", "x", "y", "mouse_data"});
      line.integer("x", i32_min, i32_max);
      line.integer("y", i32_min, i32_max);
      const auto msg = static_cast<std::uint32_t>(line.integer("msg", 0, 0xFFFF'FFFF));
      hook_button(
          m_sink, t, msg,
          static_cast<std::uint32_t>(line.optional_integer("mouse_data", 0, 0xFFFF'FFFF).value_or(0)));
    } else if (op == "raw") {
      raw(line, t);
    } else if (op == "clear") {
      line.only({});
    } else if (op == "set_enabled") {
      line.only({"enabled", "at"});
      line.boolean("enabled");
      line.own_time(t);
    } else {
      throw LineError{"unknown op " + echo_input(op)};
    }
    m_last_t = t;
  }

 private:
  void reading(const Fields& line, std::uint64_t t) {
    line.only({"window_x", "window_y", "scale_factor", "dpi", "dpi_connected", "at", "coordinate_space"});
    line.optional_integer("window_x", i32_min, i32_max);
    line.optional_integer("window_y", i32_min, i32_max);
    if (const JsonValue* value = line.optional("scale_factor")) {
      const auto v = value->as_double();
      if (value->kind() != JsonValue::Kind::number)
        throw Fields::mistyped("scale_factor", "a number", *value);
      if (!v || !(*v > 0.0)) throw LineError{"field \"scale_factor\" out of range (a positive number)"};
    }
    if (line.optional("dpi_connected") != nullptr) line.boolean("dpi_connected");
    if (line.optional("coordinate_space") != nullptr) {
      const std::string_view space = line.string("coordinate_space");
      if (space != "physical" && space != "sensor") {
        throw LineError{"unknown coordinate space \"" + std::string(space) + "\" (physical or sensor)"};
      }
    }
    std::optional<std::uint16_t> dpi;
    if (const JsonValue* value = line.optional("dpi"); value != nullptr && !value->is_null()) {
      dpi = static_cast<std::uint16_t>(line.integer("dpi", 0, 65535));
    }
    m_sink.dpi(line.own_time(t), dpi);
  }

  // A raw mouse record as apply_raw_mouse takes it: the wheels (vertical first), then a report when either
  // motion value is non-zero.
  void raw(const Fields& line, std::uint64_t t) {
    line.only({"button_flags", "button_data", "last_x", "last_y"});
    const auto flags = static_cast<std::uint16_t>(line.integer("button_flags", 0, 65535));
    const auto data =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(line.integer("button_data", 0, 65535)));
    const auto x = static_cast<std::int32_t>(line.integer("last_x", i32_min, i32_max));
    const auto y = static_cast<std::int32_t>(line.integer("last_y", i32_min, i32_max));
    if (flags & win_msg::RI_MOUSE_WHEEL) m_sink.wheel(t, data, false);
    if (flags & win_msg::RI_MOUSE_HWHEEL) m_sink.wheel(t, data, true);
    if (x != 0 || y != 0) m_sink.report({t, x, y, true});
  }

  SessionSink& m_sink;
  std::uint64_t m_last_t = 0;
  bool m_first = true;
};

}  // namespace

std::optional<SessionError> read_session(std::istream& in, SessionSink& sink, Progress* progress) {
  Reader reader(sink);
  std::string text;
  for (std::uint64_t number = 1;; ++number) {
    const LineRead read = read_line(in, text);
    if (read == LineRead::end) break;
    if (read == LineRead::too_long) {
      return SessionError{number, "line longer than " + std::to_string(max_line_bytes) + " bytes"};
    }
    if (read == LineRead::error) return SessionError{number, "cannot read the session"};
    if (progress != nullptr) progress->line_read(text.size() + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (text[first] == '#') {
      if (std::string_view(text).substr(first).starts_with(description_comment)) {
        sink.description(std::string_view(text).substr(first + description_comment.size()));
      }
      continue;
    }
    try {
      auto parsed = parse_json(text);
      if (!parsed) throw LineError{"invalid JSON: " + parsed.error()};
      reader.apply(parsed.value());
    } catch (const LineError& e) {
      return SessionError{number, e.text};
    }
  }
  return std::nullopt;
}

}  // namespace kestrav::cli
