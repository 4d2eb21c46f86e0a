// Reads a recorded session (the replay tool's JSON Lines) for the tools that look at a recording as a whole:
// analyze and export. Each line is checked as replay checks it (fields, types, ranges, t never decreasing)
// and handed to a sink as what it means for a mouse test: reports with their own time and counts, button
// changes, wheels, counted drops and losses, DPI readings.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "raw_input/capture_state.hpp"
#include "raw_input/timing_stats.hpp"

namespace kestrav::cli {

class Progress;

struct SessionHeader {
  std::string version, platform, capture, clock, started;  // empty when the header leaves them out
  TimeSource time_source = TimeSource::delivery;
};

struct SessionReport {
  std::uint64_t at_us = 0;  // the report's own time: "at", else the line's "t"
  std::int32_t dx = 0;      // counts; 0 when the line has none (`has_counts` false)
  std::int32_t dy = 0;
  bool has_counts = false;
};

// What the reader finds, in file order. Every time is µs since the store was created. Buttons and wheels
// are those the store would see: press/release lines and hook button messages; wheel lines and the wheel
// flags of raw records. A raw record with motion is a report with its counts, as replay records it.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  virtual void header(const SessionHeader&) {}
  virtual void report(const SessionReport&) {}
  virtual void button(std::uint64_t /*t_us*/, MouseButton, bool /*pressed*/) {}
  virtual void wheel(std::uint64_t /*t_us*/, std::int16_t /*data*/, bool /*horizontal*/) {}
  // Events the backend dropped ("dropped") or operations the recorder lost ("lost").
  virtual void dropped(std::uint64_t /*t_us*/, std::uint64_t /*count*/, bool /*lost*/) {}
  virtual void dpi(std::uint64_t /*t_us*/, std::optional<std::uint16_t> /*dpi*/) {}
  // A "# description: TEXT" comment line (import keeps MouseTester's description in one): TEXT.
  virtual void description(std::string_view) {}
};

struct SessionError {
  std::uint64_t line = 0;
  std::string text;
};

// Reads `in` to its end or to its first malformed line. `progress`, when given, hears of every line read.
std::optional<SessionError> read_session(std::istream& in, SessionSink& sink, Progress* progress = nullptr);

// The comment prefix of a kept description.
inline constexpr std::string_view description_comment = "# description: ";

}  // namespace kestrav::cli
