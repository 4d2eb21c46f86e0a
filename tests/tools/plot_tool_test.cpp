// kestrav-cli plot over streams: what it reads (recordings, MouseTester logs, the session's DPI) and every
// refusal as one line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export.hpp"
#include "plot.hpp"
#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

// Runs run_plot over the given text with the options captured by reference, so each call reads a
// fresh stream and hands back status, SVG text and error text together.
ToolRun plot_of(const std::string& input, const plot::PlotOptions& options) {
  return run_tool(input, [&](std::istream& in, std::ostream& out, std::ostream& err) {
    return run_plot(in, out, err, options);
  });
}

// Only the plot type is set; every other field keeps PlotOptions' defaults, so no CPI is given and
// no time range is set.
plot::PlotOptions typed(plot::PlotType type) {
  plot::PlotOptions options;
  options.type = type;
  return options;
}

// The log is plotted two ways: straight from the CSV, and from the recording run_import makes of
// it. For each of the four plot types that need no CPI, the two SVGs must be equal byte for byte,
// so the import keeps everything the plot draws.
TEST(PlotTool, AMouseTesterLogPlotsAsItsImport) {
  const std::string log = read_fixture("mousetester_1600cpi_1000hz.csv");
  const ToolRun imported = run_tool(
      log, [](std::istream& in, std::ostream& out, std::ostream& err) { return run_import(in, out, err); });
  ASSERT_EQ(imported.status, 0) << imported.err;
  for (const plot::PlotType type :
       {plot::PlotType::interval, plot::PlotType::xycount, plot::PlotType::xyvelocity, plot::PlotType::xy}) {
    SCOPED_TRACE(std::string(plot::plot_type_name(type)));
    const ToolRun direct = plot_of(log, typed(type));
    const ToolRun through_import = plot_of(imported.out, typed(type));
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Only the text is compared. The direct run's status is checked above, so a refusal there
    // fails before two empty outputs could match.
    EXPECT_EQ(direct.out, through_import.out);
  }
  // The log's CPI line is the session's DPI: a velocity plot needs no --cpi.
  EXPECT_NE(plot_of(log, typed(plot::PlotType::xvelocity)).out.find("at 1600 CPI (the session&#39;s DPI)"),
            std::string::npos);
}

TEST(PlotTool, TheSessionCpiIsTheLastDpiReported) {
  // Two readings, 1600 then 800; a reading without a DPI after them does not clear it.
  const std::string recording = read_fixture("evdev_1000_to_500hz.jsonl") +
                                "{\"t\":2000000,\"op\":\"reading\",\"dpi\":null,\"dpi_connected\":false}\n";
  // A velocity plot is asked for with no --cpi, so the label must name 800, the later of the two
  // DPIs, and the null DPI on the appended line must leave it in place.
  const ToolRun run = plot_of(recording, typed(plot::PlotType::xvelocity));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("at 800 CPI (the session&#39;s DPI)"), std::string::npos);
  // A cpi given in the options wins over the session's DPI, and the label then says "given"
  // instead.
  plot::PlotOptions given = typed(plot::PlotType::xvelocity);
  given.cpi = 400;
  EXPECT_NE(plot_of(recording, given).out.find("at 400 CPI (given)"), std::string::npos);
}

// Every refusal must exit with status 2, print nothing on standard output and write exactly one
// line, prefixed "plot: ", on standard error. An empty input is refused the same way as a header
// with no reports.
TEST(PlotTool, RefusalsAreOneLineAndStatus2) {
  struct Case {
    std::string name, input;
    plot::PlotOptions options;
    std::string err;
  };
  const std::string header = "{\"t\":0,\"op\":\"header\",\"version\":\"0.2.0\"}\n";
  plot::PlotOptions late = typed(plot::PlotType::interval);
  // 5000 ms starts the range after the square fixture's last report, so the fixture's reports
  // exist but none fall inside the range.
  late.from_ms = 5000.0;
  const std::vector<Case> cases = {
      {"a malformed line", "{\"t\":1,\"op\":\"report\"}\n{\"t\":0,\"op\":\"report\"}\n",
       typed(plot::PlotType::interval), "plot: line 2: t 0 is before the previous line's 1\n"},
      {"no reports", header, typed(plot::PlotType::interval), "plot: no reports to plot\n"},
      {"a range after the last report", read_fixture("plot_xy_square.jsonl"), late,
       "plot: no reports in the range\n"},
      {"a velocity without a CPI", read_fixture("plot_xy_square.jsonl"), typed(plot::PlotType::yvelocity),
       "plot: a velocity plot needs a CPI: give --cpi or record with the mouse's DPI known\n"},
      {"a MouseTester log with a bad row", "d\n1600\nxCount,yCount,Time (ms),buttonflags\n1,2,x,0\n",
       typed(plot::PlotType::interval),
       "plot: line 4: Time (ms) must be a number of milliseconds from 0 on, got \"x\"\n"},
      {"an empty input", "", typed(plot::PlotType::interval), "plot: no reports to plot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = plot_of(c.input, c.options);
    EXPECT_EQ(run.status, 2);
    // Empty output means a refused plot leaves no partial SVG behind.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace kestrav::cli
