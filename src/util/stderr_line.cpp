/*
 * Writes text to stderr with one fwrite and a flush. A missing line feed is added by copying the
 * line first, so that text and feed go out together.
 */
#include "util/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace kestrav {

void write_stderr(std::string_view text) noexcept {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void write_stderr_line(std::string_view line) noexcept {
  if (line.ends_with('\n')) return write_stderr(line);
  try {
    std::string text;
    text.reserve(line.size() + 1);
    text += line;
    text += '\n';
    write_stderr(text);
  } catch (...) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    write_stderr("\n");
  }
}

}  // namespace kestrav
