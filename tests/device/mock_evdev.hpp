// A mouse node mocked by umockdev's in-process testbed (the test runs under its preload library), for the
// real libevdev and libudev: fixtures/046D_C07D_mouse.umockdev at /dev/input/event5, its ioctls answered from
// a hand-written .ioctl file, events written as the kernel would hand them over.
#pragma once

#include <linux/input.h>
#include <umockdev.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/glib_loop_thread.hpp"

namespace kestrav::test {

inline constexpr const char* mock_mouse_node = "/dev/input/event5";

class MockEvdevMouse {
 public:
  // Adds the mouse at once unless `added` is false (add() later, as a hotplug).
  explicit MockEvdevMouse(std::string ioctl_file, bool added = true);
  ~MockEvdevMouse();
  MockEvdevMouse(const MockEvdevMouse&) = delete;
  MockEvdevMouse& operator=(const MockEvdevMouse&) = delete;

  // The node and its input device appear (an "add" uevent), with the ioctls loaded before anyone hears.
  void add();
  // The node goes away: a "remove" uevent, then the devices leave the testbed.
  void remove();

  // Sends events as the kernel would, with their stamps; a few frames at a time stay far below the node's
  // 4095-byte buffer.
  void send(const std::vector<input_event>& events) const;

 private:
  std::string m_ioctl_file;
  UMockdevTestbed* m_testbed;
  std::unique_ptr<testing::GlibLoopThread> m_handler;
};

input_event make_event(std::int64_t sec, std::int64_t usec, std::uint16_t type, std::uint16_t code,
                       std::int32_t value);

// One frame of relative motion stamped `sec`.`usec`: REL_X, REL_Y (each left out when 0), SYN_REPORT.
std::vector<input_event> motion_frame(std::int64_t sec, std::int64_t usec, std::int32_t dx, std::int32_t dy);

}  // namespace kestrav::test
