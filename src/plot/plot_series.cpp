/*
 * Turns a run of reports into plot series and axes. select_range comes first: it finds the reports
 * inside the chosen ms window on a never-decreasing axis clock and derives the gap threshold from
 * the median interval. Its PlotRange then feeds each SampleCursor, which yields one sample per
 * report for the plot type. The optional MovingAverage smooths those samples, and the Decimator
 * turns them into draw points, one or two per pixel column once reports outnumber columns.
 * nice_axis and axis_ticks pick round tick steps for the value ranges.
 */
#include "plot/plot_series.hpp"

#include <algorithm>

namespace kestrav::plot {

namespace {

// The median is taken over at most this many intervals, so a long run costs a bounded selection.
constexpr std::size_t median_sample = 4096;

double ms_between(std::int64_t from_us, std::int64_t to_us) {
  return static_cast<double>(to_us - from_us) / 1000.0;
}

}  // namespace

PlotRange select_range(std::span<const PlotReport> reports, double from_ms, double to_ms) {
  PlotRange range;
  if (reports.empty()) return range;
  // from_ms and to_ms count from the run's first report, not from the range's first, so the window
  // means the same thing whatever it cuts off.
  const std::int64_t run_origin = reports.front().at_us;
  std::int64_t axis = run_origin;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const std::int64_t before = axis;
    // The axis is the running maximum: for times 0, 1000, 800 and 1500 µs it reads 0, 1000, 1000
    // and 1500.
    axis = std::max(axis, reports[i].at_us);
    const double ms = ms_between(run_origin, axis);
    if (ms < from_ms) continue;
    if (ms > to_ms) break;  // the axis time never decreases: nothing later is inside
    if (range.count == 0) {
      range.first = i;
      // The axis time before the range's first report, so the cursor continues the same running
      // maximum instead of restarting it.
      range.axis_before_us = before;
      range.origin_us = axis;
    }
    ++range.count;
    range.last_us = axis;
    // Compares raw times with the previous report even when that report lies before the range.
    if (i > 0 && reports[i].at_us < reports[i - 1].at_us) ++range.went_back;
  }
  // With fewer than two reports there is no interval, so gap_us keeps its default.
  if (range.count < 2) return range;
  // The axis intervals at up to median_sample evenly spread places: the axis time before report k is the
  // largest time before it, found by walking from the place before.
  const std::span<const PlotReport> inside = reports.subspan(range.first, range.count);
  const std::size_t intervals = range.count - 1;
  const std::size_t taken = std::min(intervals, median_sample);
  std::vector<std::int64_t> sample;
  sample.reserve(taken);
  std::int64_t before = range.origin_us;
  std::size_t at = 0;
  for (std::size_t j = 0; j < taken; ++j) {
    // Spreads the sample evenly: with 10000 intervals, j = 0, 1, 2 give k = 1, 3, 5; with at most
    // 4096 intervals, every interval is taken.
    const std::size_t k = 1 + j * intervals / taken;  // the report ending the interval
    // Moves `before` forward to the running maximum through report k-1; `at` only grows because k
    // only grows.
    for (; at + 1 < k; ++at) before = std::max(before, inside[at + 1].at_us);
    // Measured on the axis, so a report dated back gives 0, never a negative interval.
    sample.push_back(std::max(before, inside[k].at_us) - before);
  }
  const auto middle = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2);
  // For an even count this picks the upper of the two middle values.
  std::nth_element(sample.begin(), middle, sample.end());
  range.gap_us = gap_factor * *middle;
  return range;
}

SampleCursor::SampleCursor(PlotType type, int series, std::span<const PlotReport> reports,
                           const PlotRange& range, double m_per_count)
    : m_type(type),
      m_y(series == 1),
      m_reports(reports.subspan(range.first, range.count)),
      m_origin_us(range.origin_us),
      m_axis_us(range.axis_before_us),
      m_gap_us(range.gap_us),
      m_m_per_count(m_per_count) {}

bool SampleCursor::next(Sample& sample) {
  if (m_next == m_reports.size()) return false;
  const std::size_t k = m_next++;
  const PlotReport& report = m_reports[k];
  const std::int64_t axis_before = m_axis_us;
  m_axis_us = std::max(m_axis_us, report.at_us);
  if (!report.has_counts) ++m_without_counts;
  // The interval uses the raw times, so a report dated back gets a negative interval while its
  // axis position stays put. The range's first report has none, even when a report precedes it in
  // the run.
  const double interval_ms = k == 0 ? no_value : ms_between(m_reports[k - 1].at_us, report.at_us);
  const bool rate = k > 0 && interval_ms > 0.0;
  // Meters per second per count. For example, with m_per_count 3.175e-5 and an interval of 1 ms, a
  // dx of 10 gives 0.3175 m/s.
  const double per_second = m_m_per_count / (interval_ms / 1000.0);
  double value = no_value;
  if (m_y) {
    if (report.has_counts) value = report.dy;
  } else {
    switch (m_type) {
      case PlotType::interval:
        // Kept even when it is 0 or negative; for the first report it is no_value.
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
        if (report.has_counts && rate) value = report.dx * per_second;
        break;
      case PlotType::yvelocity:
        if (report.has_counts && rate) value = report.dy * per_second;
        break;
      case PlotType::xyvelocity:
        if (report.has_counts && rate) {
          value = std::hypot(static_cast<double>(report.dx), static_cast<double>(report.dy)) * per_second;
        }
        break;
      case PlotType::xy:
        // The cursor gives no value for xy.
        break;
    }
  }
  // Rate types weigh each value by its interval, so the average is the count over the time.
  // Intervals of 1 and 3 ms give 1000 and 333.3 Hz, which average to (1000·1 + 333.3·3)/4 = 500
  // Hz: two reports in 4 ms.
  const bool weighed = !m_y && (m_type == PlotType::frequency || m_type == PlotType::xvelocity ||
                                m_type == PlotType::yvelocity || m_type == PlotType::xyvelocity);
  // after_gap is set when the axis moved more than gap_us since the previous report.
  sample = {ms_between(m_origin_us, m_axis_us), value, k > 0 && m_axis_us - axis_before > m_gap_us,
            weighed && rate ? interval_ms : 1.0};
  return true;
}

Sample MovingAverage::add(const Sample& sample) {
  // A missing value passes through as it is and never enters the window.
  if (std::isnan(sample.value)) return sample;
  m_held.push_back(sample);
  m_sum += sample.weight * sample.value;
  m_weight += sample.weight;
  // Keeps only the samples in (t - window, t].
  for (; m_held[m_oldest].t_ms <= sample.t_ms - m_window_ms; ++m_oldest) {
    m_sum -= m_held[m_oldest].weight * m_held[m_oldest].value;
    m_weight -= m_held[m_oldest].weight;
  }
  // Compacts only when over 1024 samples have left the window and they make up more than half of
  // what is held, so the erase cost spreads over many adds.
  if (m_oldest > 1024 && m_oldest * 2 > m_held.size()) {
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_oldest));
    m_oldest = 0;
  }
  // The weight is left at its default.
  return {sample.t_ms, m_sum / m_weight, sample.after_gap};
}

Decimator::Decimator(double x0, double px_per_ms, int columns, bool per_column)
    : m_x0(x0), m_px_per_ms(px_per_ms), m_columns(std::max(columns, 1)), m_per_column(per_column) {
  m_points.reserve(static_cast<std::size_t>(m_columns) * (per_column ? 2 : 1));
}

void Decimator::add(const Sample& sample) {
  if (std::isnan(sample.value)) {
    m_gap = true;
    return;
  }
  // A gap, whether from a missing value or a pause, is held until the next point is pushed and
  // then starts a new line there.
  m_gap = m_gap || sample.after_gap;
  if (!m_per_column) {
    m_points.push_back({m_x0 + sample.t_ms * m_px_per_ms, sample.value, m_gap});
    m_gap = false;
    return;
  }
  const std::size_t seen = m_seen++;
  // Times past the last column land in it, and times before 0 land in column 0.
  const int at = std::clamp(static_cast<int>(std::floor(sample.t_ms * m_px_per_ms)), 0, m_columns - 1);
  // A gap inside a column ends the column's line there: the values after it start a new one.
  if (at != m_column || m_gap) {
    flush();
    m_column = at;
    m_lo = m_hi = sample.value;
    m_lo_seen = m_hi_seen = seen;
    m_column_move = m_gap;
    m_open = true;
    m_gap = false;
    return;
  }
  if (sample.value < m_lo) {
    m_lo = sample.value;
    m_lo_seen = seen;
  } else if (sample.value > m_hi) {
    m_hi = sample.value;
    m_hi_seen = seen;
  }
}

void Decimator::flush() {
  if (!m_open) return;
  // The column's center: x0 40 and column 3 give 43.5.
  const double x = m_x0 + m_column + 0.5;
  if (m_lo == m_hi) {
    m_points.push_back({x, m_lo, m_column_move});
  } else {
    // The two points keep the order in which the minimum and maximum came, so the line follows the
    // data's direction.
    const bool lo_first = m_lo_seen < m_hi_seen;
    m_points.push_back({x, lo_first ? m_lo : m_hi, m_column_move});
    m_points.push_back({x, lo_first ? m_hi : m_lo, false});
  }
  m_open = false;
}

std::vector<DrawPoint> Decimator::finish() {
  flush();
  return std::move(m_points);
}

TypeSeries type_series(PlotType type, std::span<const PlotReport> reports, const PlotRange& range,
                       double m_per_count) {
  TypeSeries out;
  // xycount gives two series, dx then dy. without_counts is the same for both, since each cursor
  // walks the same reports.
  for (int s = 0; s < (type == PlotType::xycount ? 2 : 1); ++s) {
    SampleCursor cursor(type, s, reports, range, m_per_count);
    for (Sample sample; cursor.next(sample);) out.series[s].push_back(sample);
    out.without_counts = cursor.without_counts();
  }
  return out;
}

std::vector<Sample> moving_average(std::span<const Sample> samples, double window_ms) {
  MovingAverage average(window_ms);
  std::vector<Sample> out;
  out.reserve(samples.size());
  for (const Sample& sample : samples) out.push_back(average.add(sample));
  return out;
}

std::vector<DrawPoint> decimate(std::span<const Sample> samples, double x0, double px_per_ms, int columns) {
  Decimator decimator(x0, px_per_ms, columns,
                      samples.size() > static_cast<std::size_t>(std::max(columns, 0)));
  for (const Sample& sample : samples) decimator.add(sample);
  return decimator.finish();
}

Axis nice_axis(double lo, double hi, int target, bool expand) {
  // An empty or inverted range, or a NaN bound, becomes a range of width 1.
  if (!(hi > lo)) hi = lo + 1.0;
  // Clamped so that the power of ten below is a normal number and the loops end.
  const double raw = std::clamp((hi - lo) / std::max(target, 1), 1e-290, 1e290);
  // The power of ten at or below `raw` by multiplying and dividing, which every platform rounds alike (the C
  // libraries' pow and log10 do not: the same plot must give the same bytes on Windows).
  double magnitude = 1.0;
  int exponent = 0;
  for (; magnitude * 10.0 <= raw; ++exponent) magnitude *= 10.0;
  for (; magnitude > raw; --exponent) magnitude /= 10.0;
  const double norm = raw / magnitude;
  Axis axis;
  // norm lies in [1, 10). For lo 0, hi 37 and target 5: raw is 7.4 and norm 7.4, so the step is 10
  // with 0 decimals. A raw of 0.034 gives magnitude 0.01 and norm 3.4, so the step is 0.05 with 2
  // decimals.
  if (norm > 5.0) {
    axis.step = magnitude * 10.0;
    ++exponent;
  } else {
    axis.step = (norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : 5.0) * magnitude;
  }
  // Twelve places at most: a range of 1e-300 has ticks, not labels of three hundred digits.
  axis.decimals = std::clamp(-exponent, 0, 12);
  if (expand) {
    // The 1e-9 keeps a bound that already sits on a step from moving out by one step through
    // rounding.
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
  // The first multiple of the step at or above lo.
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

}  // namespace kestrav::plot
