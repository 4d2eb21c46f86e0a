// The session file format, in one place: a recorded session is JSON Lines, one operation per line, as
// `kestrav-cli replay --help` describes it. The recorder and import write lines through append_session_line;
// every reader (replay, analyze, export) takes them through parse_session_line, by way of session_reader.hpp.
//
// A field the grammar makes optional is a std::optional here and is written only when present, so a line
// read and written again comes back as it was (key order and number forms aside: the writer's order is the
// one below, the recorder's).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "raw_input/capture_state.hpp"
#include "raw_input/timing_stats.hpp"
#include "usb_link/usb_link.hpp"
#include "util/result.hpp"

namespace kestrav::session {

// Largest time ("t", "at"; µs since the store was created) whose time point still fits the clock's 64-bit
// nanosecond count.
inline constexpr std::uint64_t max_t_us =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);

// The comment prefix of a kept description ("# description: TEXT"; import keeps MouseTester's in one).
inline constexpr std::string_view description_comment = "# description: ";

// "header": the first line, at t 0, if any (kestrav --record writes one). Every field is optional.
struct Header {
  std::optional<std::string> version, platform, capture, clock;
  std::optional<TimeSource> time_source;  // "device" or "delivery"
  std::optional<std::string> started;     // "2026-12-17T08:40:00.123Z"
  bool operator==(const Header&) const = default;
};

// "move": record_movement.
struct Move {
  std::int32_t x = 0, y = 0;
  bool operator==(const Move&) const = default;
};

// "press" / "release", at "at" if given, else at t.
struct Button {
  MouseButton button = MouseButton::left;
  bool pressed = false;
  std::optional<std::uint64_t> at;
  bool operator==(const Button&) const = default;
};

// "wheel": record_wheel, in 1/120 notch, at "at" if given, else at t.
struct Wheel {
  std::int16_t data = 0;
  bool horizontal = false;
  std::optional<std::uint64_t> at;
  bool operator==(const Wheel&) const = default;
};

// "report": one raw movement report at its own time "at" (else the line's t); the counts change nothing in
// the store.
struct Report {
  std::optional<std::uint64_t> at;
  std::optional<std::int32_t> dx, dy;
  bool operator==(const Report&) const = default;
};

// "hook": a low-level hook message (WM_* identifier); no "mouse_data" is 0.
struct Hook {
  std::uint32_t msg = 0;
  std::int32_t x = 0, y = 0;
  std::optional<std::uint32_t> mouse_data;
  bool operator==(const Hook&) const = default;
};

// "raw": a raw mouse record. `button_data` as the file holds it (0..65535); the record's value is its
// signed 16-bit reading (signed_button_data).
struct Raw {
  std::uint16_t button_flags = 0;
  std::uint16_t button_data = 0;
  std::int32_t last_x = 0, last_y = 0;
  std::int16_t signed_button_data() const noexcept { return static_cast<std::int16_t>(button_data); }
  bool operator==(const Raw&) const = default;
};

// "clear".
struct Clear {
  bool operator==(const Clear&) const = default;
};

// "set_enabled", at "at" if given, else at t.
struct SetEnabled {
  std::optional<std::uint64_t> at;
  bool enabled = false;
  bool operator==(const SetEnabled&) const = default;
};

// "reading": a snapshot at "at" if given, else at t. Absent fields take the defaults replay uses: window at
// (0, 0), scale factor 1, no DPI, not connected, physical coordinates.
struct Reading {
  std::optional<std::uint64_t> at;
  std::optional<std::int32_t> window_x, window_y;
  std::optional<double> scale_factor;  // positive and finite
  // Absent, null (no DPI known) or a value: the recorder writes null where it had no DPI.
  std::optional<std::optional<std::uint16_t>> dpi;
  std::optional<bool> dpi_connected;
  std::optional<CoordinateSpace> coordinate_space;
  bool operator==(const Reading&) const = default;
};

// "dropped": events the capture backend counted as dropped by the system.
struct Dropped {
  std::uint64_t count = 0;
  bool operator==(const Dropped&) const = default;
};

// "lost": operations the recording lost before this line (its writer fell behind).
struct Lost {
  std::uint64_t count = 0;
  bool operator==(const Lost&) const = default;
};

// "device": a mouse as capture met it (once per device and recording, when it appears): its path, name, IDs
// and link, the "link" member kestrav-cli devices writes. The link's figures (interval_us,
// scheduled_interval_us, ceiling_hz) follow from its speed and bInterval under `rules` ("linux" when absent):
// a line whose figures do not is refused, and the writer computes them again.
struct Device {
  std::string path;
  std::optional<std::string> name;
  std::optional<std::uint16_t> vendor_id, product_id;
  std::optional<usb_link::HostRules> rules;
  // Absent (not known), null (it could not be read) or the link.
  std::optional<std::optional<usb_link::LinkFacts>> link;
  bool operator==(const Device&) const = default;
};

using Operation =
    std::variant<Header, Move, Button, Wheel, Report, Hook, Raw, Clear, SetEnabled, Reading, Dropped, Lost, Device>;

// One operation line: its time "t" (µs since the store was created, never decreasing from line to line)
// and what it says.
struct Entry {
  std::uint64_t t = 0;
  Operation op;
  bool operator==(const Entry&) const = default;
};

// A "# description: TEXT" line: TEXT.
struct Description {
  std::string text;
  bool operator==(const Description&) const = default;
};

// A line that says nothing: blank, or a comment that is no description.
struct Blank {
  bool operator==(const Blank&) const = default;
};

using Line = std::variant<Blank, Description, Entry>;

// One line of a session file (without its line feed; a trailing carriage return is ignored). The error
// names what is wrong with the line alone ("missing field \"y\"", "unknown op \"fly\"", ...), quoting
// outside input through echo_input. Where the line stands in its file (the header first, at t 0; t never
// decreasing) is the reader's to check.
Result<Line> parse_session_line(std::string_view text);

// Appends the entry as one line, with its line feed.
void append_session_line(std::string& out, const Entry& entry);
// Appends "# description: TEXT" and a line feed; `text` is one line (it holds no line feed).
void append_description_line(std::string& out, std::string_view text);

// The header's word for a time source: "device", "delivery"; nothing for any other text.
std::optional<TimeSource> time_source_named(std::string_view name) noexcept;

}  // namespace kestrav::session
