/*
 * Turns a run of report times into interval statistics. interval_between takes each consecutive
 * difference, saturated rather than wrapped. interval_stats drops negative intervals, adds the
 * rest into a saturating span, and derives the rate and its nearest standard rate. It then sorts
 * the kept intervals and reads nearest-rank percentiles with at_rank.
 */
#include "raw_input/interval_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestrav {
namespace {

// Nearest rank for a percentile given in tenths of a percent (integer arithmetic: no rounding of p/100 * n).
std::chrono::nanoseconds at_rank(const std::vector<std::chrono::nanoseconds>& sorted,
                                 std::uint64_t permille) {
  const std::uint64_t n = sorted.size();
  // (permille * n + 999) / 1000 is the ceiling of permille * n / 1000: with n = 3, p50 gives (1500
  // + 999) / 1000 = 2. The caller never passes an empty vector.
  const std::uint64_t rank = std::max<std::uint64_t>(1, (permille * n + 999) / 1000);
  return sorted[static_cast<std::size_t>(rank - 1)];
}

}  // namespace

std::chrono::nanoseconds interval_between(TimePoint earlier, TimePoint later) noexcept {
  using std::chrono::nanoseconds;
  static_assert(std::is_same_v<TimePoint::duration, nanoseconds>, "the capture clock counts nanoseconds");
  const nanoseconds::rep from = earlier.time_since_epoch().count();
  const nanoseconds::rep to = later.time_since_epoch().count();
  using Limits = std::numeric_limits<nanoseconds::rep>;
  // With from negative, max + from cannot overflow, so it is the largest `to` whose difference
  // still fits; the next line mirrors this for positive `from`.
  if (from < 0 && to > Limits::max() + from) return nanoseconds::max();
  if (from > 0 && to < Limits::min() + from) return nanoseconds::min();
  return nanoseconds(to - from);
}

std::uint32_t nearest_standard_rate(double rate) noexcept {
  std::uint32_t best = standard_rates[0];
  for (std::uint32_t candidate : standard_rates) {
    // The strict comparison keeps the earlier, lower candidate on a tie.
    if (std::abs(static_cast<double>(candidate) - rate) < std::abs(static_cast<double>(best) - rate)) {
      best = candidate;
    }
  }
  return best;
}

IntervalStats interval_stats(std::span<const TimePoint> report_times) {
  IntervalStats stats;
  stats.reports = report_times.size();
  std::vector<std::chrono::nanoseconds> intervals;
  intervals.reserve(report_times.empty() ? 0 : report_times.size() - 1);
  for (std::size_t i = 1; i < report_times.size(); ++i) {
    const std::chrono::nanoseconds interval = interval_between(report_times[i - 1], report_times[i]);
    if (interval < std::chrono::nanoseconds::zero()) {
      ++stats.negative_intervals;
      continue;
    }
    intervals.push_back(interval);
    // Checking against max - span before adding keeps the sum from overflowing.
    stats.span = interval > std::chrono::nanoseconds::max() - stats.span ? std::chrono::nanoseconds::max()
                                                                         : stats.span + interval;
  }
  if (intervals.empty()) return stats;
  // All-zero intervals leave the span at zero, so the rate and nearest rate stay 0.
  if (stats.span > std::chrono::nanoseconds::zero()) {
    // Whole numbers divided once: 199 intervals over 199 ms give exactly 1000, not 1000.0000000000001.
    stats.rate_hz = static_cast<double>(intervals.size()) * 1e9 / static_cast<double>(stats.span.count());
    stats.nearest_rate = nearest_standard_rate(stats.rate_hz);
  }
  std::sort(intervals.begin(), intervals.end());
  stats.intervals = IntervalPercentiles{at_rank(intervals, 10), at_rank(intervals, 500),
                                        at_rank(intervals, 990), at_rank(intervals, 999), intervals.back()};
  return stats;
}

}  // namespace kestrav
