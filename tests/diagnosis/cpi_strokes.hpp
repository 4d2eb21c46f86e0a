// Synthetic strokes for the CPI tests: a mouse moved `dx`, `dy` counts in total over `reports` reports
// `interval_us` apart, the counts spread as evenly as whole counts allow.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "diagnosis/cpi_measure.hpp"

namespace kestrav::cpi::testing {

struct Report {
  std::uint64_t at_us;
  std::int32_t dx, dy;
};

inline void add_stroke(std::vector<Report>& out, std::uint64_t start_us, std::int64_t dx, std::int64_t dy,
                       std::int64_t reports, std::uint64_t interval_us) {
  std::int64_t sent_x = 0, sent_y = 0;
  for (std::int64_t i = 1; i <= reports; ++i) {
    const std::int64_t x = dx * i / reports, y = dy * i / reports;
    out.push_back({start_us + static_cast<std::uint64_t>(i - 1) * interval_us,
                   static_cast<std::int32_t>(x - sent_x), static_cast<std::int32_t>(y - sent_y)});
    sent_x = x;
    sent_y = y;
  }
}

// The counts a mouse of `cpi` makes over `distance_mm`, to the nearest count.
inline std::int64_t counts_over(double cpi, double distance_mm) {
  return std::llround(cpi * distance_mm / mm_per_inch);
}

inline std::vector<TrialCounts> split(const std::vector<Report>& reports) {
  TrialSplitter splitter;
  std::vector<TrialCounts> runs;
  for (const Report& report : reports) {
    if (auto ended = splitter.add(report.at_us, report.dx, report.dy)) runs.push_back(*ended);
  }
  if (auto ended = splitter.finish()) runs.push_back(*ended);
  return runs;
}

}  // namespace kestrav::cpi::testing
