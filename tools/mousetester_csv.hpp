// MouseTester's log file, as its MouseLog Save writes it and its Load reads it: line 1 a free description,
// line 2 the CPI, line 3 the column names, then one row per raw input record:
//   lLastX, -lLastY (MouseTester turns y over: positive is away from the user), the record's time in ms as
//   a decimal, and the RAWMOUSE usButtonFlags of the record.
// Older logs have no buttonflags column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "raw_input/capture_state.hpp"
#include "util/text.hpp"

namespace kestrav::cli::mousetester {

inline constexpr std::string_view columns = "xCount,yCount,Time (ms),buttonflags";
inline constexpr std::string_view old_columns = "xCount,yCount,Time (ms)";

// RAWMOUSE usButtonFlags (winuser.h).
inline constexpr std::uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
inline constexpr std::uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
inline constexpr std::uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr std::uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
inline constexpr std::uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
inline constexpr std::uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_4_DOWN = 0x0040;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_4_UP = 0x0080;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_5_DOWN = 0x0100;
inline constexpr std::uint16_t RI_MOUSE_BUTTON_5_UP = 0x0200;
inline constexpr std::uint16_t RI_MOUSE_WHEEL = 0x0400;
inline constexpr std::uint16_t RI_MOUSE_HWHEEL = 0x0800;
inline constexpr std::uint16_t known_flags = 0x0FFF;

// The DOWN flag of `button`; its UP flag is the next bit.
constexpr std::uint16_t down_flag(MouseButton button) noexcept {
  switch (button) {
    case MouseButton::left:
      return RI_MOUSE_LEFT_BUTTON_DOWN;
    case MouseButton::right:
      return RI_MOUSE_RIGHT_BUTTON_DOWN;
    case MouseButton::middle:
      return RI_MOUSE_MIDDLE_BUTTON_DOWN;
    case MouseButton::x1:
      return RI_MOUSE_BUTTON_4_DOWN;
    case MouseButton::x2:
      return RI_MOUSE_BUTTON_5_DOWN;
  }
  return 0;
}
constexpr std::uint16_t up_flag(MouseButton button) noexcept {
  return static_cast<std::uint16_t>(down_flag(button) << 1);
}

inline constexpr MouseButton buttons[] = {MouseButton::left, MouseButton::right, MouseButton::middle,
                                          MouseButton::x1, MouseButton::x2};

// `us` as milliseconds in the shortest exact decimal: 0 → "0", 1500 → "1.5", 999 → "0.999", -20 → "-0.02".
inline std::string format_ms(std::int64_t us) {
  const std::uint64_t magnitude =
      us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
  std::string text = us < 0 ? "-" : "";
  text += std::to_string(magnitude / 1000);
  if (std::uint64_t fraction = magnitude % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);  // three digits, leading zeros kept
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.' + digits;
  }
  return text;
}

// `text` as one line of plain text: each control character (C0, line breaks and tab among them; DEL; C1)
// becomes a space, invalid UTF-8 U+FFFD. A line break in the description would forge the CPI line and rows
// after it; an escape sequence would reach the terminal of whoever prints the log.
inline std::string plain_line(std::string_view text) {
  const std::string valid = printable_utf8(text);
  std::string line;
  line.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const std::size_t control = control_char_length(valid, i);
    if (control == 0) {
      line += valid[i];
    } else {
      line += ' ';
      i += control - 1;
    }
  }
  return line;
}

// The log's description line: plain_line, with an apostrophe before a leading '=', '+', '-' or '@', which
// a spreadsheet opening the log would take as the start of a formula; the apostrophe is a spreadsheet's
// own mark of "text". Import keeps the apostrophe, so a log exported again reads the same.
inline std::string safe_description(std::string_view text) {
  std::string line = plain_line(text);
  if (!line.empty() && std::string_view("=+-@").find(line.front()) != std::string_view::npos) {
    line.insert(0, 1, '\'');
  }
  return line;
}

}  // namespace kestrav::cli::mousetester
