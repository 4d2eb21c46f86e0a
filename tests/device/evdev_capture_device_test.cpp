// The capture thread's evdev source against the real libevdev and libudev, on a mouse node mocked by
// umockdev: frames reach the store through the neutral interface and the per-device counts keep the
// kernel's intervals; in sensor space the counts become the trace; a mouse added and removed while running
// is followed; a SYN_DROPPED is counted and the buttons come back to the kernel's state.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "raw_input/linux_evdev_capture.hpp"
#include "tests/device/mock_evdev.hpp"

// The seam for "never grabbed": umockdev answers EVIOCGRAB with success whatever happens, so this binary
// defines ioctl itself (exported: ENABLE_EXPORTS), counts what libevdev asks for and hands every call on to
// the next definition, umockdev's preload library.
namespace {
std::atomic<int> grab_requests{0};
std::atomic<int> evdev_requests{0};
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (_IOC_TYPE(request) == 'E') ++evdev_requests;
  if (request == EVIOCGRAB) ++grab_requests;
  using Ioctl = int (*)(int, unsigned long, ...);
  static const auto next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, argument);
}

namespace kestrav::evdev {
namespace {

using test::make_event;
using test::motion_frame;
using Mouse = test::MockEvdevMouse;

// Lets the source handle what poll() finds, as the capture thread does, until `done` or two seconds.
bool pump(EvdevCapture& capture, CaptureState& store, const std::function<bool()>& done) {
  for (int turn = 0; turn < 200 && !done(); ++turn) {
    std::vector<pollfd> fds;
    capture.append_poll_fds(fds);
    if (::poll(fds.data(), fds.size(), 10) > 0) capture.handle(fds, store, CaptureClock::now());
  }
  return done();
}

std::uint64_t reports_of(const EvdevCapture& capture) {
  const std::vector<DeviceCounts> counts = capture.device_counts();
  return counts.empty() ? 0 : counts.front().reports;
}

std::vector<input_event> join(std::initializer_list<std::vector<input_event>> parts) {
  std::vector<input_event> all;
  for (const std::vector<input_event>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(EvdevCaptureDevice, FramesReachTheStoreWithTheKernelsIntervals) {
  struct Case {
    const char* name;
    PositionSource positions;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;  // screen_x, screen_y of each point
  };
  const Case cases[] = {
      // X reports the positions: evdev adds none.
      {"beside X", PositionSource::other_source, {}},
      // The summed counts: three moves, then the click (no motion: a point with the new state).
      {"sensor space", PositionSource::sensor, {{3, -2}, {6, -4}, {16, -4}, {16, -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mouse mouse("046D_C07D_mouse.ioctl");
    std::vector<std::string> notices;
    Result<std::unique_ptr<EvdevCapture>> opened =
        EvdevCapture::open(c.positions, [&notices](std::string_view line) { notices.emplace_back(line); });
    ASSERT_TRUE(opened) << opened.error();
    EvdevCapture& capture = *opened.value();
    EXPECT_EQ(capture.open_count(), 1u);
    EXPECT_TRUE(notices.empty());
    CaptureState store(CaptureClock::now());

    mouse.send(join(
        {motion_frame(1000, 125, 3, -2),
         motion_frame(1000, 250, 3, -2),
         motion_frame(1000, 375, 10, 0),
         {make_event(1000, 500, EV_KEY, BTN_LEFT, 1), make_event(1000, 500, EV_SYN, SYN_REPORT, 0)},
         {make_event(1000, 1500, EV_REL, REL_WHEEL, -1), make_event(1000, 1500, EV_SYN, SYN_REPORT, 0)}}));
    ASSERT_TRUE(pump(capture, store, [&] { return reports_of(capture) == 5; })) << reports_of(capture);

    const CaptureReading reading = store.take_reading(CaptureClock::now());
    EXPECT_TRUE(reading.active) << "movement reports were counted";
    EXPECT_EQ(reading.metrics.button_counts.left_down, 1u);
    EXPECT_TRUE(reading.metrics.buttons.left);
    EXPECT_EQ(reading.metrics.wheel_down_count, 1u);
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    for (const CapturePoint& point : reading.points) points.emplace_back(point.screen_x, point.screen_y);
    EXPECT_EQ(points, c.points);
    if (!reading.points.empty()) {
      EXPECT_TRUE(reading.points.back().buttons.left);
    }

    const std::vector<DeviceCounts> counts = capture.device_counts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].path, test::mock_mouse_node);
    EXPECT_EQ(counts[0].clock, ClockKind::realtime) << "umockdev refuses EVIOCSCLOCKID";
    // The mock's stamps are far from any clock: the first frame anchors at its reading, the rest keep the
    // kernel's intervals from there.
    EXPECT_EQ(counts[0].last_report - counts[0].first_report, std::chrono::microseconds(1375));
    EXPECT_EQ(counts[0].drops, 0u);
  }
}

TEST(EvdevCaptureDevice, AMouseAddedAndRemovedWhileRunningIsFollowed) {
  Mouse mouse("046D_C07D_mouse.ioctl", /*added=*/false);
  Result<std::unique_ptr<EvdevCapture>> opened = EvdevCapture::open(PositionSource::other_source, {});
  ASSERT_TRUE(opened) << opened.error();
  EvdevCapture& capture = *opened.value();
  CaptureState store(CaptureClock::now());
  EXPECT_EQ(capture.open_count(), 0u);

  mouse.add();
  ASSERT_TRUE(pump(capture, store, [&] { return capture.open_count() == 1; })) << "the add was not followed";
  mouse.send(join({motion_frame(2000, 0, 1, 1), motion_frame(2000, 1000, 1, 1)}));
  ASSERT_TRUE(pump(capture, store, [&] { return reports_of(capture) == 2; }));

  mouse.remove();
  EXPECT_TRUE(pump(capture, store, [&] { return capture.open_count() == 0; }))
      << "the removal was not followed";
}

TEST(EvdevCaptureDevice, NoNodeIsEverGrabbed) {
  const int asked_before = evdev_requests.load();
  {
    const Mouse mouse("046D_C07D_mouse.ioctl");
    Result<std::unique_ptr<EvdevCapture>> opened = EvdevCapture::open(PositionSource::sensor, {});
    ASSERT_TRUE(opened) << opened.error();
    CaptureState store(CaptureClock::now());
    mouse.send(motion_frame(4000, 0, 1, 0));
    ASSERT_TRUE(pump(*opened.value(), store, [&] { return reports_of(*opened.value()) == 1; }));
  }
  EXPECT_GT(evdev_requests.load(), asked_before) << "the seam saw none of libevdev's requests";
  EXPECT_EQ(grab_requests.load(), 0) << "a grabbed mouse reaches only its grabber: the desktop loses it";
}

// Found by design: after a drop libevdev's resync brings the kernel's button state (here: nothing held)
// as a frame of its own, which must change the buttons but count as no report of the device.
TEST(EvdevCaptureDevice, ADropIsCountedAndTheButtonsComeBackToTheKernelsState) {
  const Mouse mouse("046D_C07D_mouse.ioctl");
  Result<std::unique_ptr<EvdevCapture>> opened = EvdevCapture::open(PositionSource::other_source, {});
  ASSERT_TRUE(opened) << opened.error();
  EvdevCapture& capture = *opened.value();
  CaptureState store(CaptureClock::now());

  // With motion, so that the store has a report before the drop and counts the drop in its timing window.
  mouse.send({make_event(3000, 0, EV_KEY, BTN_LEFT, 1), make_event(3000, 0, EV_REL, REL_X, 1),
              make_event(3000, 0, EV_SYN, SYN_REPORT, 0)});
  ASSERT_TRUE(pump(capture, store, [&] { return reports_of(capture) == 1; }));
  EXPECT_TRUE(store.take_reading(CaptureClock::now()).metrics.buttons.left);

  mouse.send({make_event(3000, 1000, EV_SYN, SYN_DROPPED, 0)});
  ASSERT_TRUE(pump(capture, store, [&] { return capture.total_drops() == 1; }));
  mouse.send(motion_frame(3000, 5000, 2, 0));
  ASSERT_TRUE(pump(capture, store, [&] { return reports_of(capture) == 2; }));

  const CaptureReading reading = store.take_reading(CaptureClock::now());
  EXPECT_FALSE(reading.metrics.buttons.left) << "the kernel says no button is held";
  EXPECT_EQ(reading.metrics.button_counts.left_up, 1u);
  EXPECT_EQ(capture.device_counts().front().drops, 1u);
  TimingWindow::Copy scratch;
  EXPECT_EQ(store.timing(CaptureClock::now(), scratch).dropped, 1u) << "the drop did not reach the store";
}

}  // namespace
}  // namespace kestrav::evdev
