#include "device_ids.hpp"

#include <array>
#include <string>

#include "util/hex.hpp"
#include "util/hid_items.hpp"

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

TopLevelCollections top_level_collections(std::span<const std::uint8_t> descriptor) {
  constexpr unsigned tag_usage_page = 0x0, tag_usage = 0x0, tag_collection = 0xA, tag_end_collection = 0xC;

  TopLevelCollections out;
  std::uint16_t usage_page = 0;
  // The first Usage since the last main item, with its page in the high half (local: forgotten after
  // each main item).
  bool have_usage = false;
  std::uint32_t usage = 0;
  std::size_t depth = 0;
  std::size_t consumed = 0;  // bytes of the items seen: short of the whole when an item was cut or skipped
  bool balanced = true;
  for_each_hid_item(descriptor, [&](const HidItem& item) {
    consumed += 1 + item.size;
    if (item.type == hid_item_global && item.tag == tag_usage_page) {
      usage_page = static_cast<std::uint16_t>(item.data);
    } else if (item.type == hid_item_local && item.tag == tag_usage) {
      // A 4-byte usage carries its own page in the high half (HID 1.11, 6.2.2.8).
      if (!have_usage) {
        usage = item.size == 4 ? item.data : (std::uint32_t{usage_page} << 16) | (item.data & 0xFFFFu);
      }
      have_usage = true;
    } else if (item.type == hid_item_main) {
      if (item.tag == tag_collection) {
        if (depth == 0) {
          const std::uint32_t full = have_usage ? usage : std::uint32_t{usage_page} << 16;
          out.usages.push_back(
              {static_cast<std::uint16_t>(full >> 16), static_cast<std::uint16_t>(full & 0xFFFFu)});
        }
        ++depth;
      } else if (item.tag == tag_end_collection) {
        if (depth == 0) return balanced = false;
        --depth;
      }
      have_usage = false;
    }
    return true;
  });
  out.complete = balanced && depth == 0 && consumed == descriptor.size();
  return out;
}

std::optional<TopLevelUsage> first_top_level_usage(std::span<const std::uint8_t> descriptor) {
  const TopLevelCollections collections = top_level_collections(descriptor);
  if (collections.usages.empty()) return std::nullopt;
  return collections.usages.front();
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
