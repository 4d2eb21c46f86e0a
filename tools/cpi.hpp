// kestrav-cli cpi: the CPI a recorded session's strokes over a known distance measure, against the DPI step
// the mouse reported (cpi_measure.hpp). Apart from its command line so tests drive it with streams.
#pragma once

#include <iosfwd>
#include <string_view>

namespace kestrav::cli {

class Progress;

struct CpiOptions {
  double distance_mm = 0.0;  // positive and finite
  bool json = false;
};

// Reads the session from `in` and writes the figures to `out`: with `json`, one line holding the object of
// cpi_json.hpp; without, a readable report. Returns 0, or 2 after writing "cpi: line N: <what is wrong>"
// or "cpi: cannot read INPUT_NAME: <reason>" to `err` (and nothing to `out`). A last line cut off is left
// out with a warning on `err`.
int run_cpi(std::istream& in, std::ostream& out, std::ostream& err, const CpiOptions& options,
            Progress* progress = nullptr, std::string_view input_name = "the input");

}  // namespace kestrav::cli
