// Standard error for log and error lines: each written whole in one write and flushed at once, so that the
// lines of other threads (the DPI monitor, the capture thread's notices, the shell's callbacks) never
// interleave with it.
#pragma once

#include <string_view>

namespace kestrav {

// Writes `line` and a line feed, unless it already ends with one. Never throws: callers include callbacks
// that must not (the shell's); a line too large to copy in memory goes out in two writes.
void write_stderr_line(std::string_view line) noexcept;

// Writes `text` as it is, in one write, and flushes: for a terminal status rewritten in place, which ends
// without a line feed.
void write_stderr(std::string_view text) noexcept;

}  // namespace kestrav
