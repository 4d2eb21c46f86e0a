// The replay tool's core, apart from its command line so tests drive it with streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace kestrav::cli {

// One replay, a line at a time (run_replay's loop; the fuzz target's entry).
class ReplaySession {
 public:
  ReplaySession(std::ostream& out, std::ostream& err);
  ~ReplaySession();
  ReplaySession(const ReplaySession&) = delete;
  ReplaySession& operator=(const ReplaySession&) = delete;

  // Applies the file's line `number` (without its line feed; blank and '#' lines are skipped). False after
  // writing "replay: line N: <what is wrong>" to `err`.
  bool line(std::string_view text, std::uint64_t number);
  // Applies every line of `in` to its end (lines numbered from 1); false after writing the error of the
  // first bad line or a line longer than session::max_line_bytes, as line() does, or "replay: cannot read
  // INPUT_NAME: <reason>". A last line cut off is left out with a warning.
  bool read(std::istream& in, std::string_view input_name = "the input");
  // Writes "replay: line N: <what>" to `err`; false.
  bool fail(std::uint64_t number, std::string_view what);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::ostream& m_out;
  std::ostream& m_err;
};

// Applies the session read from `in` to a fresh capture store; writes one snapshot line to `out` per reading.
// Returns 0, or 2 after writing "replay: line N: <what is wrong>" to `err` at the first bad line or a line
// longer than session::max_line_bytes (session/line_reader.hpp), or "replay: cannot read INPUT_NAME:
// <reason>". A "lost" line, or a last line cut off as it was written (left out), writes one warning line
// to `err` and the replay goes on.
int run_replay(std::istream& in, std::ostream& out, std::ostream& err,
               std::string_view input_name = "the input");

}  // namespace kestrav::cli
