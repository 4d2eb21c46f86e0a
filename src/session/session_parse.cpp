// The one parser of a session line: a line's JSON object into a typed operation, with the error texts every
// tool gives.
#include <initializer_list>
#include <limits>
#include <string>

#include "session/session_format.hpp"
#include "util/hex.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace kestrav::session {
namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t u16_max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Thrown inside this file only: the first thing wrong with the line.
struct LineError {
  std::string text;
};

// Field access for one line's object. Keys are quoted through echo_input like every other text taken
// from the line.
class Fields {
 public:
  explicit Fields(const JsonValue& object) : m_object(object) {}

  bool has(std::string_view key) const { return m_object.find(key) != nullptr; }
  const JsonValue& required(std::string_view key) const {
    const JsonValue* value = m_object.find(key);
    if (value == nullptr) throw LineError{"missing field " + echo_input(key)};
    return *value;
  }

  std::int64_t integer(std::string_view key, std::int64_t lo, std::int64_t hi) const {
    const JsonValue& value = number(key);
    const auto v = value.as_int64();
    if (!v || *v < lo || *v > hi) throw out_of_range(key, std::to_string(lo), std::to_string(hi));
    return *v;
  }
  std::uint64_t unsigned_integer(std::string_view key, std::uint64_t hi) const {
    const JsonValue& value = number(key);
    const auto v = value.as_uint64();
    if (!v || *v > hi) throw out_of_range(key, "0", std::to_string(hi));
    return *v;
  }
  std::int32_t int32(std::string_view key) const {
    return static_cast<std::int32_t>(integer(key, i32_min, i32_max));
  }
  std::optional<std::int32_t> optional_int32(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return int32(key);
  }
  // "at", the operation's own time.
  std::optional<std::uint64_t> own_time() const {
    if (!has("at")) return std::nullopt;
    return unsigned_integer("at", max_t_us);
  }
  bool boolean(std::string_view key) const {
    const auto v = required(key).as_bool();
    if (!v) throw mistyped(key, "a boolean");
    return *v;
  }
  std::string_view string(std::string_view key) const {
    const std::string* text = required(key).as_string();
    if (text == nullptr) throw mistyped(key, "a string");
    return *text;
  }
  std::optional<std::string> optional_string(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return std::string(string(key));
  }

  // Every key must be one the op knows: a misspelt optional field would otherwise pass silently.
  void only(std::initializer_list<std::string_view> allowed) const {
    for (const auto& [key, value] : m_object.members()) {
      bool known = key == "t" || key == "op";
      for (std::string_view name : allowed) known = known || key == name;
      if (!known) throw LineError{"unknown field " + echo_input(key)};
    }
  }

  LineError mistyped(std::string_view key, std::string_view expected) const {
    return {"field " + echo_input(key) + " must be " + std::string(expected) + ", got " +
            std::string(JsonValue::kind_name(required(key).kind()))};
  }

 private:
  const JsonValue& number(std::string_view key) const {
    const JsonValue& value = required(key);
    if (value.kind() != JsonValue::Kind::number) throw mistyped(key, "an integer");
    return value;
  }
  static LineError out_of_range(std::string_view key, const std::string& lo, const std::string& hi) {
    return {"field " + echo_input(key) + " out of range (" + lo + " to " + hi + ")"};
  }

  const JsonValue& m_object;
};

MouseButton button_named(std::string_view name) {
  if (const std::optional<MouseButton> button = button_from_name(name)) return *button;
  throw LineError{"unknown button " + echo_input(name) + " (left, middle, right, x1 or x2)"};
}

Header header(const Fields& line) {
  line.only({"version", "platform", "capture", "clock", "time_source", "started"});
  Header header{line.optional_string("version"),
                line.optional_string("platform"),
                line.optional_string("capture"),
                line.optional_string("clock"),
                std::nullopt,
                std::nullopt};
  if (line.has("time_source")) {
    const std::string_view name = line.string("time_source");
    header.time_source = time_source_named(name);
    if (!header.time_source)
      throw LineError{"unknown time source " + echo_input(name) + " (device or delivery)"};
  }
  header.started = line.optional_string("started");
  return header;
}

Reading reading(const Fields& line) {
  line.only({"at", "window_x", "window_y", "scale_factor", "dpi", "dpi_connected", "coordinate_space"});
  Reading reading;
  reading.at = line.own_time();
  reading.window_x = line.optional_int32("window_x");
  reading.window_y = line.optional_int32("window_y");
  if (line.has("scale_factor")) {
    const JsonValue& value = line.required("scale_factor");
    if (value.kind() != JsonValue::Kind::number) throw line.mistyped("scale_factor", "a number");
    const auto v = value.as_double();  // nothing when not finite
    if (!v || !(*v > 0.0)) throw LineError{"field \"scale_factor\" out of range (a positive number)"};
    reading.scale_factor = *v;
  }
  if (line.has("dpi")) {
    reading.dpi.emplace();
    if (!line.required("dpi").is_null())
      *reading.dpi = static_cast<std::uint16_t>(line.unsigned_integer("dpi", u16_max));
  }
  if (line.has("dpi_connected")) reading.dpi_connected = line.boolean("dpi_connected");
  if (line.has("coordinate_space")) {
    const std::string_view name = line.string("coordinate_space");
    if (name == "physical") {
      reading.coordinate_space = CoordinateSpace::physical;
    } else if (name == "sensor") {
      reading.coordinate_space = CoordinateSpace::sensor;
    } else {
      throw LineError{"unknown coordinate_space " + echo_input(name) + " (physical or sensor)"};
    }
  }
  return reading;
}

Operation move(const Fields& line) {
  line.only({"x", "y"});
  const std::int32_t x = line.int32("x");
  return Move{x, line.int32("y")};
}

Button button(const Fields& line, bool pressed) {
  line.only({"button", "at"});
  const MouseButton named = button_named(line.string("button"));
  return Button{named, pressed, line.own_time()};
}

Operation wheel(const Fields& line) {
  line.only({"data", "horizontal", "at"});
  const auto data = static_cast<std::int16_t>(line.integer("data", -32768, 32767));
  const bool horizontal = line.boolean("horizontal");
  return Wheel{data, horizontal, line.own_time()};
}

Operation report(const Fields& line) {
  line.only({"at", "dx", "dy"});
  Report report{line.own_time(), std::nullopt, std::nullopt};
  report.dx = line.optional_int32("dx");
  report.dy = line.optional_int32("dy");
  return report;
}

Operation hook(const Fields& line) {
  line.only({"msg", "x", "y", "mouse_data"});
  Hook hook;
  hook.msg = static_cast<std::uint32_t>(line.unsigned_integer("msg", u32_max));
  hook.x = line.int32("x");
  hook.y = line.int32("y");
  if (line.has("mouse_data"))
    hook.mouse_data = static_cast<std::uint32_t>(line.unsigned_integer("mouse_data", u32_max));
  return hook;
}

Operation raw(const Fields& line) {
  line.only({"button_flags", "button_data", "last_x", "last_y"});
  Raw raw;
  raw.button_flags = static_cast<std::uint16_t>(line.unsigned_integer("button_flags", u16_max));
  raw.button_data = static_cast<std::uint16_t>(line.unsigned_integer("button_data", u16_max));
  raw.last_x = line.int32("last_x");
  raw.last_y = line.int32("last_y");
  return raw;
}

Operation set_enabled(const Fields& line) {
  line.only({"at", "enabled"});
  const std::optional<std::uint64_t> at = line.own_time();
  return SetEnabled{at, line.boolean("enabled")};
}

// The link member of a device line: null, {"bus":"bluetooth"}, or a USB link whose figures follow from its
// speed and bInterval under `rules`.
std::optional<usb_link::LinkFacts> device_link(const JsonValue& value, usb_link::HostRules rules) {
  if (value.is_null()) return std::nullopt;
  if (value.kind() != JsonValue::Kind::object) throw LineError{"field \"link\" must be an object or null"};
  const Fields link(value);
  // Fields::only lets a line's own "t" and "op" pass; the link has neither.
  for (const char* key : {"t", "op"}) {
    if (link.has(key)) throw LineError{"unknown field " + echo_input(key)};
  }
  const std::string_view bus = link.string("bus");
  if (bus == "bluetooth") {
    link.only({"bus"});
    return usb_link::LinkFacts{usb_link::LinkKind::bluetooth, {}};
  }
  if (bus != "usb") throw LineError{"unknown link bus " + echo_input(bus) + " (usb or bluetooth)"};
  link.only({"bus", "speed_mbps", "usb_version", "endpoint", "b_interval", "interval_us", "scheduled_interval_us",
             "ceiling_hz"});
  const auto mbps = link.required("speed_mbps").as_double();
  const std::optional<usb_link::UsbSpeed> speed = mbps ? usb_link::speed_from_mbps(*mbps) : std::nullopt;
  if (!speed) throw LineError{"field \"speed_mbps\" is not a USB speed (1.5, 12, 480, 5000, 10000 or 20000)"};
  const std::string_view version = link.string("usb_version");
  const std::optional<std::uint16_t> bcd = usb_link::bcd_usb_from_sysfs(version);
  if (!bcd) throw LineError{"field \"usb_version\" is not a USB version: " + echo_input(version)};
  const std::string_view endpoint = link.string("endpoint");
  const std::optional<std::uint32_t> address =
      endpoint.starts_with("0x") ? parse_hex_u32(endpoint.substr(2)) : std::nullopt;
  if (!address || *address > 0xFF) throw LineError{"field \"endpoint\" is not an endpoint address: " + echo_input(endpoint)};
  const auto b_interval = static_cast<std::uint8_t>(link.unsigned_integer("b_interval", 255));
  const usb_link::LinkFacts facts{usb_link::LinkKind::usb,
                                  {*speed, *bcd, static_cast<std::uint8_t>(*address), b_interval}};
  // The figures as written must be the ones the writer will write.
  std::string expected;
  usb_link::append_link_json(expected, facts, rules);
  const Result<JsonValue> computed = parse_json(expected);
  for (const char* key : {"interval_us", "scheduled_interval_us", "ceiling_hz"}) {
    const JsonValue* want = computed.ok() ? computed.value().find(key) : nullptr;
    const JsonValue& got = link.required(key);
    const bool same = want != nullptr && (want->is_null() ? got.is_null() : got.as_double() == want->as_double());
    if (!same) throw LineError{"field " + echo_input(key) + " does not follow from the link's speed and b_interval"};
  }
  return facts;
}

Operation device(const Fields& line) {
  line.only({"path", "name", "vendor_id", "product_id", "rules", "link"});
  Device device;
  device.path = std::string(line.string("path"));
  device.name = line.optional_string("name");
  if (line.has("vendor_id")) device.vendor_id = static_cast<std::uint16_t>(line.unsigned_integer("vendor_id", u16_max));
  if (line.has("product_id")) {
    device.product_id = static_cast<std::uint16_t>(line.unsigned_integer("product_id", u16_max));
  }
  if (line.has("rules")) {
    const std::string_view rules = line.string("rules");
    if (rules == "linux") {
      device.rules = usb_link::HostRules::linux_xhci;
    } else if (rules == "windows") {
      device.rules = usb_link::HostRules::windows;
    } else {
      throw LineError{"unknown rules " + echo_input(rules) + " (linux or windows)"};
    }
  }
  if (line.has("link")) {
    device.link = device_link(line.required("link"), device.rules.value_or(usb_link::HostRules::linux_xhci));
  }
  return device;
}

// "dropped" and "lost": any count the recorder can write (it counts in 64 bits).
std::uint64_t count(const Fields& line) {
  line.only({"count"});
  return line.unsigned_integer("count", u64_max);
}

// Each op's parser, its fields checked in the order the writer puts them.
struct OpParser {
  std::string_view name;
  Operation (*parse)(const Fields&);
};
constexpr OpParser op_parsers[] = {
    {"header", [](const Fields& line) -> Operation { return header(line); }},
    {"move", move},
    {"press", [](const Fields& line) -> Operation { return button(line, true); }},
    {"release", [](const Fields& line) -> Operation { return button(line, false); }},
    {"wheel", wheel},
    {"report", report},
    {"hook", hook},
    {"raw", raw},
    {"clear",
     [](const Fields& line) -> Operation {
       line.only({});
       return Clear{};
     }},
    {"set_enabled", set_enabled},
    {"reading", [](const Fields& line) -> Operation { return reading(line); }},
    {"dropped", [](const Fields& line) -> Operation { return Dropped{count(line)}; }},
    {"lost", [](const Fields& line) -> Operation { return Lost{count(line)}; }},
    {"device", device},
};

Operation operation(std::string_view op, const Fields& line) {
  for (const OpParser& parser : op_parsers) {
    if (parser.name == op) return parser.parse(line);
  }
  throw LineError{"unknown op " + echo_input(op)};
}

Entry entry(const JsonValue& object) {
  if (object.kind() != JsonValue::Kind::object) {
    throw LineError{"expected an object, got " + std::string(JsonValue::kind_name(object.kind()))};
  }
  const Fields line(object);
  const std::uint64_t t = line.unsigned_integer("t", max_t_us);
  return Entry{t, operation(line.string("op"), line)};
}

}  // namespace

std::optional<TimeSource> time_source_named(std::string_view name) noexcept {
  if (name == "device") return TimeSource::device;
  if (name == "delivery") return TimeSource::delivery;
  return std::nullopt;
}

Result<Line> parse_session_line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return Line{Blank{}};
  if (text[first] == '#') {
    const std::string_view comment = text.substr(first);
    if (!comment.starts_with(description_comment)) return Line{Blank{}};
    return Line{Description{std::string(comment.substr(description_comment.size()))}};
  }
  Result<JsonValue> parsed = parse_json(text);
  if (!parsed) return Error{"invalid JSON: " + parsed.error()};
  try {
    return Line{entry(parsed.value())};
  } catch (const LineError& e) {
    return Error{e.text};
  }
}

}  // namespace kestrav::session
