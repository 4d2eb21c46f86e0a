// Lines of text input for the session files (replay, analyze, export) and import's logs, read one at a time
// with a cap: a hostile or broken file (one 100 MB line, /dev/zero with none) must neither exhaust memory nor
// be read whole before it is refused.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace kestrav::session {

// A line longer than this is refused without being read whole.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;

enum class LineRead {
  line,      // `text` holds a line (without its line feed; the last one may lack it)
  end,       // no more input
  too_long,  // the line is longer than `max`; what was read of it is dropped
  error,     // the stream failed
};

// Reads the next line of `in` into `text`.
inline LineRead read_line(std::istream& in, std::string& text, std::size_t max = max_line_bytes) {
  text.clear();
  using Traits = std::char_traits<char>;
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) return in.bad() ? LineRead::error : LineRead::end;
  bool any = false;
  for (;;) {
    const Traits::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit);
      return any ? LineRead::line : LineRead::end;
    }
    any = true;
    if (Traits::to_char_type(c) == '\n') return LineRead::line;
    if (text.size() == max) return LineRead::too_long;
    text.push_back(Traits::to_char_type(c));
  }
}

}  // namespace kestrav::session
