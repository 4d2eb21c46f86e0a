#include "raw_input/windows_mouse_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrav {
namespace {

using namespace win_msg;

TimePoint at_ms(std::int64_t ms) {
  return TimePoint{} + std::chrono::milliseconds(ms);
}

TEST(HookTranslation, MessageTable) {
  struct Case {
    std::string name;
    std::uint32_t message;
    std::uint32_t mouse_data;
    bool adds_point;
    ButtonStates held_after;
    ButtonCounts counts;
  };
  const ButtonStates none{};
  const std::vector<Case> cases = {
      {"move", WM_MOUSEMOVE, 0, true, none, {}},
      {"left down", WM_LBUTTONDOWN, 0, true, {true, false, false, false, false}, {.left_down = 1}},
      {"left up", WM_LBUTTONUP, 0, true, none, {.left_up = 1}},
      {"right down", WM_RBUTTONDOWN, 0, true, {false, false, true, false, false}, {.right_down = 1}},
      {"right up", WM_RBUTTONUP, 0, true, none, {.right_up = 1}},
      {"middle down", WM_MBUTTONDOWN, 0, true, {false, true, false, false, false}, {.middle_down = 1}},
      {"middle up", WM_MBUTTONUP, 0, true, none, {.middle_up = 1}},
      {"x1 down", WM_XBUTTONDOWN, XBUTTON1 << 16, true, {false, false, false, true, false}, {.x1_down = 1}},
      {"x2 down", WM_XBUTTONDOWN, XBUTTON2 << 16, true, {false, false, false, false, true}, {.x2_down = 1}},
      {"x1 up", WM_XBUTTONUP, XBUTTON1 << 16, true, none, {.x1_up = 1}},
      {"x2 up, low word ignored", WM_XBUTTONUP, (XBUTTON2 << 16) | 0x1, true, none, {.x2_up = 1}},
      {"x button 3", WM_XBUTTONDOWN, 3u << 16, false, none, {}},
      {"x button in the low word only", WM_XBUTTONDOWN, XBUTTON1, false, none, {}},
      {"vertical wheel", WM_MOUSEWHEEL, 120u << 16, false, none, {}},
      {"horizontal wheel", WM_MOUSEHWHEEL, 120u << 16, false, none, {}},
      {"unknown message", 0x0400, 0, false, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    apply_hook_message(store, c.message, -5, 7, c.mouse_data, at_ms(0));
    const CaptureReading r = store.take_reading(at_ms(1));
    ASSERT_EQ(r.points.size(), c.adds_point ? 1u : 0u);
    if (c.adds_point) {
      // A click without motion still adds a point, carrying the state after the event.
      EXPECT_EQ(r.points[0], (CapturePoint{0, 0, -5, 7, c.held_after}));
    }
    EXPECT_EQ(r.metrics.button_counts, c.counts);
    EXPECT_EQ(r.metrics.wheel_delta, 0) << "wheels count from raw input only";
  }
}

TEST(HookTranslation, ClickWithoutMotionGivesTwoPointsWithTheNewState) {
  CaptureState store(at_ms(0));
  apply_hook_message(store, WM_MOUSEMOVE, 10, 10, 0, at_ms(0));
  apply_hook_message(store, WM_LBUTTONDOWN, 10, 10, 0, at_ms(0));
  apply_hook_message(store, WM_LBUTTONUP, 10, 10, 0, at_ms(0));
  const auto points = store.take_reading(at_ms(1)).points;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1], (CapturePoint{0, 0, 10, 10, {.left = true}}));
  EXPECT_EQ(points[2], (CapturePoint{0, 0, 10, 10, {}}));
}

TEST(RawTranslation, RecordTable) {
  struct Case {
    std::string name;
    std::uint16_t flags;
    std::int16_t data;
    std::int32_t last_x, last_y;
    bool enabled;
    std::int32_t wheel, side_wheel;
    bool counts_report;
  };
  const std::vector<Case> cases = {
      {"motion", 0, 0, 3, -1, true, 0, 0, true},
      {"vertical motion only", 0, 0, 0, 1, true, 0, 0, true},
      {"button-only report", 0x0001, 0, 0, 0, true, 0, 0, false},
      {"wheel up", RI_MOUSE_WHEEL, 120, 0, 0, true, 1, 0, false},
      {"wheel down with motion", RI_MOUSE_WHEEL, -240, 2, 0, true, -2, 0, true},
      {"horizontal wheel", RI_MOUSE_HWHEEL, -120, 0, 0, true, 0, -1, false},
      {"both wheel flags", RI_MOUSE_WHEEL | RI_MOUSE_HWHEEL, 360, 0, 0, true, 3, 3, false},
      {"wheel data without the flag", 0, 120, 0, 0, true, 0, 0, false},
      {"disabled: wheel counts, report does not", RI_MOUSE_WHEEL, 120, 5, 5, false, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    if (!c.enabled) store.set_enabled(false, at_ms(0));
    apply_raw_mouse(store, c.flags, c.data, c.last_x, c.last_y, at_ms(10));
    const CaptureReading r = store.take_reading(at_ms(20));
    EXPECT_EQ(r.metrics.wheel_delta, c.wheel);
    EXPECT_EQ(r.metrics.side_wheel_delta, c.side_wheel);
    EXPECT_EQ(r.active, c.counts_report);
    EXPECT_TRUE(r.points.empty()) << "raw input records no points";
  }
}

}  // namespace
}  // namespace kestrav
