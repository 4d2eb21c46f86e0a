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

}  // namespace kestrav::cli::mousetester
