#include "raw_input/timing_stats.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrav {
namespace {

using std::chrono::nanoseconds;

// The standard rate a median interval stands for; a zero interval (two reports delivered together) is
// faster than any rate.
std::uint32_t mode_of(nanoseconds median) noexcept {
  if (median <= nanoseconds::zero()) return nearest_standard_rate(1e12);
  return nearest_standard_rate(1e9 / static_cast<double>(median.count()));
}

// Rolling medians (nearest rank, the 32nd of 64) over the intervals between consecutive reports; a mode
// change that holds for mode_window intervals is a switch, dated at the report that began it.
std::vector<ModeSwitch> find_mode_switches(std::span<const TimePoint> times) {
  std::vector<ModeSwitch> switches;
  if (times.size() < mode_window + 1) return switches;
  std::vector<nanoseconds> window;  // sorted, the last mode_window intervals
  window.reserve(mode_window);
  std::optional<std::uint32_t> mode;
  std::uint32_t candidate = 0;
  std::size_t candidate_since = 0;  // index of the interval at which the candidate's run began
  std::size_t run = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const nanoseconds interval = interval_between(times[i - 1], times[i]);
    if (window.size() == mode_window) {
      const nanoseconds leaving = interval_between(times[i - mode_window - 1], times[i - mode_window]);
      window.erase(std::lower_bound(window.begin(), window.end(), leaving));
    }
    window.insert(std::upper_bound(window.begin(), window.end(), interval), interval);
    if (window.size() < mode_window) continue;
    const std::uint32_t rate = mode_of(window[mode_window / 2 - 1]);
    if (!mode) {
      mode = rate;
      continue;
    }
    if (rate == *mode) {
      run = 0;
      continue;
    }
    if (run == 0 || rate != candidate) {
      candidate = rate;
      candidate_since = i;
      run = 0;
    }
    if (++run >= mode_window) {
      // The rolling median moves some way into the new mode: date the switch at the first interval of the
      // unbroken run at the new rate that leads up to that point (at most a window back).
      std::size_t first = candidate_since;
      for (std::size_t back = 0; back < mode_window && first > 1; ++back) {
        if (mode_of(interval_between(times[first - 2], times[first - 1])) != candidate) break;
        --first;
      }
      switches.push_back({interval_between(times[0], times[first]), *mode, candidate});
      mode = candidate;
      run = 0;
    }
  }
  return switches;
}

// The lower edge of each bin in µs, computed once: a search among 40 edges costs less per interval than a
// logarithm (a full 8 kHz window has 40 000 intervals, asked for 4 times a second).
const std::array<double, histogram_bins>& histogram_edges() {
  static const std::array<double, histogram_bins> edges = [] {
    std::array<double, histogram_bins> e{};
    for (std::size_t k = 0; k < histogram_bins; ++k) {
      e[k] = histogram_min_us * std::pow(10.0, static_cast<double>(k) / static_cast<double>(bins_per_decade));
    }
    return e;
  }();
  return edges;
}

std::size_t histogram_bin(nanoseconds interval) noexcept {
  const double us = std::chrono::duration<double, std::micro>(interval).count();
  const auto& edges = histogram_edges();
  const auto above = std::upper_bound(edges.begin(), edges.end(), us);
  return above == edges.begin() ? 0 : static_cast<std::size_t>(above - edges.begin()) - 1;
}

}  // namespace

std::string_view time_source_code(TimeSource source) noexcept {
  return source == TimeSource::device ? "device" : "delivery";
}

std::string_view verdict_code(TimingVerdict verdict) noexcept {
  switch (verdict) {
    case TimingVerdict::ok:
      return "ok";
    case TimingVerdict::fell_behind:
      return "fell_behind";
    case TimingVerdict::too_few_intervals:
      return "too_few_intervals";
    case TimingVerdict::delivery_time:
      return "delivery_time";
  }
  return "ok";
}

TimingFigures timing_figures(std::span<const TimePoint> report_times, TimeSource source,
                             std::uint64_t dropped) {
  TimingFigures figures;
  figures.intervals = interval_stats(report_times);
  const std::uint64_t kept =
      report_times.empty() ? 0 : report_times.size() - 1 - figures.intervals.negative_intervals;
  if (const std::optional<IntervalPercentiles>& p = figures.intervals.intervals) {
    if (p->p99 > nanoseconds::zero()) figures.one_percent_low_hz = 1e9 / static_cast<double>(p->p99.count());
    // With a zero median (delivery times of reports that arrived together) no interval is a gap; with one
    // over a quarter of the longest count, none can be either (and the product would not fit).
    const nanoseconds limit =
        p->p50 > nanoseconds::max() / gap_factor ? nanoseconds::max() : gap_factor * p->p50;
    for (std::size_t i = 1; p->p50 > nanoseconds::zero() && i < report_times.size(); ++i) {
      if (interval_between(report_times[i - 1], report_times[i]) > limit) ++figures.gaps;
    }
  }
  for (std::size_t i = 1; i < report_times.size(); ++i) {
    const nanoseconds interval = interval_between(report_times[i - 1], report_times[i]);
    if (interval >= nanoseconds::zero()) ++figures.histogram[histogram_bin(interval)];
  }
  figures.mode_switches = find_mode_switches(report_times);
  if (dropped > 0) {
    figures.verdict = TimingVerdict::fell_behind;
  } else if (kept < min_trusted_intervals) {
    figures.verdict = TimingVerdict::too_few_intervals;
  } else if (source == TimeSource::delivery) {
    figures.verdict = TimingVerdict::delivery_time;
  } else {
    figures.verdict = TimingVerdict::ok;
  }
  return figures;
}

}  // namespace kestrav
