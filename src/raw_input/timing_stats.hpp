// Timing figures of a run of reports: the interval statistics (interval_stats.hpp) and what people testing a
// mouse ask for beyond them: the "1 % low" rate, gaps (stalls, dropouts), rate-mode switches, and a verdict
// that says when the figures must not be trusted.
//
// Pure: report times in, figures out; nothing reads a clock. Used over the live window of the last seconds
// (timing_window.hpp, the page's statistics) and over a whole recording (kestrav-cli analyze).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "raw_input/capture_clock.hpp"
#include "raw_input/interval_stats.hpp"

namespace kestrav {

// Where report times come from. `device`: the device's own time (evdev's kernel stamps). `delivery`: when
// the report reached the program (Windows raw input, X11), which adds the system's scheduling to every
// interval.
enum class TimeSource : std::uint8_t { device, delivery };
std::string_view time_source_code(TimeSource source) noexcept;  // "device", "delivery"

// "ok", or the first reason (in this order) the figures must not be trusted.
enum class TimingVerdict : std::uint8_t {
  ok,
  fell_behind,        // the backend counted dropped events: reports are missing from the run
  too_few_intervals,  // fewer than min_trusted_intervals
  delivery_time,      // the times are delivery times, not the device's
};
std::string_view verdict_code(TimingVerdict verdict) noexcept;  // "ok", "fell_behind", ...

inline constexpr std::size_t min_trusted_intervals = 200;
// A gap: an interval longer than gap_factor × the median interval.
inline constexpr std::int64_t gap_factor = 4;
// Rate modes: the nearest standard rate of the median of a rolling window of this many intervals; a new
// mode counts once it has held for this many intervals in a row.
inline constexpr std::size_t mode_window = 64;

// The interval histogram: `histogram_bins` bins on a log scale, `bins_per_decade` a decade from
// histogram_min_us; bin k counts intervals in [min × 10^(k/10), min × 10^((k+1)/10)). Shorter intervals
// count in the first bin, longer ones in the last: 10 µs to 100 ms, 125 µs (8 kHz) to 8 ms (125 Hz) inside.
inline constexpr double histogram_min_us = 10.0;
inline constexpr std::size_t bins_per_decade = 10;
inline constexpr std::size_t histogram_bins = 40;
using IntervalHistogram = std::array<std::uint64_t, histogram_bins>;

struct ModeSwitch {
  std::chrono::nanoseconds at{};  // from the first report to the report that began the new mode
  std::uint32_t from = 0;         // standard rates, Hz
  std::uint32_t to = 0;
  friend bool operator==(const ModeSwitch&, const ModeSwitch&) = default;
};

struct TimingFigures {
  IntervalStats intervals;  // count, span, rate, nearest rate, percentiles, longest interval
  // 1 000 000 ÷ the p99 interval in µs: the rate the slowest 1 % of intervals stand for. 0 without one.
  double one_percent_low_hz = 0.0;
  std::uint64_t gaps = 0;
  std::vector<ModeSwitch> mode_switches;
  TimingVerdict verdict = TimingVerdict::too_few_intervals;
  IntervalHistogram histogram{};  // the intervals kept (negative ones left out)
};

// The figures of `report_times` (in the order the reports came), with the verdict for `source` and
// `dropped` events counted by the backend over the same run.
TimingFigures timing_figures(std::span<const TimePoint> report_times, TimeSource source,
                             std::uint64_t dropped);

}  // namespace kestrav
