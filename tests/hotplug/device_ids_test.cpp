// Identifiers from device paths and HID_ID properties.
#include "hotplug/device_ids.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrav {
namespace {

using Id = std::optional<std::uint16_t>;

TEST(ParseIdsFromPath, Cases) {
  struct Case {
    const char* name;
    const char* path;
    Id vendor;
    Id product;
  };
  const std::vector<Case> cases = {
      {"usb interface",
       R"(\\?\hid#vid_046d&pid_c52b&mi_02&col01#8&2a1d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})",
       0x046D, 0xC52B},
      {"upper case", R"(\\?\HID#VID_046D&PID_C52B&MI_02)", 0x046D, 0xC52B},
      {"bluetooth le, 6-digit run", R"(\\?\hid#{00001812-0000}_dev_vid&02045e_pid&0b13_rev&0509#9&1)", 0x045E,
       0x0B13},
      {"8-digit run keeps its last four", "vid_0001046d&pid_0000c52b", 0x046D, 0xC52B},
      {"short runs", "vid_1&pid_ab", 0x0001, 0x00AB},
      {"five digits passed over for a later run", "vid_12345#x&vid_0a0b&pid_1", 0x0A0B, 0x0001},
      {"seven digits give nothing", "vid_1234567&pid_", std::nullopt, std::nullopt},
      {"nine digits give nothing", "vid_123456789", std::nullopt, std::nullopt},
      {"empty run", "vid_&pid_zz", std::nullopt, std::nullopt},
      {"no ids", "/dev/hidraw3", std::nullopt, std::nullopt},
      {"pattern at the very end", "vid_", std::nullopt, std::nullopt},
      {"vid_ wins over vid&", "vid&0001_vid_0002", 0x0002, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathIds ids = parse_ids_from_path(c.path);
    EXPECT_EQ(ids.vendor_id, c.vendor);
    EXPECT_EQ(ids.product_id, c.product);
  }
}

TEST(ParseLinuxHidId, Cases) {
  EXPECT_EQ(parse_linux_hid_id("0003:0000046D:0000C52B"), (PathIds{0x046D, 0xC52B}));
  EXPECT_EQ(parse_linux_hid_id("0005:0000045E:00000B13"), (PathIds{0x045E, 0x0B13}));
  EXPECT_EQ(parse_linux_hid_id("0003:0001046D:zz"), (PathIds{std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_linux_hid_id("garbage"), (PathIds{}));
}

}  // namespace
}  // namespace kestrav
