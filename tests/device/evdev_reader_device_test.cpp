// The evdev reader against the real libevdev, on a mouse node mocked by umockdev (in-process testbed under
// the preload library): frames as the device layer hands them over, with the kernel's stamps untouched, and
// the wheel codes learnt from the device.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "raw_input/linux_evdev_devices.hpp"
#include "tests/device/mock_evdev.hpp"

namespace kestrav::evdev {
namespace {

using test::make_event;
using Mouse = test::MockEvdevMouse;
constexpr const char* node = test::mock_mouse_node;

input_event ev(std::int64_t sec, std::int64_t usec, std::uint16_t type, std::uint16_t code,
               std::int32_t value) {
  return make_event(sec, usec, type, code, value);
}

// Reads until `count` frames came or two seconds passed.
std::vector<Frame> read_frames(EvdevReader& reader, std::size_t count) {
  std::vector<Frame> frames;
  for (int turn = 0; turn < 200 && frames.size() < count; ++turn) {
    pollfd waiting{reader.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 10) <= 0) continue;
    const Status read = reader.read_available([&frames](const Frame& frame) { frames.push_back(frame); });
    EXPECT_TRUE(read.ok()) << read.error();
  }
  return frames;
}

TimePoint stamp(std::int64_t sec, std::int64_t usec) {
  return TimePoint{} + std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

TEST(EvdevReaderDevice, FramesCarryTheKernelsStampsAndCodes) {
  const Mouse mouse("046D_C07D_mouse.ioctl");
  Result<EvdevReader> reader = EvdevReader::open(node);
  ASSERT_TRUE(reader.ok()) << reader.error();
  // umockdev does not know EVIOCSCLOCKID: the fallback.
  EXPECT_EQ(reader.value().clock(), ClockKind::realtime);
  mouse.send({ev(1000, 125, EV_REL, REL_X, 3), ev(1000, 125, EV_REL, REL_Y, -2),
              ev(1000, 125, EV_SYN, SYN_REPORT, 0), ev(1000, 250, EV_KEY, BTN_SIDE, 1),
              ev(1000, 250, EV_REL, REL_WHEEL, -1), ev(1000, 250, EV_SYN, SYN_REPORT, 0)});
  const std::vector<Frame> frames = read_frames(reader.value(), 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].time, stamp(1000, 125));
  EXPECT_EQ(frames[0].dx, 3);
  EXPECT_EQ(frames[0].dy, -2);
  EXPECT_EQ(frames[1].time, stamp(1000, 250));
  ASSERT_EQ(frames[1].button_change_count, 1u);
  EXPECT_EQ(frames[1].button_changes[0], (ButtonChange{MouseButton::x1, ButtonAction::press}));
  EXPECT_EQ(frames[1].wheel, -120);
  EXPECT_EQ(reader.value().drops(), 0u);
}

TEST(EvdevReaderDevice, WheelCodesComeFromTheDevice) {
  struct Case {
    const char* name;
    const char* ioctl_file;
    std::int32_t first_wheel;  // a quarter notch up and half a notch left, high-resolution codes only
    std::int32_t first_horizontal_wheel;
    std::int32_t second_wheel;  // the rest of the notch: REL_WHEEL 1 with REL_WHEEL_HI_RES 90, as a kernel
                                // 5.0+ sends them together
  };
  const Case cases[] = {
      // libevdev drops codes the device does not have; the notch counts once, from REL_WHEEL.
      {"low-resolution device", "046D_C07D_mouse.ioctl", 0, 0, 120},
      {"high-resolution device: only the high-resolution codes count", "046D_C07D_mouse_hi_res_wheels.ioctl",
       30, -60, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mouse mouse(c.ioctl_file);
    Result<EvdevReader> reader = EvdevReader::open(node);
    ASSERT_TRUE(reader.ok()) << reader.error();
    mouse.send({ev(1000, 1, EV_REL, REL_WHEEL_HI_RES, 30), ev(1000, 1, EV_REL, REL_HWHEEL_HI_RES, -60),
                ev(1000, 1, EV_SYN, SYN_REPORT, 0), ev(1000, 2, EV_REL, REL_WHEEL, 1),
                ev(1000, 2, EV_REL, REL_WHEEL_HI_RES, 90), ev(1000, 2, EV_SYN, SYN_REPORT, 0)});
    const std::vector<Frame> frames = read_frames(reader.value(), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].wheel, c.first_wheel);
    EXPECT_EQ(frames[0].horizontal_wheel, c.first_horizontal_wheel);
    EXPECT_EQ(frames[1].wheel, c.second_wheel);
  }
}

}  // namespace
}  // namespace kestrav::evdev
