// kestrav-cli plot's documents from small fixed recordings, byte for byte (fixtures/golden/plot_*.svg): the
// renderer promises the same bytes for the same input, and the page, the tools and saved files rely on it.
//
// After a deliberate change to the drawing, look at the new plots (rsvg-convert FILE.svg -o FILE.png) and
// write them as the goldens with
//   KESTRAV_UPDATE_GOLDEN=1 ctest --test-dir build/dev -R PlotGolden
// The recordings come from tests/tools/make_plot_fixtures.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plot.hpp"
#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

plot::PlotOptions options_of(plot::PlotType type, plot::PlotStyle style = plot::PlotStyle::lines) {
  plot::PlotOptions options;
  options.type = type;
  options.style = style;
  return options;
}

TEST(PlotGolden, RecordingsDrawAsBefore) {
  struct Case {
    std::string name;       // the golden's file name
    std::string recording;  // in fixtures/
    plot::PlotOptions options;
  };
  plot::PlotOptions clipped = options_of(plot::PlotType::xcount, plot::PlotStyle::stems);
  clipped.average_ms = 8.0;
  const std::vector<Case> cases = {
      // One 8 ms stall among 1 ms intervals, more reports than px columns: a full-height spike.
      {"plot_1khz_stall.interval.svg", "plot_1khz_stall.jsonl", options_of(plot::PlotType::interval)},
      // Counts held at 127 for 60 ms: a flat top the eye catches at once; the press and release as ticks.
      {"plot_clipped_127.xcount.svg", "plot_clipped_127.jsonl", clipped},
      {"plot_xy_square.xy.svg", "plot_xy_square.jsonl", options_of(plot::PlotType::xy)},
  };
  const bool update = std::getenv("KESTRAV_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run =
        run_tool(read_fixture(c.recording), [&](std::istream& in, std::ostream& out, std::ostream& err) {
          return run_plot(in, out, err, c.options);
        });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string golden = std::string(KESTRAV_TOOLS_FIXTURES "/golden/") + c.name;
    if (update) {
      std::ofstream(golden, std::ios::binary) << run.out;
      continue;
    }
    EXPECT_EQ(run.out, read_file(golden));
  }
}

}  // namespace
}  // namespace kestrav::cli
