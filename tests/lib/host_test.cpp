#include "lib/host.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "hid_dpi/dpi_state.hpp"
#include "raw_input/capture_state.hpp"

namespace kestrav {
namespace {

using std::chrono::milliseconds;

// A store with something in it: a pending point and a press.
void fill(CaptureState& capture) {
  capture.press_button(MouseButton::left);
  capture.record_movement(10, 20);
}

TEST(MainWindowEvent, CloseRequestStopsRecordingAndTheMonitor) {
  const TimePoint start{};
  CaptureState capture(start);
  DpiState dpi;
  fill(capture);

  on_main_window_event({shell::WindowEventKind::close_requested}, capture, dpi, start + milliseconds(5));

  EXPECT_FALSE(capture.capture_enabled());
  EXPECT_TRUE(dpi.stop_requested.load());
  const CaptureReading reading = capture.take_reading(start + milliseconds(10));
  EXPECT_TRUE(reading.points.empty());
  EXPECT_EQ(reading.metrics.button_counts.left_down, 0U);
  EXPECT_FALSE(reading.active);
  // Recording stays off: movement after the close adds no point.
  capture.record_movement(30, 40);
  EXPECT_TRUE(capture.take_reading(start + milliseconds(20)).points.empty());
}

TEST(MainWindowEvent, OtherEventsChangeNothing) {
  const shell::WindowEventKind kinds[] = {shell::WindowEventKind::destroyed, shell::WindowEventKind::moved,
                                          shell::WindowEventKind::resized,
                                          shell::WindowEventKind::focus_changed};
  for (const auto kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const TimePoint start{};
    CaptureState capture(start);
    DpiState dpi;
    fill(capture);
    on_main_window_event({kind}, capture, dpi, start + milliseconds(5));
    EXPECT_TRUE(capture.capture_enabled());
    EXPECT_FALSE(dpi.stop_requested.load());
    const CaptureReading reading = capture.take_reading(start + milliseconds(10));
    EXPECT_EQ(reading.points.size(), 1U);
    EXPECT_EQ(reading.metrics.button_counts.left_down, 1U);
  }
}

}  // namespace
}  // namespace kestrav
