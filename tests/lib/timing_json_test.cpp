// The one JSON form of timing figures: the analyze object and the live window's, keys in their documented
// order, null intervals when there are none.
#include "lib/timing_json.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "../raw_input/timeline.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;
using test::at_us;

TEST(TimingJson, AnalyzeAndLiveForms) {
  std::vector<TimePoint> times;
  for (int i = 0; i <= 300; ++i) times.push_back(at_us(i * 1000));
  for (int i = 1; i <= 100; ++i) times.push_back(at_us(300'000 + i * 8000));
  const TimingFigures figures = timing_figures(times, TimeSource::device, 0);

  std::string analyze;
  append_timing_json(analyze, figures);
  EXPECT_EQ(
      analyze,
      R"({"reports":401,"span_us":1100000,"rate_hz":363.6363636363636,"nearest_rate":250,)"
      R"("interval_us":{"p1":1000,"p50":1000,"p99":8000,"p999":8000,"max":8000},"one_percent_low_hz":125,)"
      R"("gaps":100,"mode_switches":[{"t_us":308000,"from":1000,"to":125}],"verdict":"ok"})");

  std::string live;
  const LiveTimingContext context{5s, TimeSource::delivery, 3};
  append_timing_json(live, timing_figures({}, TimeSource::delivery, 3), &context);
  EXPECT_EQ(
      live,
      R"({"reports":0,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,"one_percent_low_hz":0,)"
      R"("gaps":0,"mode_switches":[],"verdict":"fell_behind","histogram":{"min_us":10,"bins_per_decade":10,)"
      R"("counts":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]},)"
      R"("time_source":"delivery","dropped":3,"window_s":5})");
}

}  // namespace
}  // namespace kestrav
