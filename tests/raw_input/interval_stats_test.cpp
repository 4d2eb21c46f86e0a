#include "raw_input/interval_stats.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "timeline.hpp"

namespace kestrav {
namespace {

using std::chrono::microseconds;
using test::at_us;

std::vector<TimePoint> steady(std::size_t reports, std::int64_t interval_us) {
  std::vector<TimePoint> times;
  for (std::size_t i = 0; i < reports; ++i)
    times.push_back(at_us(static_cast<std::int64_t>(i) * interval_us));
  return times;
}

// Reports whose intervals are 1, 2, ..., n µs, in a scrambled order (the statistics must sort).
std::vector<TimePoint> intervals_one_to(std::int64_t n) {
  std::vector<TimePoint> times{at_us(0)};
  std::int64_t now = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    now += (i * 37) % n + 1;  // 37 is prime to the n used below: every value 1..n once
    times.push_back(at_us(now));
  }
  return times;
}

TEST(IntervalStats, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<TimePoint> times;
    std::uint64_t reports;
    microseconds span;
    double rate_hz;
    std::uint32_t nearest_rate;
    std::optional<IntervalPercentiles> intervals;
  };
  const auto all = [](std::int64_t us) {
    const microseconds d(us);
    return IntervalPercentiles{d, d, d, d, d};
  };
  const auto ranks = [](std::int64_t p1, std::int64_t p50, std::int64_t p99, std::int64_t p999,
                        std::int64_t max) {
    return IntervalPercentiles{microseconds(p1), microseconds(p50), microseconds(p99), microseconds(p999),
                               microseconds(max)};
  };
  const Case cases[] = {
      {"no report", {}, 0, microseconds(0), 0.0, 0, std::nullopt},
      {"one report: no interval, no rate", {at_us(5)}, 1, microseconds(0), 0.0, 0, std::nullopt},
      {"two reports: one interval is every percentile",
       {at_us(5), at_us(1005)},
       2,
       microseconds(1000),
       1000.0,
       1000,
       all(1000)},
      {"1000 Hz exact over one second", steady(1001, 1000), 1001, microseconds(1'000'000), 1000.0, 1000,
       all(1000)},
      {"8000 Hz exact over 200 ms", steady(1601, 125), 1601, microseconds(200'000), 8000.0, 8000, all(125)},
      {"same stamp twice: a zero interval, no rate",
       {at_us(7), at_us(7)},
       2,
       microseconds(0),
       0.0,
       0,
       all(0)},
      // n = 1000: ranks 10, 500, 990, 999 (p/100 * n is whole).
      {"intervals 1..1000 us", intervals_one_to(1000), 1001, microseconds(500'500), 1000.0 / 0.5005, 2000,
       ranks(10, 500, 990, 999, 1000)},
      // n = 150: p/100 * n = 1.5, 75, 148.5, 149.85, so ranks ceil(): 2, 75, 149, 150 (a floor gives 1 and
      // 148).
      {"intervals 1..150 us", intervals_one_to(150), 151, microseconds(11'325), 150.0 / 0.011325, 8000,
       ranks(2, 75, 149, 150, 150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IntervalStats stats = interval_stats(c.times);
    EXPECT_EQ(stats.reports, c.reports);
    EXPECT_EQ(stats.span, c.span);
    EXPECT_DOUBLE_EQ(stats.rate_hz, c.rate_hz);
    EXPECT_EQ(stats.nearest_rate, c.nearest_rate);
    EXPECT_EQ(stats.intervals, c.intervals);
    EXPECT_EQ(stats.negative_intervals, 0u);
  }
}

TEST(IntervalStats, NegativeIntervalsAreDiscardedAndCounted) {
  // A realtime clock set back 500 µs between the second and third report.
  const std::vector<TimePoint> times{at_us(0), at_us(1000), at_us(500), at_us(1500), at_us(2500)};
  const IntervalStats stats = interval_stats(times);
  EXPECT_EQ(stats.reports, 5u);
  EXPECT_EQ(stats.negative_intervals, 1u);
  EXPECT_EQ(stats.span, microseconds(3000));
  EXPECT_DOUBLE_EQ(stats.rate_hz, 1000.0);
  EXPECT_EQ(stats.intervals, (IntervalPercentiles{microseconds(1000), microseconds(1000), microseconds(1000),
                                                  microseconds(1000), microseconds(1000)}));

  const IntervalStats only_back = interval_stats(std::vector<TimePoint>{at_us(100), at_us(50)});
  EXPECT_EQ(only_back.negative_intervals, 1u);
  EXPECT_FALSE(only_back.intervals);
  EXPECT_EQ(only_back.nearest_rate, 0u);
}

// Found by trying hostile files: time points far apart wrapped their difference and the span's sum, so a
// recording showed a span of "-0.000 s" and the clock's extremes an interval that went back.
TEST(IntervalStats, DifferencesAndTheSpanSaturate) {
  using std::chrono::nanoseconds;
  const TimePoint far = at_us(std::numeric_limits<std::int64_t>::max() / 1000);  // a session's largest time
  struct Case {
    const char* name;
    std::vector<TimePoint> times;
    nanoseconds span;
    std::uint64_t negative_intervals;
    std::optional<nanoseconds> longest;
  };
  const Case cases[] = {
      {"the clock's extremes, in order: the longest interval there is",
       {TimePoint::min(), TimePoint::max()},
       nanoseconds::max(),
       0,
       nanoseconds::max()},
      {"the clock's extremes, backwards: a negative interval, not a short one",
       {TimePoint::max(), TimePoint::min()},
       nanoseconds::zero(),
       1,
       std::nullopt},
      {"intervals that sum past the longest count",
       {at_us(0), far, at_us(0), far},
       nanoseconds::max(),
       1,
       far - at_us(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IntervalStats stats = interval_stats(c.times);
    EXPECT_EQ(stats.span, c.span);
    EXPECT_EQ(stats.negative_intervals, c.negative_intervals);
    EXPECT_EQ(stats.intervals ? std::optional(stats.intervals->max) : std::nullopt, c.longest);
    EXPECT_GE(stats.rate_hz, 0.0);
  }
}

}  // namespace
}  // namespace kestrav
