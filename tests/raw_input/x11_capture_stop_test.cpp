// The X11 capture thread under its own Xvfb (label `display`): stop() ends it within its 4 ms wait, it lets
// go of the store, and XTest input reaches the store before the stop and never after.
// clang-format off
// GoogleTest and the project's headers come before Xlib's, whose macros (`Status`, `None`, `Bool`) would
// otherwise replace names in them.
#include <gtest/gtest.h>

#include "raw_input/capture_thread.hpp"
#include "util/x11_handles.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status
// clang-format on

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace kestrav {
namespace {

using namespace std::chrono_literals;

// Relative motion by XTest, which (unlike a warp) also makes the raw events the thread counts reports from.
void nudge(Display* display, int step) {
  XTestFakeRelativeMotionEvent(display, step % 2 == 0 ? 1 : -1, 0, CurrentTime);
  XFlush(display);
}

// Found a fault: the recording context stayed enabled at the stop, so closing the data connection waited
// for a reply the server never sent, and recorded events kept reaching the store meanwhile.
TEST(X11CaptureThread, StopEndsTheThreadAndTheStoreHearsNothingAfter) {
  const x11::DisplayPtr display(XOpenDisplay(nullptr));
  ASSERT_TRUE(display) << "needs $DISPLAY (ctest runs this under xvfb-run)";
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  Result<std::unique_ptr<Worker>> worker = start_capture(store, {CaptureBackend::x11, {}});
  ASSERT_TRUE(worker) << worker.error();

  // Capture is in place once a nudge shows up as a point and a report.
  bool seen = false;
  for (int attempt = 0; attempt < 250 && !seen; ++attempt) {
    nudge(display.get(), attempt);
    std::this_thread::sleep_for(20ms);
    const CaptureReading reading = store->take_reading(CaptureClock::now());
    seen = !reading.points.empty() && reading.active;
  }
  ASSERT_TRUE(seen) << "the capture thread never saw XTest motion";

  // The bound only keeps a fault from hanging the test; the thread looks at its flag every 4 ms.
  EXPECT_TRUE(worker.value()->stop(1s));
  EXPECT_EQ(store.use_count(), 1) << "a stopped thread no longer holds the store";

  store->set_enabled(true, CaptureClock::now());  // drops whatever arrived before the stop
  for (int step = 0; step < 20; ++step) {
    nudge(display.get(), step);
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(200ms);
  const CaptureReading after = store->take_reading(CaptureClock::now());
  EXPECT_TRUE(after.points.empty());
  EXPECT_FALSE(after.active);
}

TEST(X11CaptureThread, WithoutADisplayTheThreadEndsByItselfAndStopFindsItEnded) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display_name = saved != nullptr ? saved : "";
  unsetenv("DISPLAY");
  auto store = std::make_shared<CaptureState>(CaptureClock::now());
  Result<std::unique_ptr<Worker>> worker = start_capture(store, {CaptureBackend::x11, {}});
  ASSERT_TRUE(worker) << worker.error();
  EXPECT_TRUE(worker.value()->stop(1s));
  EXPECT_EQ(store.use_count(), 1);
  if (saved != nullptr) setenv("DISPLAY", display_name.c_str(), 1);
}

}  // namespace
}  // namespace kestrav
