// Report-interval statistics of one device over a run: count, span, rate, and the interval distribution.
// Pure: the report times are an argument (the kernel's stamps on evdev), nothing reads a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "raw_input/capture_clock.hpp"

namespace kestrav {

// `later - earlier`, saturated at the largest and smallest nanosecond counts: two time points far apart (a
// clock's extremes, a hostile file's stamps) have a difference that does not fit, and a wrapped one would
// turn the longest interval into a negative one.
std::chrono::nanoseconds interval_between(TimePoint earlier, TimePoint later) noexcept;

// The report rates mice are set to, in Hz.
inline constexpr std::uint32_t standard_rates[] = {125, 250, 500, 1000, 2000, 4000, 8000};
// The standard report rate nearest to a positive rate; ties keep the lower rate (750 gives 500).
std::uint32_t nearest_standard_rate(double rate) noexcept;

// Nearest-rank percentiles of the intervals between consecutive reports, and the longest one.
struct IntervalPercentiles {
  std::chrono::nanoseconds p1{};
  std::chrono::nanoseconds p50{};
  std::chrono::nanoseconds p99{};
  std::chrono::nanoseconds p999{};  // 99.9th
  std::chrono::nanoseconds max{};
  friend bool operator==(const IntervalPercentiles&, const IntervalPercentiles&) = default;
};

struct IntervalStats {
  std::uint64_t reports = 0;
  // The sum of the intervals kept: the time from the first report to the last one when no interval was
  // negative. It stops at the largest nanosecond count rather than wrapping.
  std::chrono::nanoseconds span{};
  // Intervals kept per second of span (reports - 1 over the span when none was discarded); 0 without a span.
  double rate_hz = 0.0;
  std::uint32_t nearest_rate = 0;  // nearest_standard_rate of rate_hz; 0 when rate_hz is 0
  // Nothing when no interval was kept (fewer than two reports).
  std::optional<IntervalPercentiles> intervals;
  // Intervals where the clock went back (a realtime clock that was set): left out of everything above.
  std::uint64_t negative_intervals = 0;
};

// The statistics of `report_times`, in the order the reports came. The p-th percentile is the interval at
// position ceil(p/100 * n) of the n sorted intervals, counting from 1 (nearest rank; never below 1).
IntervalStats interval_stats(std::span<const TimePoint> report_times);

}  // namespace kestrav
