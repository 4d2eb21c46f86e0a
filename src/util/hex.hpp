// Hex digits in and out: IDs in device paths and udev properties, bytes typed on a tool's command line,
// report bytes and IDs in log lines. Digits out are lower-case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace kestrav {

// 0 to 15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for any other character.
int hex_digit_value(char c) noexcept;

// The value of 1 to 8 hex digits (either case) and nothing else; nothing for an empty text, any other
// character or more than 8 digits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view digits) noexcept;

// Bytes written as hex digit pairs; blanks, ':' and '-' may stand between bytes (not inside one). Errors
// name the character (its 1-based position) or an odd digit count.
Result<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text);

// `value` in lower-case hex, padded with zeros to at least `min_digits` digits ("00f0" for 0xF0, 4).
std::string hex_text(std::uint32_t value, int min_digits);

// Appends the two lower-case digits of `byte`.
void append_hex_byte(std::string& out, std::uint8_t byte);

}  // namespace kestrav
