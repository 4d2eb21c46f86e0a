// What the hotplug watcher tells the DPI monitor: one HID interface arrived or was removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrav {

enum class DeviceEventKind { Arrived, Removed };

struct DeviceEvent {
  DeviceEventKind kind = DeviceEventKind::Arrived;
  std::string path;  // the interface path as the HID layer enumerates it (Linux: the hidraw devnode)
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
  std::optional<std::uint16_t> usage_page;
  std::optional<std::uint16_t> usage;
  friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

// "arrived" or "removed", as log lines write the kind.
const char* device_event_kind_text(DeviceEventKind kind);

}  // namespace kestrav
