/*
 * Checks the text append_cpi_json writes for the figures cpi_figures derives: every key in a fixed
 * order, null wherever a figure or an optional field is absent, and numbers cut to a few decimals.
 * The rounded helper is also tested on its own.
 */
#include "diagnosis/cpi_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrav::cpi {
namespace {

TEST(CpiJson, KeysInTheirOrderNullsWhereAFigureIsMissing) {
  struct Case {
    const char* name;
    std::vector<Trial> trials;
    std::optional<std::uint16_t> dpi;
    std::string expected;
  };
  Trial x;
  x.axis = Axis::x;
  x.counts = 1578;
  x.off_axis_counts = 12;
  x.duration_ms = 412.3456;
  x.speed_mm_s = 207.6148;
  x.cpi = 468.23456;
  x.reported_dpi = 400;
  // The y trial lacks a speed and a step, so those two fields come out null while its other
  // numbers match x's.
  Trial y = x;
  y.axis = Axis::y;
  y.speed_mm_s.reset();
  y.reported_dpi.reset();
  // The duration keeps three decimals, speed and CPI one, and percentages two: 468.23456 against a
  // step of 400 is 17.0586 % off, written 17.06.
  const Case cases[] = {
      {"nothing measured",
       {},
       std::nullopt,
       R"({"distance_mm":85.6,"trials":[],"cpi":{"x":null,"y":null,"mean":null},"reported_dpi":null,)"
       R"("deviation_percent":null,"xy_asymmetry_percent":null,"slow_fast_percent":null,"verdict":"too_few_trials"})"},
      {"one trial on each axis",
       {x, y},
       400,
       R"({"distance_mm":85.6,"trials":[{"axis":"x","counts":1578,"off_axis_counts":12,"duration_ms":412.346,)"
       R"("speed_mm_s":207.6,"cpi":468.2,"reported_dpi":400},{"axis":"y","counts":1578,"off_axis_counts":12,)"
       R"("duration_ms":412.346,"speed_mm_s":null,"cpi":468.2,"reported_dpi":null}],"cpi":{"x":{"trials":1,)"
       R"("mean":468.2,"min":468.2,"max":468.2,"spread_percent":0},"y":{"trials":1,"mean":468.2,"min":468.2,)"
       R"("max":468.2,"spread_percent":0},"mean":468.2},"reported_dpi":400,"deviation_percent":17.06,)"
       R"("xy_asymmetry_percent":0,"slow_fast_percent":null,"verdict":"too_few_trials"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_cpi_json(out, 85.6, cpi_figures(c.trials, c.dpi));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(CpiJson, Rounding) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  // 1587.25 goes up and -0.805 goes to -0.81, both away from zero; 0.0004 at three decimals is 0.
  const Case cases[] = {{1587.25, 1, 1587.3}, {-0.805, 2, -0.81}, {0.0004, 3, 0.0}, {12.0, 2, 12.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(rounded(c.value, c.decimals), c.expected);
  }
}

}  // namespace
}  // namespace kestrav::cpi
