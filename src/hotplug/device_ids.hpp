// Identifiers read from text that the platform hands over: a device path, a HID_ID property.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrav {

struct PathIds {
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
  friend bool operator==(const PathIds&, const PathIds&) = default;
};

// Vendor and product ID from a Windows-style interface path ("...hid#vid_046d&pid_c52b&mi_02..." or the
// "_dev_vid&02045e_pid&0b13_" form of Bluetooth LE paths); case-insensitive.
PathIds parse_ids_from_path(std::string_view path);

// Vendor and product ID from the HID_ID property of a Linux HID device ("0003:0000046D:0000C52B").
PathIds parse_linux_hid_id(std::string_view hid_id);

}  // namespace kestrav
