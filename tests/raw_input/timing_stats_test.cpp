// Timing figures over report times: the 1 % low, gaps, rate-mode switches and the verdict, on timelines
// whose answers are known.
#include "raw_input/timing_stats.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "timeline.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;
using test::at_us;

// Reports `count` intervals of `interval_us` after `times`' last one (or from 0).
void extend(std::vector<TimePoint>& times, std::size_t count, std::int64_t interval_us) {
  if (times.empty()) times.push_back(at_us(0));
  for (std::size_t i = 0; i < count; ++i)
    times.push_back(times.back() + std::chrono::microseconds(interval_us));
}

std::vector<TimePoint> run(std::initializer_list<std::pair<std::size_t, std::int64_t>> parts) {
  std::vector<TimePoint> times;
  for (const auto& [count, interval_us] : parts) extend(times, count, interval_us);
  return times;
}

TEST(TimingFigures, LowsGapsAndModeSwitchesOfKnownRuns) {
  struct Case {
    const char* name;
    std::vector<TimePoint> times;
    double one_percent_low_hz;
    std::uint64_t gaps;
    std::vector<ModeSwitch> switches;
  };
  const Case cases[] = {
      {"steady 1000 Hz: the low is the rate, no gap, no switch", run({{1000, 1000}}), 1000, 0, {}},
      // 990 intervals of 1 ms and 10 of 2 ms: p99 (rank 990 of 1000) is still 1 ms; 11 slow ones move it.
      {"ten slow intervals in a thousand do not move the 1 % low",
       run({{990, 1000}, {10, 2000}}),
       1000,
       0,
       {}},
      {"eleven do", run({{989, 1000}, {11, 2000}}), 500, 0, {}},
      // A stall of 5 ms in a 1 ms stream is a gap; 4 ms (exactly 4 × the median) is not.
      {"a 5 ms stall is a gap, a 4 ms one is not",
       run({{300, 1000}, {1, 5000}, {300, 1000}, {1, 4000}, {300, 1000}}),
       1000,
       1,
       {}},
      // 1000 Hz, then 125 Hz: the switch is dated at the end of the first 8 ms interval.
      // Against the whole run's median of 1 ms, every 8 ms interval is also a gap.
      {"a switch from 1000 to 125 Hz", run({{500, 1000}, {500, 8000}}), 125, 500, {{508ms, 1000, 125}}},
      {"and back",
       run({{300, 1000}, {300, 8000}, {300, 1000}}),
       125,
       300,
       {{308ms, 1000, 125}, {2701ms, 125, 1000}}},
      // 63 intervals at another rate do not last long enough to be a mode.
      {"a burst shorter than the window is no switch",
       run({{300, 1000}, {63, 8000}, {300, 1000}}),
       125,
       63,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimingFigures figures = timing_figures(c.times, TimeSource::device, 0);
    EXPECT_DOUBLE_EQ(figures.one_percent_low_hz, c.one_percent_low_hz);
    EXPECT_EQ(figures.gaps, c.gaps);
    EXPECT_EQ(figures.mode_switches, c.switches);
  }
}

TEST(TimingFigures, TheVerdictNamesTheFirstReasonNotToTrustThem) {
  struct Case {
    const char* name;
    std::size_t intervals;
    TimeSource source;
    std::uint64_t dropped;
    std::string_view verdict;
  };
  const Case cases[] = {
      {"device time, enough intervals", 200, TimeSource::device, 0, "ok"},
      {"199 intervals are too few", 199, TimeSource::device, 0, "too_few_intervals"},
      {"no report at all", 0, TimeSource::device, 0, "too_few_intervals"},
      {"delivery time", 5000, TimeSource::delivery, 0, "delivery_time"},
      {"too few comes before delivery time", 10, TimeSource::delivery, 0, "too_few_intervals"},
      {"a drop comes first of all", 10, TimeSource::delivery, 1, "fell_behind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TimePoint> times;
    if (c.intervals > 0) extend(times, c.intervals, 1000);
    EXPECT_EQ(verdict_code(timing_figures(times, c.source, c.dropped).verdict), c.verdict);
  }
}

TEST(TimingFigures, HistogramBinsOnALogScale) {
  // 10 bins a decade from 10 µs: 125 µs in bin 10 (100 to 125.9 µs), 1 ms in bin 20, 8 ms in bin 29,
  // 5 µs below the scale in the first bin, 1 s above it in the last.
  const std::vector<TimePoint> times = run({{3, 125}, {2, 1000}, {1, 8000}, {1, 5}, {1, 1'000'000}});
  IntervalHistogram expected{};
  expected[10] = 3;
  expected[20] = 2;
  expected[29] = 1;
  expected[0] = 1;
  expected[39] = 1;
  EXPECT_EQ(timing_figures(times, TimeSource::device, 0).histogram, expected);
}

// Found by trying hostile files: with a median over a quarter of the longest nanosecond count, four
// medians wrapped to a negative limit and every interval counted as a gap.
TEST(TimingFigures, GapsOfIntervalsNearTheLongestCount) {
  using std::chrono::nanoseconds;
  const auto at_ns = [](std::int64_t ns) { return TimePoint{} + nanoseconds(ns); };
  struct Case {
    const char* name;
    std::vector<TimePoint> times;
    std::uint64_t gaps;
  };
  const Case cases[] = {
      {"four medians do not fit: no interval can be over them",
       {at_ns(0), at_ns(3'000'000'000'000'000'000), at_ns(6'000'000'000'000'000'000),
        at_ns(9'000'000'000'000'000'000)},
       0},
      {"four medians fit: the long one is a gap",
       {at_ns(0), at_ns(1'000'000'000'000'000'000), at_ns(2'000'000'000'000'000'000),
        at_ns(7'000'000'000'000'000'000)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timing_figures(c.times, TimeSource::device, 0).gaps, c.gaps);
  }
}

}  // namespace
}  // namespace kestrav
