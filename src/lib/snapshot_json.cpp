#include "lib/snapshot_json.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "util/json_writer.hpp"

namespace kestrav {
namespace {

// Appends to a std::string through a raw cursor: the size is grown once per snapshot to an upper bound,
// so each field is written in place (write_json_integer, to_chars) and no per-field reallocation.
class Writer {
 public:
  explicit Writer(std::string& out, std::size_t upper_bound) : m_out(out) {
    const std::size_t start = m_out.size();
    m_out.resize(start + upper_bound);
    m_cur = m_out.data() + start;
  }
  ~Writer() { m_out.resize(static_cast<std::size_t>(m_cur - m_out.data())); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void raw(std::string_view text) noexcept {
    for (char c : text) *m_cur++ = c;
  }
  template <class Int>
  void integer(Int value) noexcept {
    m_cur = write_json_integer(m_cur, value);
  }
  void floating(double value) noexcept {
    if (!std::isfinite(value)) return raw("null");
    m_cur = std::to_chars(m_cur, m_cur + 32, value).ptr;  // shortest round-trip form
  }
  void boolean(bool value) noexcept { raw(value ? "true" : "false"); }

  void buttons(const ButtonStates& b) noexcept {
    raw("{\"left\":");
    boolean(b.left);
    raw(",\"middle\":");
    boolean(b.middle);
    raw(",\"right\":");
    boolean(b.right);
    raw(",\"x1\":");
    boolean(b.x1);
    raw(",\"x2\":");
    boolean(b.x2);
    raw("}");
  }

 private:
  std::string& m_out;
  char* m_cur;
};

// Longest point object: {"dx":,"dy":,"screen_x":,"screen_y":,"buttons":{...}} with four 11-character ints
// and five "false" flags, plus a comma.
constexpr std::size_t max_point_chars = 160;
constexpr std::size_t max_fixed_chars = 1400;

}  // namespace

void write_snapshot_json(std::string& out, const CaptureReading& reading, const SnapshotWindow& window,
                         std::optional<std::uint16_t> dpi, bool dpi_connected) {
  out.clear();
  append_snapshot_json(out, reading, window, dpi, dpi_connected);
}

void append_snapshot_json(std::string& out, const CaptureReading& reading, const SnapshotWindow& window,
                          std::optional<std::uint16_t> dpi, bool dpi_connected) {
  Writer w(out, max_fixed_chars + reading.points.size() * max_point_chars);
  w.raw("{\"points\":[");
  bool first = true;
  for (const CapturePoint& p : reading.points) {
    w.raw(first ? "{\"dx\":" : ",{\"dx\":");
    first = false;
    w.integer(p.dx);
    w.raw(",\"dy\":");
    w.integer(p.dy);
    w.raw(",\"screen_x\":");
    w.integer(p.screen_x);
    w.raw(",\"screen_y\":");
    w.integer(p.screen_y);
    w.raw(",\"buttons\":");
    w.buttons(p.buttons);
    w.raw("}");
  }
  w.raw("],\"polling_rate\":");
  w.integer(reading.polling_rate);
  w.raw(",\"observed_rate\":");
  w.integer(reading.observed_rate);
  w.raw(",\"stability\":");
  w.floating(reading.stability);
  w.raw(",\"active\":");
  w.boolean(reading.active);
  w.raw(",\"window_x\":");
  w.integer(window.x);
  w.raw(",\"window_y\":");
  w.integer(window.y);
  w.raw(",\"scale_factor\":");
  w.floating(window.scale_factor);

  const CaptureMetrics& m = reading.metrics;
  const ButtonCounts& c = m.button_counts;
  w.raw(",\"metrics\":{\"buttons\":");
  w.buttons(m.buttons);
  w.raw(",\"button_counts\":{\"left_down\":");
  w.integer(c.left_down);
  w.raw(",\"left_up\":");
  w.integer(c.left_up);
  w.raw(",\"middle_down\":");
  w.integer(c.middle_down);
  w.raw(",\"middle_up\":");
  w.integer(c.middle_up);
  w.raw(",\"right_down\":");
  w.integer(c.right_down);
  w.raw(",\"right_up\":");
  w.integer(c.right_up);
  w.raw(",\"x1_down\":");
  w.integer(c.x1_down);
  w.raw(",\"x1_up\":");
  w.integer(c.x1_up);
  w.raw(",\"x2_down\":");
  w.integer(c.x2_down);
  w.raw(",\"x2_up\":");
  w.integer(c.x2_up);
  w.raw("},\"position\":[");
  w.integer(m.position.first);
  w.raw(",");
  w.integer(m.position.second);
  w.raw("],\"max_x\":");
  w.integer(m.max_x);
  w.raw(",\"max_y\":");
  w.integer(m.max_y);
  w.raw(",\"wheel_delta\":");
  w.integer(m.wheel_delta);
  w.raw(",\"wheel_up_count\":");
  w.integer(m.wheel_up_count);
  w.raw(",\"wheel_down_count\":");
  w.integer(m.wheel_down_count);
  w.raw(",\"side_wheel_delta\":");
  w.integer(m.side_wheel_delta);
  w.raw(",\"side_wheel_left_count\":");
  w.integer(m.side_wheel_left_count);
  w.raw(",\"side_wheel_right_count\":");
  w.integer(m.side_wheel_right_count);
  w.raw("},\"clear_signal\":");
  w.integer(reading.clear_signal);
  w.raw(",\"dpi\":");
  if (dpi) {
    w.integer(*dpi);
  } else {
    w.raw("null");
  }
  w.raw(",\"dpi_connected\":");
  w.boolean(dpi_connected);
  w.raw(",\"capture_permission\":\"granted\",\"coordinate_space\":");
  w.raw(reading.coordinate_space == CoordinateSpace::sensor ? "\"sensor\"}" : "\"physical\"}");
}

}  // namespace kestrav
