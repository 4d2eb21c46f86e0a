#include "tests/device/mock_evdev.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrav::test {

MockEvdevMouse::MockEvdevMouse(std::string ioctl_file, bool added)
    : m_ioctl_file(std::move(ioctl_file)),
      m_testbed(umockdev_testbed_new()),
      m_handler(std::make_unique<testing::GlibLoopThread>()) {
  if (added) add();
}

MockEvdevMouse::~MockEvdevMouse() {
  m_handler.reset();  // no handler runs once the testbed goes
  g_object_unref(m_testbed);
}

void MockEvdevMouse::add() {
  GError* error = nullptr;
  const std::string fixtures = KESTRAV_EVDEV_FIXTURES;
  if (!umockdev_testbed_add_from_file(m_testbed, (fixtures + "/046D_C07D_mouse.umockdev").c_str(), &error)) {
    ADD_FAILURE() << "add_from_file: " << error->message;
    g_error_free(error);
    return;
  }
  // The ioctls are answered on the context that loads them: the handler thread's.
  struct Load {
    UMockdevTestbed* testbed;
    std::string path;
    std::string failure;
  } load{m_testbed, fixtures + "/" + m_ioctl_file, {}};
  m_handler->run(
      [](void* p) {
        auto* l = static_cast<Load*>(p);
        GError* e = nullptr;
        if (!umockdev_testbed_load_ioctl(l->testbed, mock_mouse_node, l->path.c_str(), &e)) {
          l->failure = e->message;
          g_error_free(e);
        }
      },
      &load);
  if (!load.failure.empty()) ADD_FAILURE() << "load_ioctl: " << load.failure;
}

void MockEvdevMouse::remove() {
  const char* node_path = "/sys/devices/virtual/kestrav-test/input/input7/event5";
  umockdev_testbed_uevent(m_testbed, node_path, "remove");
  umockdev_testbed_remove_device(m_testbed, node_path);
  umockdev_testbed_remove_device(m_testbed, "/sys/devices/virtual/kestrav-test/input/input7");
}

void MockEvdevMouse::send(const std::vector<input_event>& events) const {
  const int fd = umockdev_testbed_get_dev_fd(m_testbed, mock_mouse_node);
  const auto* bytes = reinterpret_cast<const char*>(events.data());
  const std::size_t size = events.size() * sizeof(input_event);
  ASSERT_EQ(::write(fd, bytes, size), static_cast<ssize_t>(size));
}

input_event make_event(std::int64_t sec, std::int64_t usec, std::uint16_t type, std::uint16_t code,
                       std::int32_t value) {
  input_event e{};
  e.input_event_sec = sec;
  e.input_event_usec = usec;
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

std::vector<input_event> motion_frame(std::int64_t sec, std::int64_t usec, std::int32_t dx, std::int32_t dy) {
  std::vector<input_event> frame;
  if (dx != 0) frame.push_back(make_event(sec, usec, EV_REL, REL_X, dx));
  if (dy != 0) frame.push_back(make_event(sec, usec, EV_REL, REL_Y, dy));
  frame.push_back(make_event(sec, usec, EV_SYN, SYN_REPORT, 0));
  return frame;
}

}  // namespace kestrav::test
