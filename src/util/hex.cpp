#include "util/hex.hpp"

namespace kestrav {
namespace {

constexpr char digits[] = "0123456789abcdef";

bool is_byte_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == '-';
}

}  // namespace

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> parse_hex_u32(std::string_view text) noexcept {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

Result<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int pending = -1;  // high digit of a byte begun
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_byte_separator(c)) {
      if (pending >= 0) return Error{"separator inside a byte at character " + std::to_string(i + 1)};
      continue;
    }
    const int digit = hex_digit_value(c);
    if (digit < 0) {
      const auto byte = static_cast<std::uint8_t>(c);
      std::string shown;
      if (byte >= 0x20 && byte < 0x7F) {
        shown = std::string(1, c);
      } else {
        shown = "\\x";
        append_hex_byte(shown, byte);
      }
      return Error{"not a hex digit: '" + shown + "' at character " + std::to_string(i + 1)};
    }
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) return Error{"odd number of hex digits"};
  return bytes;
}

std::string hex_text(std::uint32_t value, int min_digits) {
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xFu]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < min_digits)
    text.insert(0, static_cast<std::size_t>(min_digits) - text.size(), '0');
  return text;
}

void append_hex_byte(std::string& out, std::uint8_t byte) {
  out += digits[byte >> 4];
  out += digits[byte & 0x0Fu];
}

}  // namespace kestrav
