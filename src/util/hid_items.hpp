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

// The item whose prefix is at `p` (p < descriptor.size()) read as a short item, or nothing when its data is
// cut off by the end of the descriptor.
inline std::optional<HidItem> short_hid_item_at(std::span<const std::uint8_t> descriptor, std::size_t p) {
  constexpr std::array<std::size_t, 4> data_sizes{0, 1, 2, 4};
  const std::uint8_t prefix = descriptor[p];
  HidItem item;
  item.size = data_sizes[prefix & 3u];
  if (descriptor.size() - p - 1 < item.size) return std::nullopt;
  for (std::size_t i = 0; i < item.size; ++i) item.data |= std::uint32_t{descriptor[p + 1 + i]} << (8 * i);
  item.type = (prefix >> 2) & 3u;
  item.tag = prefix >> 4;
  return item;
}

// Calls visit(const HidItem&) for each short item in order; the walk stops when visit returns false.
template <class Visit>
void for_each_hid_item(std::span<const std::uint8_t> descriptor, Visit&& visit) {
  constexpr std::uint8_t long_item = 0xFE;
  std::size_t p = 0;
  while (p < descriptor.size()) {
    if (descriptor[p] == long_item) {
      if (p + 1 >= descriptor.size()) return;
      p += 3 + std::size_t{descriptor[p + 1]};
      continue;
    }
    const std::optional<HidItem> item = short_hid_item_at(descriptor, p);
    if (!item || !visit(*item)) return;
    p += 1 + item->size;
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

// The descriptor as the kernel's HID parser reads it (drivers/hid/hid-core.c: hid_open_report with
// hid_parser_main, _global and _local), for decisions about what an interface carries.

// Usages hid_add_usage stored for one main item, as a run of consecutive 32-bit usages (page in the high
// half), pages completed the kernel's way: a Usage, Usage Minimum or Usage Maximum of up to 2 bytes takes the
// page in force when it is read, and at the main item hid_concatenate_last_usage_page gives the last Usage
// Page to the short usages before it, walking back until one already has that page; 4-byte usages keep
// their own page. A 4-byte run may cross a page boundary.
struct HidUsageRun {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const HidUsageRun&, const HidUsageRun&) = default;
};

enum class HidReportKind : std::uint8_t { input, output, feature };

// One Input, Output or Feature main item.
struct HidMainField {
  HidReportKind kind = HidReportKind::input;
  std::uint8_t report_id = 0;  // the Report ID in force, 0 before any
  std::uint64_t bits = 0;      // Report Size x Report Count
  // Usage of the innermost Application collection around the item (hid_lookup_collection), 0 outside any.
  std::uint32_t application = 0;
  std::vector<HidUsageRun> usages;  // empty: a padding item, of which the kernel makes no field
};

struct HidApplication {
  std::uint32_t usage = 0;  // the collection's first usage, page completed
  bool nested = false;      // opened inside another collection
};

struct HidLayout {
  std::vector<HidApplication> applications;  // every Application collection, in order
  std::vector<HidMainField> fields;          // every Input, Output and Feature item, in order
};

// Nothing when the kernel would refuse the descriptor (an item cut short, a long item, an unknown global
// tag, Report Size over 256, Report Count over 12288, Report ID 0 or over 255, Push beyond 4 levels, Pop
// or End Collection with nothing to undo, a collection left open, more than 12288 usages before one main
// item, an empty descriptor), and when it holds what this reading does not model, which the kernel reads
// in ways a decision should not lean on: Delimiter items, and a Usage Maximum below its Minimum or past the
// kernel's usage limit (which the kernel silently clips).
std::optional<HidLayout> read_hid_layout(std::span<const std::uint8_t> descriptor);

}  // namespace kestrav
