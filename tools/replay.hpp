// The replay tool's core, apart from its command line so tests drive it with streams.
#pragma once

#include <iosfwd>

namespace kestrav::cli {

// Applies the session read from `in` to a fresh capture store; writes one snapshot line to `out` per reading.
// Returns 0, or 2 after writing "replay: line N: <what is wrong>" to `err` at the first bad line. A "lost"
// line writes one warning line to `err` and the replay goes on.
int run_replay(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kestrav::cli
