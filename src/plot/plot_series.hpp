// The renderer's arithmetic, apart from its SVG: which reports a range holds, the values a type draws, the
// moving average, the decimation to pixel columns and the axis ticks. Pure; tests drive it directly.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "plot/plot.hpp"

namespace kestrav::plot {

inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// One value at its time, ms from the range's first report. `value` NaN: the report has none (no counts,
// an interval of 0 or less for the rates), which breaks the line. `after_gap`: the report came after a gap
// (an interval over gap_factor times the range's median), and no line is drawn across the time without
// reports: a line from the last value before a pause to the first after it would show values nothing
// reported (a ramp up to a long interval, counts during a rest).
struct Sample {
  double t_ms = 0.0;
  double value = no_value;
  bool after_gap = false;
};

// The reports of a range, with the times the x axis uses: each report's own time, except that one dated
// before the report before it is drawn at that report's time (the axis never goes back).
struct PlotRange {
  std::size_t first = 0;  // index into the input's reports
  std::size_t count = 0;
  std::int64_t origin_us = 0;         // the axis time of the range's first report
  std::vector<std::int64_t> axis_us;  // per report of the range
  std::uint64_t went_back = 0;        // reports of the range dated before the one before them
};

// The reports whose axis time, in ms from the run's first report, lies in [from_ms, to_ms]; nothing (no
// report) when none does.
PlotRange select_range(std::span<const PlotReport> reports, double from_ms, double to_ms);

// The values of `type` over the range: `series[0]` for every type, `series[1]` the y counts of xycount. The
// first report of a range has no interval and so no interval, frequency or velocity. `m_per_count` is
// 0.0254 / CPI for the velocity types. Not for xy.
struct TypeSeries {
  std::vector<Sample> series[2];
  std::uint64_t without_counts = 0;  // reports of the range with has_counts false
};
TypeSeries type_series(PlotType type, std::span<const PlotReport> reports, const PlotRange& range,
                       double m_per_count);

// The mean of each value and those before it within the last `window_ms` (a report `window_ms` or more
// before it is out), at the times of `samples`; a sample without a value stays without one.
std::vector<Sample> moving_average(std::span<const Sample> samples, double window_ms);

// A point to draw, in px; `move` starts a new line (the first point, the first after a sample without a
// value or after a gap).
struct DrawPoint {
  double x = 0.0;
  double value = 0.0;
  bool move = false;
};

// The points that draw `samples` (times in order) with x = x0 + t_ms × px_per_ms, over `columns` columns of
// one px from x0. Up to `columns` samples: each as it is. More: each column keeps the smallest and the
// largest value of its samples, the one that came first first, at the column's centre; never an average, so
// that one long interval among thousands stays as tall as it is.
std::vector<DrawPoint> decimate(std::span<const Sample> samples, double x0, double px_per_ms, int columns);

// An axis: its bounds and the ticks at the multiples of `step` inside them.
struct Axis {
  double lo = 0.0;
  double hi = 1.0;
  double step = 1.0;
  int decimals = 0;  // of a tick label
};
// A step of 1, 2 or 5 × 10^k making about `target` steps over [lo, hi]; with `expand`, the bounds widened to
// the nearest multiples of the step.
Axis nice_axis(double lo, double hi, int target, bool expand);
// The ticks of `axis`, low to high.
std::vector<double> axis_ticks(const Axis& axis);

// The xy path: the summed counts after each report with counts, from (0, 0) before the range's first.
struct PathPoint {
  double x = 0.0;
  double y = 0.0;
};
std::vector<PathPoint> summed_path(std::span<const PlotReport> reports, const PlotRange& range);

}  // namespace kestrav::plot
