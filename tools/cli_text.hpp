// Outside text in the tools' own output (a device's path or name in a listing or a table row): what a device
// or a file says must not write control sequences to the terminal. Error texts quote outside input through
// echo_input always; a listing shows a clean value as it is, so a path reads as it is typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace kestrav::cli {

// `text` as it is when it is valid UTF-8 of at most `max_chars` bytes with no control character (C0, DEL,
// C1) and no double quote; else echo_input's quoted, escaped and cut form, which is also a JSON string.
inline std::string shown_text(std::string_view text, std::size_t max_chars = 256) {
  bool plain = text.size() <= max_chars && text.find('"') == std::string_view::npos;
  for (std::size_t i = 0; plain && i < text.size(); ++i) plain = control_char_length(text, i) == 0;
  if (plain && printable_utf8(text) == text) return std::string(text);
  return echo_input(text, max_chars);
}

}  // namespace kestrav::cli
