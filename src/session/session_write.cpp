// The one writer of session lines: the recorder's (on its writer thread) and import's. Fields go out in the
// order the recorder has always written them, so its files stay byte for byte what they were.
#include <string>

#include "session/session_format.hpp"
#include "util/json_writer.hpp"

namespace kestrav::session {
namespace {

// Appends one operation's fields to a line that append_session_line has already opened with
// `{"t":N`. Every piece therefore starts with a comma. Move x 3, y -1 at t 5 becomes
// `{"t":5,"op":"move","x":3,"y":-1}`.
class LineWriter {
 public:
  explicit LineWriter(std::string& out) : m_out(out) {}

  void operator()(const Header& h) {
    op("header");
    field("version", h.version);
    field("platform", h.platform);
    field("capture", h.capture);
    field("clock", h.clock);
    // Left out when absent. The code is wrapped as an optional string so it goes through the
    // string overload of field and is written escaped.
    if (h.time_source)
      field("time_source", std::optional<std::string_view>(time_source_code(*h.time_source)));
    field("started", h.started);
  }
  void operator()(const Move& m) {
    op("move");
    field("x", m.x);
    field("y", m.y);
  }
  void operator()(const Button& b) {
    // One Button type yields two op names; the press state is carried only by the name, not by a
    // field.
    op(b.pressed ? "press" : "release");
    key("button");
    // The button name is always written, so it goes through key and append_json_string directly
    // rather than the optional field path.
    append_json_string(m_out, button_name(b.button));
    field("at", b.at);
  }
  void operator()(const Wheel& w) {
    op("wheel");
    field("data", w.data);
    field("horizontal", w.horizontal);
    field("at", w.at);
  }
  void operator()(const Report& r) {
    op("report");
    field("at", r.at);
    field("dx", r.dx);
    field("dy", r.dy);
  }
  void operator()(const Hook& h) {
    op("hook");
    field("msg", h.msg);
    field("x", h.x);
    field("y", h.y);
    field("mouse_data", h.mouse_data);
  }
  void operator()(const Raw& r) {
    op("raw");
    field("button_flags", r.button_flags);
    field("button_data", r.button_data);
    field("last_x", r.last_x);
    field("last_y", r.last_y);
  }
  void operator()(const Clear&) { op("clear"); }
  void operator()(const SetEnabled& s) {
    op("set_enabled");
    field("at", s.at);
    field("enabled", s.enabled);
  }
  void operator()(const Reading& r) {
    op("reading");
    field("at", r.at);
    field("window_x", r.window_x);
    field("window_y", r.window_y);
    if (r.scale_factor) {
      key("scale_factor");
      append_json_number(m_out, *r.scale_factor);
    }
    if (r.dpi) {
      key("dpi");
      // dpi is an optional of an optional. When the outer one is empty the key is left out, an
      // empty inner one writes "dpi":null, and a value writes the integer.
      if (*r.dpi) {
        append_json_integer(m_out, **r.dpi);
      } else {
        m_out += "null";
      }
    }
    field("dpi_connected", r.dpi_connected);
    if (r.coordinate_space) {
      // Every value other than sensor is written as "physical".
      const bool sensor = *r.coordinate_space == CoordinateSpace::sensor;
      field("coordinate_space", std::optional<std::string_view>(sensor ? "sensor" : "physical"));
    }
  }
  void operator()(const Dropped& d) {
    op("dropped");
    field("count", d.count);
  }
  void operator()(const Lost& l) {
    op("lost");
    field("count", l.count);
  }
  void operator()(const Device& d) {
    op("device");
    key("path");
    append_json_string(m_out, d.path);
    field("name", d.name);
    field("vendor_id", d.vendor_id);
    field("product_id", d.product_id);
    if (d.rules) {
      // Every value other than windows is written as "linux".
      const bool windows = *d.rules == usb_link::HostRules::windows;
      field("rules", std::optional<std::string_view>(windows ? "windows" : "linux"));
    }
    if (d.link) {
      key("link");
      // With no rules recorded, the link is written under linux_xhci.
      usb_link::append_link_json(m_out, *d.link, d.rules.value_or(usb_link::HostRules::linux_xhci));
    }
  }

 private:
  // The op always follows the t that append_session_line writes first, hence the leading comma.
  void op(std::string_view name) {
    m_out += ",\"op\":\"";
    m_out += name;
    m_out += '"';
  }
  // `name` is one of the grammar's keys, which need no escaping.
  void key(std::string_view name) {
    m_out += ",\"";
    m_out += name;
    m_out += "\":";
  }
  // bool is integral too, but the non-template bool overload wins an exact match, so flags come
  // out as true and false, not 1 and 0.
  template <std::integral Int>
  void field(std::string_view name, Int value) {
    key(name);
    append_json_integer(m_out, value);
  }
  void field(std::string_view name, bool value) {
    key(name);
    m_out += value ? "true" : "false";
  }
  template <class T>
  void field(std::string_view name, const std::optional<T>& value) {
    if (!value) return;
    // A string-like value is written escaped. Any other value falls through to the integral or
    // bool overload, and an empty optional writes nothing, key included.
    if constexpr (std::is_convertible_v<T, std::string_view>) {
      key(name);
      append_json_string(m_out, *value);
    } else {
      field(name, *value);
    }
  }

  std::string& m_out;
};

}  // namespace

void append_session_line(std::string& out, const Entry& entry) {
  // Fields go out with t first and the operation's fields after it. The closing brace comes
  // directly before the line feed.
  out += "{\"t\":";
  append_json_integer(out, entry.t);
  std::visit(LineWriter{out}, entry.op);
  out += "}\n";
}

void append_description_line(std::string& out, std::string_view text) {
  // The text follows the prefix as it is, unescaped, and ends with a line feed.
  out += description_comment;
  out += text;
  out += '\n';
}

}  // namespace kestrav::session
