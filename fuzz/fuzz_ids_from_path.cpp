// libFuzzer target: vendor and product IDs from device paths, and the Linux HID_ID property.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hotplug/device_ids.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kestrav::parse_ids_from_path(text);
  (void)kestrav::parse_linux_hid_id(text);
  return 0;
}
