// kestrav-cli plot: a recorded session (or a MouseTester log) as one SVG plot (src/plot/plot.hpp). Apart
// from its command line so tests drive it with streams.
#pragma once

#include <iosfwd>
#include <string_view>

#include "plot/plot.hpp"

namespace kestrav::cli {

class Progress;

// Reads the session from `in` and writes the SVG of `options` to `out`. A MouseTester log (its third line
// the column names) is read as its import would be, so a log and its import give the same bytes. The
// session's CPI is the last DPI the readings reported. Returns 0, or 2 after writing "plot: line N: <what
// is wrong>", "plot: cannot read INPUT_NAME: <reason>" or "plot: <why it cannot be drawn>" to `err` (and
// nothing to `out`).
int run_plot(std::istream& in, std::ostream& out, std::ostream& err, const plot::PlotOptions& options,
             Progress* progress = nullptr, std::string_view input_name = "the input");

}  // namespace kestrav::cli
