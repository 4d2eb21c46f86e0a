// The renderer's arithmetic: decimation to px columns, ticks, ranges and the moving average.
#include "plot/plot_series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrav::plot {
namespace {

std::vector<Sample> one_per_ms(const std::vector<double>& values) {
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < values.size(); ++i) samples.push_back({static_cast<double>(i), values[i]});
  return samples;
}

struct Drawn {
  double x, value;
  bool move;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

std::vector<Drawn> drawn(const std::vector<DrawPoint>& points) {
  std::vector<Drawn> out;
  for (const DrawPoint& p : points) out.push_back({p.x, p.value, p.move});
  return out;
}

TEST(Decimate, EachColumnKeepsItsMinimumAndMaximumInTheOrderTheyCame) {
  const double nan = no_value;
  struct Case {
    std::string name;
    std::vector<double> values;  // one per ms
    double px_per_ms;
    int columns;
    std::vector<Drawn> expected;
  };
  const std::vector<Case> cases = {
      {"no more samples than columns: each as it is",
       {1, 2, 3},
       2.0,
       3,
       {{0, 1, true}, {2, 2, false}, {4, 3, false}}},
      {"four samples a column: the smallest and the largest, never their mean",
       {1, 1, 8, 1, 1, 1, 1, 1},
       0.25,
       2,
       {{0.5, 1, true}, {0.5, 8, false}, {1.5, 1, false}}},
      {"the maximum before the minimum stays first",
       {5, 9, 2, 4},
       0.25,
       1,
       {{0.5, 9, true}, {0.5, 2, false}}},
      {"a negative spike is kept as well as a positive one",
       {0, -127, 0, 0, 0, 0, 127, 0},
       0.25,
       2,
       {{0.5, 0, true}, {0.5, -127, false}, {1.5, 0, false}, {1.5, 127, false}}},
      {"a sample without a value breaks the line",
       {1, 1, nan, 2, 2, 2},
       0.34,
       2,
       {{0.5, 1, true}, {1.5, 2, true}}},
      {"samples past the last column fall into it", {3, 3, 3, 7}, 0.5, 1, {{0.5, 3, true}, {0.5, 7, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn(decimate(one_per_ms(c.values), 0.0, c.px_per_ms, c.columns)), c.expected);
  }
}

TEST(Decimate, OneStallAmong40000IntervalsStaysAtItsHeight) {
  std::vector<double> values(40'000, 1.0);
  values[23'456] = 8.0;
  const std::vector<DrawPoint> points = decimate(one_per_ms(values), 40.0, 900.0 / 40'000.0, 900);
  double highest = 0.0;
  for (const DrawPoint& p : points) highest = std::max(highest, p.value);
  EXPECT_EQ(highest, 8.0);
  EXPECT_LE(points.size(), 2u * 900u);
}

TEST(Decimate, AGapStartsANewLine) {
  std::vector<Sample> samples = one_per_ms({1, 1, 1});
  samples[2] = {500.0, 499.0, true};  // after a pause of half a second
  const std::vector<DrawPoint> points = decimate(samples, 0.0, 1.0, 1000);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_FALSE(points[1].move);
  EXPECT_TRUE(points[2].move);
}

TEST(NiceAxis, StepsOf1_2Or5AndBoundsOnWholeSteps) {
  struct Case {
    std::string name;
    double lo, hi;
    int target;
    bool expand;
    Axis expected;
  };
  const std::vector<Case> cases = {
      {"intervals of a 1 kHz session with a stall", 0, 8, 8, true, {0, 8, 1, 0}},
      {"a tenth of a ms", 0, 0.95, 10, true, {0, 1, 0.1, 1}},
      {"counts on both sides", -127, 127, 8, true, {-150, 150, 50, 0}},
      {"a fixed range keeps its bounds", -3, 7.5, 6, false, {-3, 7.5, 2, 0}},
      // A range this narrow gets ticks, not labels of three hundred digits.
      {"a range of 1e-300", 0, 1e-300, 4, false, {0, 1e-300, 1e-290, 12}},
      {"no span at all", 5, 5, 4, true, {5, 6, 0.5, 1}},
      {"a long time axis", 0, 60'000, 9, false, {0, 60'000, 10'000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Axis axis = nice_axis(c.lo, c.hi, c.target, c.expand);
    EXPECT_DOUBLE_EQ(axis.lo, c.expected.lo);
    EXPECT_DOUBLE_EQ(axis.hi, c.expected.hi);
    EXPECT_NEAR(axis.step, c.expected.step, c.expected.step * 1e-12);
    EXPECT_EQ(axis.decimals, c.expected.decimals);
  }
  const std::vector<double> ticks = axis_ticks({-0.3, 0.3, 0.1, 1});
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(ticks[3], 0.0);  // not -0 nor 1e-17: the label reads "0"
  EXPECT_FALSE(std::signbit(ticks[3]));
}

TEST(SelectRange, FromAndToCountFromTheRunsFirstReportAndTheAxisNeverGoesBack) {
  const std::vector<PlotReport> reports = {{1000, 1, 0, true}, {2000, 1, 0, true}, {3000, 1, 0, true},
                                           {2500, 1, 0, true}, {4000, 1, 0, true}, {9000, 1, 0, true}};
  struct Case {
    std::string name;
    double from_ms, to_ms;
    std::size_t first, count;
    std::int64_t origin_us;
    std::uint64_t went_back;
  };
  const double all = 1e18;
  const std::vector<Case> cases = {
      {"everything", -all, all, 0, 6, 1000, 1},
      {"from 1 ms: the second report on", 1.0, all, 1, 5, 2000, 1},
      // The report dated 2500 is drawn at 3000 (2 ms), inside [2, 2]; so is the one at 3000.
      {"a single ms", 2.0, 2.0, 2, 2, 3000, 1},
      {"after the report that went back", 2.5, 8.0, 4, 2, 4000, 0},
      {"between two reports: none", 3.5, 7.5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlotRange range = select_range(reports, c.from_ms, c.to_ms);
    EXPECT_EQ(range.count, c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.origin_us, c.origin_us);
    EXPECT_EQ(range.went_back, c.went_back);
  }
}

TEST(TypeSeries, ValuesPerTypeAndWhatHasNone) {
  // 1600 CPI: 16 counts in 1 ms are 0.01 in in 1 ms, 0.254 m/s.
  const std::vector<PlotReport> reports = {
      {0, 16, 0, true}, {1000, 16, -12, true}, {2000, 0, 0, false}, {2000, 16, 0, true}, {4000, 3, 4, true}};
  const PlotRange range = select_range(reports, -1e18, 1e18);
  const double m_per_count = 0.0254 / 1600;
  const double nan = no_value;
  struct Case {
    PlotType type;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {PlotType::interval, {nan, 1, 1, 0, 2}},
      {PlotType::frequency, {nan, 1000, 1000, nan, 500}},
      {PlotType::xcount, {16, 16, nan, 16, 3}},
      {PlotType::ycount, {0, -12, nan, 0, 4}},
      {PlotType::xvelocity, {nan, 0.254, nan, nan, 3 * 0.0254 / 1600 / 0.002}},
      {PlotType::xyvelocity, {nan, 20 * 0.0254 / 1600 / 0.001, nan, nan, 5 * 0.0254 / 1600 / 0.002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(plot_type_name(c.type)));
    const TypeSeries series = type_series(c.type, reports, range, m_per_count);
    EXPECT_EQ(series.without_counts, 1u);
    ASSERT_EQ(series.series[0].size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(series.series[0][i].value)) << series.series[0][i].value;
      } else {
        EXPECT_NEAR(series.series[0][i].value, c.expected[i], 1e-9);
      }
    }
  }
}

TEST(MovingAverage, TheMeanOfTheLastWindowSkippingSamplesWithoutAValue) {
  const std::vector<Sample> samples = {{0, 2}, {1, 4}, {2, no_value}, {3, 6}, {10, 1}};
  const std::vector<Sample> average = moving_average(samples, 3.0);
  ASSERT_EQ(average.size(), 5u);
  EXPECT_DOUBLE_EQ(average[0].value, 2.0);
  EXPECT_DOUBLE_EQ(average[1].value, 3.0);
  EXPECT_TRUE(std::isnan(average[2].value));
  EXPECT_DOUBLE_EQ(average[3].value, 5.0);  // 4 and 6: the sample at 0 is 3 ms old, out
  EXPECT_DOUBLE_EQ(average[4].value, 1.0);
}

TEST(MovingAverage, ARateAveragesAsCountsOverTime) {
  // Two reports of 10 counts: one after 1 ms, one 1 µs later (delivered together). Per report 0.1 and 100
  // counts a ms; over the window, 20 counts in 1.001 ms, about 20 a ms, not their mean of 50.
  const std::vector<PlotReport> reports = {{0, 0, 0, true}, {1000, 10, 0, true}, {1001, 10, 0, true}};
  const PlotRange range = select_range(reports, -1e18, 1e18);
  const double m_per_count = 1.0;  // velocity in counts per second
  const std::vector<Sample> velocity =
      type_series(PlotType::xvelocity, reports, range, m_per_count).series[0];
  const std::vector<Sample> average = moving_average(velocity, 8.0);
  ASSERT_EQ(average.size(), 3u);
  EXPECT_NEAR(average[2].value, 20.0 / 1.001 * 1000.0, 1e-6);
  // Intervals and counts weigh one each.
  const std::vector<Sample> intervals = type_series(PlotType::interval, reports, range, 0).series[0];
  EXPECT_NEAR(moving_average(intervals, 8.0)[2].value, (1.0 + 0.001) / 2.0, 1e-12);
}

}  // namespace
}  // namespace kestrav::plot
