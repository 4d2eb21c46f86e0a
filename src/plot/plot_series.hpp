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
// `weight`: the sample's share in a moving average. A rate (frequency, velocity) weighs its interval, so
// that the average is the rate over the window (the counts over the time) rather than the mean of per-report
// rates, which two reports stamped 1 µs apart would throw off by thousands of m/s.
struct Sample {
  double t_ms = 0.0;
  double value = no_value;
  bool after_gap = false;
  double weight = 1.0;
};

// The reports of a range. The x axis uses each report's own time, except that one dated before the report
// before it is drawn at that report's time (the axis never goes back).
struct PlotRange {
  std::size_t first = 0;  // index into the input's reports
  std::size_t count = 0;
  std::int64_t axis_before_us = 0;  // the axis time before the range's first report: where the axis stood
  std::int64_t origin_us = 0;       // the axis time of the range's first report
  std::int64_t last_us = 0;         // the axis time of its last report
  std::uint64_t went_back = 0;      // reports of the range dated before the one before them
  // An axis interval longer than this is a gap (gap_factor times the median interval, taken over up to
  // 4096 intervals spread evenly over the range, so that a long range costs no copy of all its intervals).
  std::int64_t gap_us = 0;
};

// The reports whose axis time, in ms from the run's first report, lies in [from_ms, to_ms]; count 0 when
// none does.
PlotRange select_range(std::span<const PlotReport> reports, double from_ms, double to_ms);

// The values of a type over a range, one report at a time: series 0 for every type but xy, series 1 the y
// counts of xycount. The first report of a range has no interval and so no interval, frequency or velocity;
// a report without counts has no counts or velocity; an interval of 0 or less (a clock set back, two
// reports stamped alike) gives no rate. `m_per_count` is 0.0254 / CPI for the velocity types.
class SampleCursor {
 public:
  SampleCursor(PlotType type, int series, std::span<const PlotReport> reports, const PlotRange& range,
               double m_per_count);
  // The next report's sample; false past the range's last report.
  bool next(Sample& sample);
  // The reports read so far without counts.
  std::uint64_t without_counts() const { return m_without_counts; }

 private:
  PlotType m_type;
  bool m_y;
  std::span<const PlotReport> m_reports;  // the range's
  std::int64_t m_origin_us;
  std::int64_t m_axis_us;
  std::int64_t m_gap_us;
  double m_m_per_count;
  std::size_t m_next = 0;
  std::uint64_t m_without_counts = 0;
};

// The weighted mean of each value and those before it within the last `window_ms` (a value `window_ms` or
// more before it is out), at the times of the samples given in order; a sample without a value stays
// without.
class MovingAverage {
 public:
  explicit MovingAverage(double window_ms) : m_window_ms(window_ms) {}
  Sample add(const Sample& sample);

 private:
  double m_window_ms;
  std::vector<Sample> m_held;  // from m_oldest on: the values inside the window
  std::size_t m_oldest = 0;
  double m_sum = 0.0;     // of weight × value
  double m_weight = 0.0;  // of weight
};

// A point to draw, in px; `move` starts a new line (the first point, the first after a sample without a
// value or after a gap).
struct DrawPoint {
  double x = 0.0;
  double value = 0.0;
  bool move = false;
};

// The points that draw samples given in time order, with x = x0 + t_ms × px_per_ms, over `columns` columns
// of one px from x0. Without `per_column` (no more samples than columns): each sample as it is. With it,
// each column keeps the smallest and the largest value of its samples, the one that came first first, at
// the column's centre; never an average, so that one long interval among thousands stays as tall as it is.
class Decimator {
 public:
  Decimator(double x0, double px_per_ms, int columns, bool per_column);
  void add(const Sample& sample);
  std::vector<DrawPoint> finish();

 private:
  void flush();

  double m_x0, m_px_per_ms;
  int m_columns;
  bool m_per_column;
  std::vector<DrawPoint> m_points;
  bool m_gap = true;
  // The column being gathered: its smallest and largest value, and the order they came in.
  int m_column = -1;
  double m_lo = 0.0, m_hi = 0.0;
  std::size_t m_lo_seen = 0, m_hi_seen = 0, m_seen = 0;
  bool m_column_move = false;
  bool m_open = false;
};

// The three above over whole spans, for tests and small runs.
struct TypeSeries {
  std::vector<Sample> series[2];
  std::uint64_t without_counts = 0;
};
TypeSeries type_series(PlotType type, std::span<const PlotReport> reports, const PlotRange& range,
                       double m_per_count);
std::vector<Sample> moving_average(std::span<const Sample> samples, double window_ms);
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

}  // namespace kestrav::plot
