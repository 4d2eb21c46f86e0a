// What a recording's device lines come from, against the real libudev and libevdev with the mocked mouse:
// the capture tells of each node it opens, and the mouse is then described as devices lists it (this mock
// has no USB device above it, so its link is null, with the reason).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_input/linux_evdev_capture.hpp"
#include "tests/device/mock_evdev.hpp"
#include "usb_link/capture_devices.hpp"

namespace kestrav {
namespace {

TEST(DeviceLinesDevice, TheCaptureTellsOfEachNodeItOpensAndTheMouseIsDescribed) {
  test::MockEvdevMouse mouse("046D_C07D_mouse.ioctl");
  std::vector<std::string> opened_paths;
  Result<std::unique_ptr<evdev::EvdevCapture>> opened = evdev::EvdevCapture::open(
      evdev::PositionSource::other_source, {}, [&](const std::string& path) { opened_paths.push_back(path); });
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened_paths, std::vector<std::string>{test::mock_mouse_node});

  const std::optional<usb_link::MouseReport> described = usb_link::describe_mouse(test::mock_mouse_node);
  ASSERT_TRUE(described);
  EXPECT_EQ(described->name, "Kestrav test mouse");
  EXPECT_EQ(described->vendor_id, 0x046D);
  EXPECT_EQ(described->product_id, 0xC07D);
  EXPECT_FALSE(described->link);
  EXPECT_NE(described->link_reason.find("no USB device above the node"), std::string::npos) << described->link_reason;
  EXPECT_FALSE(usb_link::describe_mouse("/dev/input/event99"));
}

}  // namespace
}  // namespace kestrav
