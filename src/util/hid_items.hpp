// The short items of a HID report descriptor, walked with bounds checks (HID 1.11, 6.2.2.2): prefix bits
// 0-1 give the data size (0, 1, 2 or 4 bytes, little-endian), bits 2-3 the type, bits 4-7 the tag. Long
// items (prefix 0xFE, HID 1.11, 6.2.2.3) are skipped; an item cut off by the end of the data ends the walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrav {

struct HidItem {
  unsigned type = 0;  // hid_item_main, hid_item_global or hid_item_local
  unsigned tag = 0;
  std::size_t size = 0;  // data bytes
  std::uint32_t data = 0;
};

inline constexpr unsigned hid_item_main = 0;
inline constexpr unsigned hid_item_global = 1;
inline constexpr unsigned hid_item_local = 2;

// Calls visit(const HidItem&) for each short item in order; the walk stops when visit returns false.
template <class Visit>
void for_each_hid_item(std::span<const std::uint8_t> descriptor, Visit&& visit) {
  constexpr std::uint8_t long_item = 0xFE;
  constexpr std::array<std::size_t, 4> data_sizes{0, 1, 2, 4};
  std::size_t p = 0;
  while (p < descriptor.size()) {
    const std::uint8_t prefix = descriptor[p];
    if (prefix == long_item) {
      if (p + 1 >= descriptor.size()) return;
      p += 3 + std::size_t{descriptor[p + 1]};
      continue;
    }
    HidItem item;
    item.size = data_sizes[prefix & 3u];
    if (descriptor.size() - p - 1 < item.size) return;
    for (std::size_t i = 0; i < item.size; ++i) item.data |= std::uint32_t{descriptor[p + 1 + i]} << (8 * i);
    item.type = (prefix >> 2) & 3u;
    item.tag = prefix >> 4;
    if (!visit(static_cast<const HidItem&>(item))) return;
    p += 1 + item.size;
  }
}

struct TopLevelUsage {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  friend bool operator==(const TopLevelUsage&, const TopLevelUsage&) = default;
};

// Usage page and usage of the first top-level collection of a HID report descriptor, or nothing when the
// descriptor opens no collection before it ends (or is cut in the middle of an item).
std::optional<TopLevelUsage> first_top_level_usage(std::span<const std::uint8_t> descriptor);

// Every top-level collection of a descriptor, in order, as far as it could be read; `complete` when every
// item was whole, no long item was met (skipped items could hide anything) and every collection closed.
struct TopLevelCollections {
  std::vector<TopLevelUsage> usages;
  bool complete = false;
};
TopLevelCollections top_level_collections(std::span<const std::uint8_t> descriptor);

}  // namespace kestrav
