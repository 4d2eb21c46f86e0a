// render_plot as a whole: what it refuses, what it says on the plot, and what every document holds (and
// never holds: a script, an outside reference, a byte outside ASCII).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot/plot.hpp"

namespace kestrav::plot {
namespace {

std::vector<PlotReport> steady(std::size_t count, std::int64_t interval_us = 1000, std::int32_t dx = 16) {
  std::vector<PlotReport> reports;
  for (std::size_t i = 0; i < count; ++i) {
    reports.push_back({static_cast<std::int64_t>(i) * interval_us, dx, 0, true});
  }
  return reports;
}

PlotOptions typed(PlotType type) {
  PlotOptions options;
  options.type = type;
  return options;
}

// The y coordinates of the first path stroked in `colour` ("M x,y" and "L x,y" pairs).
std::vector<double> path_ys(const std::string& svg, const std::string& colour) {
  const std::size_t stroke = svg.find("stroke=\"" + colour + "\"");
  const std::size_t start = svg.rfind("d=\"", stroke) + 3;
  const std::string d = svg.substr(start, svg.find('"', start) - start);
  std::vector<double> ys;
  for (std::size_t comma = d.find(','); comma != std::string::npos; comma = d.find(',', comma + 1)) {
    ys.push_back(std::strtod(d.c_str() + comma + 1, nullptr));
  }
  return ys;
}

constexpr const char* series_colour = "#42f58d";

TEST(RenderPlot, RefusesWithOneLine) {
  const std::vector<PlotReport> reports = steady(10);
  struct Case {
    std::string name;
    PlotOptions options;
    std::vector<PlotReport> reports;
    std::optional<double> session_cpi;
    std::string error;
  };
  const auto with = [](PlotType type, auto change) {
    PlotOptions options = typed(type);
    change(options);
    return options;
  };
  const std::vector<Case> cases = {
      {"too narrow",
       with(PlotType::interval, [](PlotOptions& o) { o.width = 119; }),
       reports,
       {},
       "plot size 119 x 540 is out of bounds: width and height from 120 to 8192 px"},
      {"too tall",
       with(PlotType::interval, [](PlotOptions& o) { o.height = 8193; }),
       reports,
       {},
       "plot size 960 x 8193 is out of bounds: width and height from 120 to 8192 px"},
      {"from after to",
       with(PlotType::interval, [](PlotOptions& o) { o.from_ms = 5.0, o.to_ms = 4.5; }),
       reports,
       {},
       "the range starts after it ends: from 5 ms to 4.5 ms"},
      {"an end that is no number",
       with(PlotType::interval, [](PlotOptions& o) { o.to_ms = std::nan(""); }),
       reports,
       {},
       "the range's ends must be numbers of ms"},
      {"a value range upside down",
       with(PlotType::xcount,
            [](PlotOptions& o) {
              o.y_range = std::pair{127.0, -127.0};
            }),
       reports,
       {},
       "the value range must be two numbers, the lower first"},
      {"a negative average",
       with(PlotType::interval, [](PlotOptions& o) { o.average_ms = -1.0; }),
       reports,
       {},
       "the average's window must be a number of ms, 0 or more"},
      {"a CPI of 0",
       with(PlotType::xvelocity, [](PlotOptions& o) { o.cpi = 0.0; }),
       reports,
       {},
       "the CPI must be a number above 0"},
      {"a velocity without a CPI",
       typed(PlotType::yvelocity),
       reports,
       {},
       "a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known"},
      {"a session DPI of 0 is none", typed(PlotType::xyvelocity), reports, 0.0,
       "a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known"},
      {"no reports", typed(PlotType::xy), {}, {}, "no reports to plot"},
      {"a range between reports",
       with(PlotType::interval, [](PlotOptions& o) { o.from_ms = 2.2, o.to_ms = 2.8; }),
       reports,
       {},
       "no reports in the range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotInput input;
    input.reports = c.reports;
    input.session_cpi = c.session_cpi;
    const Result<std::string> svg = render_plot(input, c.options);
    ASSERT_FALSE(svg.ok());
    EXPECT_EQ(svg.error(), c.error);
  }
}

TEST(RenderPlot, SaysOnThePlotWhatTheReaderMustKnow) {
  std::vector<PlotReport> uncounted = steady(4);
  uncounted[1].has_counts = uncounted[2].has_counts = false;
  std::vector<PlotReport> back = steady(5);
  back[3].at_us = 1500;
  struct Case {
    std::string name;
    PlotOptions options;
    std::vector<PlotReport> reports;
    std::uint64_t lost;
    std::optional<double> session_cpi;
    std::string said;  // escaped as in the document
  };
  PlotOptions clipped = typed(PlotType::interval);
  clipped.y_range = std::pair{0.0, 2.0};
  PlotOptions given = typed(PlotType::xvelocity);
  given.cpi = 400;
  PlotOptions averaged_path = typed(PlotType::xy);
  averaged_path.average_ms = 8;
  std::vector<PlotReport> stalled = steady(6);
  stalled[5].at_us = 9000;
  const std::vector<Case> cases = {
      {"reports lost before the run",
       typed(PlotType::interval),
       steady(4),
       3,
       {},
       "3 earlier reports fell out of the history"},
      {"counts not from the device",
       typed(PlotType::xcount),
       uncounted,
       0,
       {},
       "2 of 4 reports carry no counts from the device (positions only): no value drawn"},
      {"on the path too",
       typed(PlotType::xy),
       uncounted,
       0,
       {},
       "2 of 4 reports carry no counts from the device (positions only): left out of the path"},
      {"a time that went back",
       typed(PlotType::interval),
       back,
       0,
       {},
       "1 report dated before the one before: drawn at that one&#39;s time"},
      {"values outside a fixed range",
       clipped,
       stalled,
       0,
       {},
       "1 value outside the fixed range 0 to 2: past the plot&#39;s edge"},
      {"the session's DPI", typed(PlotType::xyvelocity), steady(4), 0, 1600.0,
       "Speed along the path, m/s at 1600 CPI (the session&#39;s DPI)"},
      {"a given CPI over the session's", given, steady(4), 0, 1600.0, "X velocity, m/s at 400 CPI (given)"},
      {"no average on a path", averaged_path, steady(4), 0, {}, "no average on a path"},
      {"a single report: nothing to draw",
       typed(PlotType::interval),
       steady(1),
       0,
       {},
       "no value to draw in the range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotInput input;
    input.reports = c.reports;
    input.lost_reports = c.lost;
    input.session_cpi = c.session_cpi;
    const Result<std::string> svg = render_plot(input, c.options);
    ASSERT_TRUE(svg.ok()) << svg.error();
    EXPECT_NE(svg.value().find(c.said), std::string::npos) << svg.value();
  }
  // Counts are not needed for the intervals: no note about them.
  PlotInput input;
  input.reports = uncounted;
  EXPECT_EQ(render_plot(input, typed(PlotType::interval)).value().find("no counts"), std::string::npos);
}

TEST(RenderPlot, EveryTypeAndStyleIsAPlainDeterministicDocument) {
  std::vector<PlotReport> reports = steady(3000, 1000, 5);
  for (std::size_t i = 0; i < reports.size(); ++i) reports[i].dy = static_cast<std::int32_t>(i % 7) - 3;
  const std::vector<PlotMark> marks = {{100'000, MarkKind::press, 0, 0},
                                       {200'000, MarkKind::release, 0, 0},
                                       {300'000, MarkKind::wheel, 0, -1}};
  PlotInput input;
  input.reports = reports;
  input.marks = marks;
  input.session_cpi = 800;
  for (const std::string_view type_name : {"interval", "frequency", "xcount", "ycount", "xycount",
                                           "xvelocity", "yvelocity", "xyvelocity", "xy"}) {
    for (const std::string_view style_name : {"lines", "stems", "dots"}) {
      SCOPED_TRACE(std::string(type_name) + " " + std::string(style_name));
      PlotOptions options;
      options.type = *parse_plot_type(type_name);
      options.style = *parse_plot_style(style_name);
      options.average_ms = 8;
      options.width = 500;
      options.height = 300;
      const Result<std::string> svg = render_plot(input, options);
      ASSERT_TRUE(svg.ok()) << svg.error();
      const std::string& text = svg.value();
      EXPECT_TRUE(text.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" width="500" height="300" )"));
      EXPECT_TRUE(text.ends_with("</svg>\n"));
      EXPECT_EQ(text.find("<script"), std::string::npos);
      EXPECT_EQ(text.find("href"), std::string::npos);
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.find("inf"), std::string::npos);
      // The only reference is the document's own clip path.
      std::string rest = text;
      for (std::size_t at; (at = rest.find("url(#plot-area)")) != std::string::npos;) rest.erase(at, 15);
      EXPECT_EQ(rest.find("url("), std::string::npos);
      EXPECT_TRUE(
          std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); }));
      EXPECT_EQ(render_plot(input, options).value(), text);
      EXPECT_EQ(plot_type_name(options.type), type_name);
      EXPECT_EQ(plot_style_name(options.style), style_name);
    }
  }
}

TEST(RenderPlot, OneStallAmong40000ReportsReachesTheTop) {
  std::vector<PlotReport> reports = steady(40'000);
  for (std::size_t i = 20'001; i < reports.size(); ++i) reports[i].at_us += 7000;  // one interval of 8 ms
  PlotInput input;
  input.reports = reports;
  const std::string svg = render_plot(input, typed(PlotType::interval)).value();
  const std::vector<double> ys = path_ys(svg, series_colour);
  ASSERT_FALSE(ys.empty());
  // The axis runs from 0 to 8 ms over the plot area, 32 px from the top to 500 px.
  EXPECT_EQ(*std::min_element(ys.begin(), ys.end()), 32.0);
  EXPECT_EQ(*std::max_element(ys.begin(), ys.end()), 441.5);  // 1 ms
  EXPECT_LT(svg.size(), 64u * 1024u);  // about two points a px column, not a point a report
}

TEST(RenderPlot, VelocityIsCountsPerIntervalInMetresPerSecond) {
  // 16 counts a ms at 1600 CPI: 0.01 in a ms, 0.254 m/s, half way up a range of 0 to 0.508.
  PlotInput input;
  const std::vector<PlotReport> reports = steady(50);
  input.reports = reports;
  PlotOptions options = typed(PlotType::xvelocity);
  options.cpi = 1600;
  options.y_range = std::pair{0.0, 0.508};
  const std::vector<double> ys = path_ys(render_plot(input, options).value(), series_colour);
  ASSERT_EQ(ys.size(), 49u);  // the first report has no interval
  for (const double y : ys) EXPECT_EQ(y, 266.0);
}

}  // namespace
}  // namespace kestrav::plot
