#include "util/hid_items.hpp"

namespace kestrav {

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

}  // namespace kestrav
