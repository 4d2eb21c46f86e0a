// The evdev reader against the real libevdev, on a mouse node mocked by umockdev (in-process testbed under
// the preload library): frames as the device layer hands them over, with the kernel's stamps untouched, and
// the wheel codes learnt from the device.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "raw_input/linux_evdev_devices.hpp"

namespace kestrav::evdev {
namespace {

constexpr const char* node = "/dev/input/event5";

// The testbed with the mouse of fixtures/046D_C07D_mouse.umockdev, its ioctls answered from `ioctl_file`.
// NOTE: umockdev answers ioctls on the GLib main context that was the thread default when they were loaded,
// while the test thread is blocked in the ioctl: that context runs on a thread of its own.
class MockMouse {
 public:
  explicit MockMouse(const std::string& ioctl_file) : m_testbed(umockdev_testbed_new()) {
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] {
      g_main_context_push_thread_default(m_context);
      g_main_loop_run(m_loop);
      g_main_context_pop_thread_default(m_context);
    });
    GError* error = nullptr;
    const std::string fixtures = KESTRAV_EVDEV_FIXTURES;
    if (!umockdev_testbed_add_from_file(m_testbed, (fixtures + "/046D_C07D_mouse.umockdev").c_str(),
                                        &error)) {
      ADD_FAILURE() << "add_from_file: " << error->message;
      g_error_free(error);
      return;
    }
    struct Load {
      UMockdevTestbed* testbed;
      std::string path;
      std::promise<std::string> failure;
    } load{m_testbed, fixtures + "/" + ioctl_file, {}};
    g_main_context_invoke(
        m_context,
        [](gpointer p) -> gboolean {
          auto* l = static_cast<Load*>(p);
          GError* e = nullptr;
          const bool ok = umockdev_testbed_load_ioctl(l->testbed, node, l->path.c_str(), &e);
          l->failure.set_value(ok ? "" : e->message);
          if (e != nullptr) g_error_free(e);
          return G_SOURCE_REMOVE;
        },
        &load);
    const std::string failure = load.failure.get_future().get();
    if (!failure.empty()) ADD_FAILURE() << "load_ioctl: " << failure;
  }
  ~MockMouse() {
    g_main_loop_quit(m_loop);
    g_main_context_wakeup(m_context);
    m_thread.join();
    g_object_unref(m_testbed);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
  }
  MockMouse(const MockMouse&) = delete;
  MockMouse& operator=(const MockMouse&) = delete;

  // Sends events as the kernel would, stamped `sec`.`usec`; a few frames at a time stay far below the
  // node's 4095-byte buffer.
  void send(const std::vector<input_event>& events) const {
    const int fd = umockdev_testbed_get_dev_fd(m_testbed, node);
    const auto* bytes = reinterpret_cast<const char*>(events.data());
    const std::size_t size = events.size() * sizeof(input_event);
    ASSERT_EQ(::write(fd, bytes, size), static_cast<ssize_t>(size));
  }

 private:
  UMockdevTestbed* m_testbed;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  std::thread m_thread;
};

input_event ev(std::int64_t sec, std::int64_t usec, std::uint16_t type, std::uint16_t code,
               std::int32_t value) {
  input_event e{};
  e.input_event_sec = sec;
  e.input_event_usec = usec;
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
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
  const MockMouse mouse("046D_C07D_mouse.ioctl");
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
    const MockMouse mouse(c.ioctl_file);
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
