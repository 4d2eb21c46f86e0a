#include "device_ids.hpp"

#include <array>
#include <string>

#include "util/hex.hpp"

namespace kestrav {
namespace {

// The value of the first run of hex digits right after an occurrence of `pattern` that has 1 to 4 digits
// (its value) or exactly 6 or 8 digits (the value of its last four); other runs are passed over.
std::optional<std::uint16_t> find_hex_after(std::string_view text, std::string_view pattern) {
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
    std::size_t start = at + pattern.size();
    std::size_t end = start;
    // The text is lower-cased already, so upper-case letters end a run like any other character.
    while (end < text.size() && hex_digit_value(text[end]) >= 0 && !(text[end] >= 'A' && text[end] <= 'F'))
      ++end;
    std::size_t digits = end - start;
    if (digits == 6 || digits == 8) {
      start = end - 4;
      digits = 4;
    }
    if (digits < 1 || digits > 4) continue;
    unsigned value = 0;
    for (std::size_t i = start; i < end; ++i)
      value = value * 16 + static_cast<unsigned>(hex_digit_value(text[i]));
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> first_found(std::string_view text,
                                         std::initializer_list<std::string_view> patterns) {
  for (std::string_view pattern : patterns) {
    if (auto value = find_hex_after(text, pattern)) return value;
  }
  return std::nullopt;
}

}  // namespace

PathIds parse_ids_from_path(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return {first_found(lower, {"vid_", "vid&", "dev_vid&"}), first_found(lower, {"pid_", "pid&", "dev_pid&"})};
}

PathIds parse_linux_hid_id(std::string_view hid_id) {
  // bus:vendor:product, each in hex; the IDs are 8 digits wide of which the low 16 bits count.
  PathIds ids;
  const std::size_t first = hid_id.find(':');
  if (first == std::string_view::npos) return ids;
  const std::size_t second = hid_id.find(':', first + 1);
  if (second == std::string_view::npos) return ids;
  auto parse = [](std::string_view field) -> std::optional<std::uint16_t> {
    const std::optional<std::uint32_t> value = parse_hex_u32(field);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
  };
  ids.vendor_id = parse(hid_id.substr(first + 1, second - first - 1));
  ids.product_id = parse(hid_id.substr(second + 1));
  return ids;
}

}  // namespace kestrav
