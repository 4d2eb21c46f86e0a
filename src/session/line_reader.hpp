// Lines of text input for the session files (replay, analyze, export) and import's logs, read one at a time
// with a cap: a hostile or broken file (one 100 MB line, /dev/zero with none) must neither exhaust memory nor
// be read whole before it is refused, and a file that cannot be read (a directory, EIO) is an error with the
// system's reason, not an exception out of the stream.
#pragma once

#include <cstddef>
#include <ios>
#include <istream>
#include <string>

namespace kestrav::session {

// A line longer than this is refused without being read whole.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;

enum class LineRead {
  line,          // `text` holds a line, without its line feed
  unterminated,  // `text` holds the input's last line, which ends without a line feed (perhaps cut off)
  end,           // no more input
  too_long,      // the line is longer than `max`; what was read of it is dropped
  error,         // the input cannot be read; `text` holds the reason, the system's text ("Is a directory")
};

// Reads the next line of `in` into `text`.
inline LineRead read_line(std::istream& in, std::string& text, std::size_t max = max_line_bytes) {
  text.clear();
  using Traits = std::char_traits<char>;
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) {
    if (!in.bad()) return LineRead::end;
    text = "the stream failed";
    return LineRead::error;
  }
  bool any = false;
  for (;;) {
    Traits::int_type c = Traits::eof();
    try {
      c = buffer->sbumpc();
    } catch (const std::ios_base::failure& failure) {
      // NOTE: libstdc++'s file buffer throws from its underflow when read(2) fails (EISDIR, EIO), with
      // errno as the failure's code, even though the stream's exception mask is empty.
      in.setstate(std::ios::badbit);
      text = failure.code().message();
      return LineRead::error;
    }
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit);
      return any ? LineRead::unterminated : LineRead::end;
    }
    any = true;
    if (Traits::to_char_type(c) == '\n') return LineRead::line;
    if (text.size() == max) return LineRead::too_long;
    text.push_back(Traits::to_char_type(c));
  }
}

}  // namespace kestrav::session
