/*
 * Decodes padded standard base64 four characters at a time; a table built at compile time maps
 * each alphabet character to its 6-bit value and marks every other byte as invalid.
 */
#include "lib/base64.hpp"

#include <array>

namespace kestrav {
namespace {

constexpr std::uint8_t not_base64 = 0xff;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(not_base64);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> values = make_values();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // An empty text passes every check and yields an empty vector, not nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only one or two trailing '=' count as padding; a '=' anywhere else fails the table lookup.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::uint8_t value = 0;
      if (last && k >= 4 - padding) {
        if (c != '=') return std::nullopt;
      } else {
        value = values[static_cast<unsigned char>(c)];
        if (value == not_base64) return std::nullopt;
      }
      group = (group << 6) | value;
    }
    const std::size_t bytes = last ? 3 - padding : 3;
    // The 24-bit group yields its bytes high first: k = 0 takes bits 23 to 16.
    for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
    // Padding bits that are not zero: not what an encoder writes, so not taken as the same bytes.
    if (last && padding > 0 && (group & ((1u << (8 * padding)) - 1)) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace kestrav
