// kestrav-cli replay: drives one capture store from a recorded session and prints what the page would get.
#include "replay.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli_commands.hpp"
#include "lib/commands.hpp"
#include "line_reader.hpp"
#include "raw_input/windows_mouse_messages.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

constexpr std::string_view help_text = R"(usage: kestrav-cli replay [FILE|-]

Drives one capture store from a recorded session and prints, for every "reading", the snapshot JSON the
page would receive, one line each. Reads standard input when FILE is '-' or absent.

The session is JSON Lines: one object per line; blank lines and lines starting with '#' are skipped.
Every object has "t", microseconds since the store was created (at t = 0), an integer that never
decreases from one line to the next, and "op", one of:

  {"t":0,"op":"move","x":100,"y":-20}                record_movement (32-bit signed x, y)
  {"t":0,"op":"press","button":"left"}               press_button: left, middle, right, x1 or x2
  {"t":0,"op":"release","button":"x2"}               release_button
  {"t":0,"op":"wheel","data":-240,"horizontal":false} record_wheel (data -32768..32767)
  {"t":0,"op":"report","at":0,"dx":3,"dy":-1}       record_report (one raw movement report) at "at" if
        given, else at t; "dx"/"dy" (optional) are the report's counts and change nothing
  {"t":0,"op":"hook","msg":513,"x":5,"y":6,"mouse_data":0}
        a low-level hook message (WM_* identifier; mouse_data is unsigned 32-bit, default 0)
  {"t":0,"op":"raw","button_flags":1024,"button_data":120,"last_x":1,"last_y":0}
        a raw mouse record (flags and data 0..65535, data read as signed 16-bit)
  {"t":0,"op":"clear"}                               clear
  {"t":0,"op":"set_enabled","enabled":false}         set_enabled, at "at" if given, else at t
  {"t":0,"op":"reading","window_x":0,"window_y":0,"scale_factor":1,"dpi":null,"dpi_connected":false,
   "coordinate_space":"physical"}
        a snapshot at "at" if given, else at t; the window, DPI and coordinate_space fields are optional
        (defaults shown; coordinate_space "sensor" for counts summed where no screen position exists)
  {"t":0,"op":"dropped","count":3}                   the capture backend counted 3 events the system dropped
                                                     (changes nothing here)
  {"t":0,"op":"lost","count":12}                     the recording lost 12 operations before this line (its
                                                     writer fell behind): a warning on standard error, then
                                                     the replay goes on

"at" (optional, 0 up to the largest t) is the operation's own time where it differs from the line's t, which
stays in the order the store saw the operations (a device's stamp may come before a line already written).

The first line may be a header, which prints nothing (kestrav --record writes one):
  {"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev","clock":"monotonic",
   "time_source":"device","started":"2026-12-17T08:40:00.123Z"}
every field but t and op is an optional string.

kestrav --record FILE writes such a session as it happens; replaying it prints, line for line, the
snapshots the page received.

Any malformed line stops the replay with "replay: line N: <what is wrong>" on standard error and exit
status 2; the snapshots printed before it stay printed.
)";

// Largest t whose time point still fits the clock's 64-bit nanosecond count.
constexpr std::uint64_t max_t_us =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);

struct LineError {
  std::string text;
};

// A geometry answer fixed by the session line.
class FixedWindow final : public WindowGeometry {
 public:
  FixedWindow(std::int32_t x, std::int32_t y, double scale) : m_x(x), m_y(y), m_scale(scale) {}
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override { return std::pair{m_x, m_y}; }
  Result<double> scale_factor() override { return m_scale; }

 private:
  std::int32_t m_x, m_y;
  double m_scale;
};

// Field access for one line's object, with the tool's error texts.
class Line {
 public:
  explicit Line(const JsonValue& object) : m_object(object) {}

  const JsonValue* optional(std::string_view key) const { return m_object.find(key); }
  const JsonValue& required(std::string_view key) const {
    const JsonValue* value = m_object.find(key);
    if (value == nullptr) throw LineError{"missing field \"" + std::string(key) + "\""};
    return *value;
  }

  template <class Int>
  Int integer(std::string_view key, std::int64_t lo, std::int64_t hi) const {
    return integer_of<Int>(key, required(key), lo, hi);
  }
  template <class Int>
  Int integer_or(std::string_view key, Int fallback, std::int64_t lo, std::int64_t hi) const {
    const JsonValue* value = optional(key);
    return value == nullptr ? fallback : integer_of<Int>(key, *value, lo, hi);
  }
  bool boolean(std::string_view key) const { return boolean_of(key, required(key)); }
  bool boolean_or(std::string_view key, bool fallback) const {
    const JsonValue* value = optional(key);
    return value == nullptr ? fallback : boolean_of(key, *value);
  }
  std::string_view string(std::string_view key) const {
    const std::string* text = required(key).as_string();
    if (text == nullptr) throw mistyped(key, "a string", required(key));
    return *text;
  }

  // Every key must be one the op knows: a misspelt optional field would otherwise pass silently.
  void only(std::initializer_list<std::string_view> allowed) const {
    for (const auto& [key, value] : m_object.members()) {
      bool known = key == "t" || key == "op";
      for (std::string_view name : allowed) known = known || key == name;
      if (!known) throw LineError{"unknown field " + echo_input(key)};
    }
  }

  static LineError mistyped(std::string_view key, std::string_view expected, const JsonValue& value) {
    return {"field \"" + std::string(key) + "\" must be " + std::string(expected) + ", got " +
            std::string(JsonValue::kind_name(value.kind()))};
  }

 private:
  template <class Int>
  static Int integer_of(std::string_view key, const JsonValue& value, std::int64_t lo, std::int64_t hi) {
    if (value.kind() != JsonValue::Kind::number) throw mistyped(key, "an integer", value);
    const auto v = value.as_int64();
    if (!v || *v < lo || *v > hi) {
      throw LineError{"field \"" + std::string(key) + "\" out of range (" + std::to_string(lo) + " to " +
                      std::to_string(hi) + ")"};
    }
    return static_cast<Int>(*v);
  }
  static bool boolean_of(std::string_view key, const JsonValue& value) {
    const auto v = value.as_bool();
    if (!v) throw mistyped(key, "a boolean", value);
    return *v;
  }

  const JsonValue& m_object;
};

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

MouseButton button_named(std::string_view name) {
  if (const std::optional<MouseButton> button = button_from_name(name)) return *button;
  throw LineError{"unknown button " + echo_input(name) + " (left, middle, right, x1 or x2)"};
}

class Session {
 public:
  Session(std::ostream& out, std::ostream& err)
      : m_out(out),
        m_err(err),
        m_state{std::make_shared<CaptureState>(origin()), std::make_shared<DpiState>()} {}

  // Applies one parsed line (the file's line `number`) at its time; throws LineError.
  void apply(const JsonValue& object, std::uint64_t number) {
    if (object.kind() != JsonValue::Kind::object) {
      throw LineError{"expected an object, got " + std::string(JsonValue::kind_name(object.kind()))};
    }
    const Line line(object);
    const JsonValue& t_value = line.required("t");
    if (t_value.kind() != JsonValue::Kind::number) throw Line::mistyped("t", "an integer", t_value);
    const auto t = t_value.as_uint64();
    if (!t || *t > max_t_us)
      throw LineError{"field \"t\" out of range (0 to " + std::to_string(max_t_us) + ")"};
    if (*t < m_last_t) {
      throw LineError{"t " + std::to_string(*t) + " is before the previous line's " +
                      std::to_string(m_last_t)};
    }
    const std::string_view op = line.string("op");
    const TimePoint now = origin() + std::chrono::microseconds(*t);
    // The operation's own time.
    const auto at = [&line, now] {
      const JsonValue* value = line.optional("at");
      if (value == nullptr) return now;
      return origin() + std::chrono::microseconds(
                            line.integer<std::int64_t>("at", 0, static_cast<std::int64_t>(max_t_us)));
    };
    CaptureState& store = *m_state.capture;
    const bool first = !std::exchange(m_seen_line, true);

    if (op == "header") {
      if (!first) throw LineError{"a header must be the first line"};
      if (*t != 0) throw LineError{"a header's t must be 0"};
      line.only({"version", "platform", "capture", "clock", "time_source", "started"});
      for (std::string_view key : {"version", "platform", "capture", "clock", "time_source", "started"}) {
        if (line.optional(key) != nullptr) (void)line.string(key);
      }
    } else if (op == "move") {
      line.only({"x", "y"});
      store.record_movement(line.integer<std::int32_t>("x", i32_min, i32_max),
                            line.integer<std::int32_t>("y", i32_min, i32_max));
    } else if (op == "press" || op == "release") {
      line.only({"button"});
      const MouseButton button = button_named(line.string("button"));
      op == "press" ? store.press_button(button) : store.release_button(button);
    } else if (op == "wheel") {
      line.only({"data", "horizontal"});
      const auto data = line.integer<std::int16_t>("data", -32768, 32767);
      store.record_wheel(data, line.boolean("horizontal"));
    } else if (op == "report") {
      line.only({"at", "dx", "dy"});
      (void)line.integer_or<std::int32_t>("dx", 0, i32_min, i32_max);
      (void)line.integer_or<std::int32_t>("dy", 0, i32_min, i32_max);
      store.record_report(at());
    } else if (op == "hook") {
      line.only({"msg", "x", "y", "mouse_data"});
      apply_hook_message(store, line.integer<std::uint32_t>("msg", 0, 0xFFFF'FFFF),
                         line.integer<std::int32_t>("x", i32_min, i32_max),
                         line.integer<std::int32_t>("y", i32_min, i32_max),
                         line.integer_or<std::uint32_t>("mouse_data", 0, 0, 0xFFFF'FFFF));
    } else if (op == "raw") {
      line.only({"button_flags", "button_data", "last_x", "last_y"});
      const auto flags = line.integer<std::uint16_t>("button_flags", 0, 65535);
      const auto data = static_cast<std::int16_t>(line.integer<std::uint16_t>("button_data", 0, 65535));
      apply_raw_mouse(store, flags, data, line.integer<std::int32_t>("last_x", i32_min, i32_max),
                      line.integer<std::int32_t>("last_y", i32_min, i32_max), now);
    } else if (op == "clear") {
      line.only({});
      clear_capture(m_state);
    } else if (op == "set_enabled") {
      line.only({"enabled", "at"});
      set_capture_enabled(m_state, line.boolean("enabled"), at());
    } else if (op == "reading") {
      reading(line, at());
    } else if (op == "dropped" || op == "lost") {
      line.only({"count"});
      const auto count = line.integer<std::int64_t>("count", 0, std::numeric_limits<std::int64_t>::max());
      if (op == "lost") {
        m_err << "replay: line " << number << ": " << count
              << (count == 1 ? " operation was" : " operations were")
              << " lost while recording; the snapshots after it may differ\n";
      }
    } else {
      throw LineError{"unknown op " + echo_input(op)};
    }
    m_last_t = *t;
  }

 private:
  static TimePoint origin() { return TimePoint{}; }

  void reading(const Line& line, TimePoint now) {
    line.only({"window_x", "window_y", "scale_factor", "dpi", "dpi_connected", "coordinate_space", "at"});
    CoordinateSpace space = CoordinateSpace::physical;
    if (line.optional("coordinate_space") != nullptr) {
      const std::string_view name = line.string("coordinate_space");
      if (name == "sensor") {
        space = CoordinateSpace::sensor;
      } else if (name != "physical") {
        throw LineError{"unknown coordinate_space " + echo_input(name) + " (physical or sensor)"};
      }
    }
    m_state.capture->set_coordinate_space(space);
    const auto x = line.integer_or<std::int32_t>("window_x", 0, i32_min, i32_max);
    const auto y = line.integer_or<std::int32_t>("window_y", 0, i32_min, i32_max);
    double scale = 1.0;
    if (const JsonValue* value = line.optional("scale_factor")) {
      if (value->kind() != JsonValue::Kind::number) throw Line::mistyped("scale_factor", "a number", *value);
      const auto v = value->as_double();
      if (!v || !(*v > 0.0)) throw LineError{"field \"scale_factor\" out of range (a positive number)"};
      scale = *v;
    }
    DpiReading dpi;
    if (const JsonValue* value = line.optional("dpi"); value != nullptr && !value->is_null()) {
      dpi.dpi = line.integer<std::uint16_t>("dpi", 0, 65535);
    }
    dpi.connected = line.boolean_or("dpi_connected", false);
    m_state.dpi->set(dpi);

    FixedWindow window(x, y, scale);
    const Status status = get_capture_snapshot(m_state, window, now, m_buffers);
    if (!status) throw LineError{status.error()};
    m_out.write(m_buffers.json.data(), static_cast<std::streamsize>(m_buffers.json.size()));
    m_out.put('\n');
  }

  std::ostream& m_out;
  std::ostream& m_err;
  AppState m_state;
  SnapshotBuffers m_buffers;
  std::uint64_t m_last_t = 0;
  bool m_seen_line = false;
};

}  // namespace

struct ReplaySession::Impl {
  Impl(std::ostream& out, std::ostream& err) : session(out, err) {}
  Session session;
};

ReplaySession::ReplaySession(std::ostream& out, std::ostream& err)
    : m_impl(std::make_unique<Impl>(out, err)), m_out(out), m_err(err) {}
ReplaySession::~ReplaySession() = default;

bool ReplaySession::line(std::string_view text, std::uint64_t number) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] == '#') return true;
  try {
    auto parsed = parse_json(text);
    if (!parsed) throw LineError{"invalid JSON: " + parsed.error()};
    m_impl->session.apply(parsed.value(), number);
  } catch (const LineError& e) {
    return fail(number, e.text);
  }
  return true;
}

bool ReplaySession::fail(std::uint64_t number, std::string_view what) {
  m_out.flush();
  m_err << "replay: line " << number << ": " << what << '\n';
  return false;
}

int run_replay(std::istream& in, std::ostream& out, std::ostream& err) {
  ReplaySession session(out, err);
  std::string text;
  for (std::uint64_t number = 1;; ++number) {
    switch (read_line(in, text)) {
      case LineRead::end:
        out.flush();
        return 0;
      case LineRead::too_long:
        session.fail(number, "line longer than " + std::to_string(max_line_bytes) + " bytes");
        return 2;
      case LineRead::error:
        session.fail(number, "cannot read the session");
        return 2;
      case LineRead::line:
        if (!session.line(text, number)) return 2;
        break;
    }
  }
}

int replay_main(int argc, char** argv) {
  if (argc > 2) {
    std::fputs("usage: kestrav-cli replay [FILE|-]  (--help explains the format)\n", stderr);
    return 2;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fwrite(help_text.data(), 1, help_text.size(), stdout);
    return 0;
  }
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::strcmp(argv[1], "-") == 0) return run_replay(std::cin, std::cout, std::cerr);
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "replay: cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  return run_replay(file, std::cout, std::cerr);
}

}  // namespace kestrav::cli
