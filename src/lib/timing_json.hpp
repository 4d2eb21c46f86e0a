// The JSON form of timing figures (timing_stats.hpp), the same for kestrav-cli analyze and the page's
// get_timing_stats command. Times in µs, rates in Hz; floats in shortest round-trip form.
//
// Key order (fixed): reports, span_us, rate_hz, nearest_rate, interval_us {p1, p50, p99, p999, max} (null
// without an interval), one_percent_low_hz, gaps, mode_switches [{t_us, from, to}], verdict; and for the live
// window, after those: histogram {min_us, bins_per_decade, counts}, time_source, dropped, window_s.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "raw_input/interval_stats.hpp"
#include "raw_input/timing_stats.hpp"

namespace kestrav {

// {"p1":...,"p50":...,"p99":...,"p999":...,"max":...} in µs, or null.
void append_interval_us_json(std::string& out, const std::optional<IntervalPercentiles>& intervals);

// What the live window adds: its length, the time source and the drops counted over it.
struct LiveTimingContext {
  std::chrono::seconds window{5};
  TimeSource source = TimeSource::delivery;
  std::uint64_t dropped = 0;
};

// One object; with `live`, the live window's keys too.
void append_timing_json(std::string& out, const TimingFigures& figures,
                        const LiveTimingContext* live = nullptr);

}  // namespace kestrav
