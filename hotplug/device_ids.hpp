// Identifiers read from text that the platform hands over: a device path, a report descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrav {

struct PathIds {
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
  friend bool operator==(const PathIds&, const PathIds&) = default;
};

// Vendor and product ID from a Windows-style interface path ("...hid#vid_046d&pid_c52b&mi_02..." or the
// "_dev_vid&02045e_pid&0b13_" form of Bluetooth LE paths); case-insensitive.
PathIds parse_ids_from_path(std::string_view path);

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

// Vendor and product ID from the HID_ID property of a Linux HID device ("0003:0000046D:0000C52B").
PathIds parse_linux_hid_id(std::string_view hid_id);

}  // namespace kestrav
