// A recorded session as a mouse test sees it as a whole (analyze, export): reports with their own time and
// counts, button changes, wheels, counted drops and losses, DPI readings. Buttons and wheels are those the
// store would see: press/release lines and hook button messages; wheel lines and the wheel flags of raw
// records. A raw record with motion is a report with its counts, as replay records it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "session/session_format.hpp"
#include "session/session_reader.hpp"

namespace kestrav::session {

struct SessionReport {
  std::uint64_t at_us = 0;  // the report's own time: "at", else the line's "t"
  std::int32_t dx = 0;      // counts; 0 when the line has none (`has_counts` false)
  std::int32_t dy = 0;
  bool has_counts = false;
};

// What the reader finds, in file order. Every time is µs since the store was created.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  virtual void header(const Header&) {}
  virtual void report(const SessionReport&) {}
  virtual void button(std::uint64_t /*t_us*/, MouseButton, bool /*pressed*/) {}
  virtual void wheel(std::uint64_t /*t_us*/, std::int16_t /*data*/, bool /*horizontal*/) {}
  // Events the backend dropped ("dropped") or operations the recorder lost ("lost").
  virtual void dropped(std::uint64_t /*t_us*/, std::uint64_t /*count*/, bool /*lost*/) {}
  virtual void dpi(std::uint64_t /*t_us*/, std::optional<std::uint16_t> /*dpi*/) {}
  // A "# description: TEXT" line: TEXT.
  virtual void description(std::string_view) {}
  // The last line, `line`, was cut off as it was written and is left out (session_reader.hpp).
  virtual void cut_off(std::uint64_t /*line*/) {}
};

// Reads `in` into `sink` to its end or to its first bad line. `line_read`, when given, hears of every line
// read, with its byte count.
std::optional<SessionError> read_session(std::istream& in, SessionSink& sink,
                                         const std::function<void(std::uint64_t bytes)>& line_read = {});

}  // namespace kestrav::session
