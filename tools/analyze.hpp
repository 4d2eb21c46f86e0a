// kestrav-cli analyze: the timing figures (timing_stats.hpp) of a recorded session, over the whole recording
// and, when asked, over consecutive windows of it. Apart from its command line so tests drive it with
// streams.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace kestrav::cli {

class Progress;

struct AnalyzeOptions {
  // Windows of this many µs from the first report; none when absent.
  std::optional<std::uint64_t> window_us;
  bool json = false;
};

// Reads the session from `in` and writes the figures to `out`: with `json`, one line of the analyze form
// of append_timing_json for the whole recording, then one line per window, each the same object with
// "from_us" (µs from the first report to the window's start) as its first key, and "to_us" after it on
// the one line of a run of windows without a report or a drop; without, a readable report. Returns 0, or 2
// after writing "analyze: line N: <what is wrong>" or "analyze: cannot read INPUT_NAME: <reason>" to `err`
// (and nothing to `out`). A last line cut off is left out with a warning on `err`.
int run_analyze(std::istream& in, std::ostream& out, std::ostream& err, const AnalyzeOptions& options,
                Progress* progress = nullptr, std::string_view input_name = "the input");

}  // namespace kestrav::cli
