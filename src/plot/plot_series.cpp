#include "plot/plot_series.hpp"

#include <algorithm>

namespace kestrav::plot {

PlotRange select_range(std::span<const PlotReport> reports, double from_ms, double to_ms) {
  PlotRange range;
  if (reports.empty()) return range;
  const std::int64_t run_origin = reports.front().at_us;
  std::int64_t axis = run_origin;
  bool started = false;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    axis = std::max(axis, reports[i].at_us);
    const double ms = static_cast<double>(axis - run_origin) / 1000.0;
    if (ms < from_ms) continue;
    if (ms > to_ms) break;  // the axis time never decreases: nothing later is inside
    if (!started) {
      started = true;
      range.first = i;
      range.origin_us = axis;
    }
    range.axis_us.push_back(axis);
    if (i > 0 && reports[i].at_us < reports[i - 1].at_us) ++range.went_back;
  }
  range.count = range.axis_us.size();
  return range;
}

namespace {

double ms_between(std::int64_t from_us, std::int64_t to_us) {
  return static_cast<double>(to_us - from_us) / 1000.0;
}

}  // namespace

namespace {

// The median of the range's axis intervals, µs; 0 with fewer than two reports.
std::int64_t median_interval_us(const PlotRange& range) {
  if (range.count < 2) return 0;
  std::vector<std::int64_t> intervals;
  intervals.reserve(range.count - 1);
  for (std::size_t k = 1; k < range.count; ++k) intervals.push_back(range.axis_us[k] - range.axis_us[k - 1]);
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return *middle;
}

}  // namespace

TypeSeries type_series(PlotType type, std::span<const PlotReport> reports, const PlotRange& range,
                       double m_per_count) {
  TypeSeries out;
  const std::int64_t gap_us = gap_factor * median_interval_us(range);
  const bool two = type == PlotType::xycount;
  out.series[0].reserve(range.count);
  if (two) out.series[1].reserve(range.count);
  for (std::size_t k = 0; k < range.count; ++k) {
    const PlotReport& report = reports[range.first + k];
    const double t_ms = ms_between(range.origin_us, range.axis_us[k]);
    if (!report.has_counts) ++out.without_counts;
    // The report's own interval, from the report before it in the range; 0 or less (a clock set back, two
    // reports stamped alike) gives no rate.
    const double interval_ms =
        k == 0 ? no_value : ms_between(reports[range.first + k - 1].at_us, report.at_us);
    const bool rate = k > 0 && interval_ms > 0.0;
    double value = no_value;
    switch (type) {
      case PlotType::interval:
        value = interval_ms;
        break;
      case PlotType::frequency:
        if (rate) value = 1000.0 / interval_ms;
        break;
      case PlotType::xcount:
      case PlotType::xycount:
        if (report.has_counts) value = report.dx;
        break;
      case PlotType::ycount:
        if (report.has_counts) value = report.dy;
        break;
      case PlotType::xvelocity:
        if (report.has_counts && rate) value = report.dx * m_per_count / (interval_ms / 1000.0);
        break;
      case PlotType::yvelocity:
        if (report.has_counts && rate) value = report.dy * m_per_count / (interval_ms / 1000.0);
        break;
      case PlotType::xyvelocity:
        if (report.has_counts && rate) {
          value = std::hypot(static_cast<double>(report.dx), static_cast<double>(report.dy)) * m_per_count /
                  (interval_ms / 1000.0);
        }
        break;
      case PlotType::xy:
        break;
    }
    const bool after_gap = k > 0 && range.axis_us[k] - range.axis_us[k - 1] > gap_us;
    out.series[0].push_back({t_ms, value, after_gap});
    if (two) out.series[1].push_back({t_ms, report.has_counts ? report.dy : no_value, after_gap});
  }
  return out;
}

std::vector<Sample> moving_average(std::span<const Sample> samples, double window_ms) {
  std::vector<Sample> out;
  out.reserve(samples.size());
  double sum = 0.0;
  std::size_t held = 0;
  std::size_t oldest = 0;
  for (const Sample& sample : samples) {
    if (std::isnan(sample.value)) {
      out.push_back(sample);
      continue;
    }
    sum += sample.value;
    ++held;
    for (; samples[oldest].t_ms <= sample.t_ms - window_ms; ++oldest) {
      if (!std::isnan(samples[oldest].value)) {
        sum -= samples[oldest].value;
        --held;
      }
    }
    out.push_back({sample.t_ms, sum / static_cast<double>(held), sample.after_gap});
  }
  return out;
}

std::vector<DrawPoint> decimate(std::span<const Sample> samples, double x0, double px_per_ms, int columns) {
  std::vector<DrawPoint> points;
  bool gap = true;
  if (samples.size() <= static_cast<std::size_t>(std::max(columns, 0))) {
    points.reserve(samples.size());
    for (const Sample& sample : samples) {
      if (std::isnan(sample.value)) {
        gap = true;
        continue;
      }
      gap = gap || sample.after_gap;
      points.push_back({x0 + sample.t_ms * px_per_ms, sample.value, gap});
      gap = false;
    }
    return points;
  }
  points.reserve(static_cast<std::size_t>(columns) * 2);
  // The column being gathered: its smallest and largest value, and the order they came in.
  int column = -1;
  double lo = 0.0;
  double hi = 0.0;
  std::size_t lo_seen = 0;
  std::size_t hi_seen = 0;
  bool column_move = false;
  bool open = false;
  const auto flush = [&] {
    if (!open) return;
    const double x = x0 + column + 0.5;
    if (lo == hi) {
      points.push_back({x, lo, column_move});
    } else {
      const bool lo_first = lo_seen < hi_seen;
      points.push_back({x, lo_first ? lo : hi, column_move});
      points.push_back({x, lo_first ? hi : lo, false});
    }
    open = false;
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    if (std::isnan(sample.value)) {
      gap = true;
      continue;
    }
    gap = gap || sample.after_gap;
    const int at = std::clamp(static_cast<int>(std::floor(sample.t_ms * px_per_ms)), 0, columns - 1);
    // A gap inside a column ends the column's line there: the values after it start a new one.
    if (at != column || gap) {
      flush();
      column = at;
      lo = hi = sample.value;
      lo_seen = hi_seen = i;
      column_move = gap;
      open = true;
      gap = false;
      continue;
    }
    if (sample.value < lo) {
      lo = sample.value;
      lo_seen = i;
    } else if (sample.value > hi) {
      hi = sample.value;
      hi_seen = i;
    }
  }
  flush();
  return points;
}

Axis nice_axis(double lo, double hi, int target, bool expand) {
  if (!(hi > lo)) hi = lo + 1.0;
  const double raw = (hi - lo) / std::max(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double factor = norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0;
  Axis axis;
  axis.step = factor * magnitude;
  axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(axis.step) + 1e-9)));
  if (expand) {
    axis.lo = std::floor(lo / axis.step + 1e-9) * axis.step;
    axis.hi = std::ceil(hi / axis.step - 1e-9) * axis.step;
  } else {
    axis.lo = lo;
    axis.hi = hi;
  }
  return axis;
}

std::vector<double> axis_ticks(const Axis& axis) {
  std::vector<double> ticks;
  const double first = std::ceil(axis.lo / axis.step - 1e-9);
  for (double k = first;; ++k) {
    double tick = k * axis.step;
    if (tick > axis.hi + axis.step * 1e-9) break;
    if (std::fabs(tick) < axis.step * 1e-9) tick = 0.0;  // no "-0"
    ticks.push_back(tick);
    if (ticks.size() > 200) break;  // bounds far apart for their step cannot hang the renderer
  }
  return ticks;
}

std::vector<PathPoint> summed_path(std::span<const PlotReport> reports, const PlotRange& range) {
  std::vector<PathPoint> path;
  path.reserve(range.count + 1);
  path.push_back({0.0, 0.0});
  double x = 0.0;
  double y = 0.0;
  for (std::size_t k = 0; k < range.count; ++k) {
    const PlotReport& report = reports[range.first + k];
    if (!report.has_counts) continue;
    x += report.dx;
    y += report.dy;
    path.push_back({x, y});
  }
  return path;
}

}  // namespace kestrav::plot
