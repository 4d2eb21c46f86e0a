#include "raw_input/pointer_input.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "timeline.hpp"

namespace kestrav {
namespace {

using std::chrono::microseconds;

using test::at_ms;
using test::at_us;
using test::int_max;
using test::int_min;

TEST(PointerInput, ButtonsChangeTheStateThatTheNextPositionCarries) {
  struct Case {
    std::string name;
    MouseButton button;
    ButtonAction action;
    bool accepted;
    ButtonStates held_after;
    ButtonCounts counts;
  };
  const ButtonStates none{};
  const std::vector<Case> cases = {
      {"left down", MouseButton::left, ButtonAction::press, true, {.left = true}, {.left_down = 1}},
      {"left up", MouseButton::left, ButtonAction::release, true, none, {.left_up = 1}},
      {"middle down", MouseButton::middle, ButtonAction::press, true, {.middle = true}, {.middle_down = 1}},
      {"middle up", MouseButton::middle, ButtonAction::release, true, none, {.middle_up = 1}},
      {"right down", MouseButton::right, ButtonAction::press, true, {.right = true}, {.right_down = 1}},
      {"right up", MouseButton::right, ButtonAction::release, true, none, {.right_up = 1}},
      {"back (x1) down", MouseButton::x1, ButtonAction::press, true, {.x1 = true}, {.x1_down = 1}},
      {"back (x1) up", MouseButton::x1, ButtonAction::release, true, none, {.x1_up = 1}},
      {"forward (x2) down", MouseButton::x2, ButtonAction::press, true, {.x2 = true}, {.x2_down = 1}},
      {"forward (x2) up", MouseButton::x2, ButtonAction::release, true, none, {.x2_up = 1}},
      // Values a backend could build by casting a device's button number without a check; the store
      // indexes its counters by button, so these would write past them.
      {"button just past the five",
       static_cast<MouseButton>(mouse_button_count),
       ButtonAction::press,
       false,
       none,
       {}},
      {"button 255", static_cast<MouseButton>(255), ButtonAction::release, false, none, {}},
      {"unknown action", MouseButton::left, static_cast<ButtonAction>(2), false, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    EXPECT_EQ(input_button(store, c.button, c.action, at_ms(0)), c.accepted);
    CaptureReading r = store.take_reading(at_ms(1));
    EXPECT_TRUE(r.points.empty()) << "a button alone adds no point";
    EXPECT_EQ(r.metrics.buttons, c.held_after);
    EXPECT_EQ(r.metrics.button_counts, c.counts);

    input_position(store, -5, 7);
    r = store.take_reading(at_ms(2));
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0], (CapturePoint{0, 0, -5, 7, c.held_after}));
  }
}

TEST(PointerInput, PositionsAreTheTraceAtAnyCoordinate) {
  // Physical pixels of a desktop whose monitors lie left of and above the primary one, and the extremes.
  CaptureState store(at_ms(0));
  input_position(store, -1920, -120);
  input_position(store, -1917, -118);
  input_position(store, int_max, int_min);
  const CaptureReading r = store.take_reading(at_ms(1));
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_EQ(r.points[0], (CapturePoint{0, 0, -1920, -120, {}}));
  EXPECT_EQ(r.points[1], (CapturePoint{3, 2, -1917, -118, {}}));
  EXPECT_EQ(r.points[2], (CapturePoint{int_max, int_min + 118, int_max, int_min, {}})) << "dx saturates";
  EXPECT_EQ(r.metrics.position, (std::pair{int_max, int_min}));
}

TEST(PointerInput, ReportsAndMotionCountAtTheirTime) {
  enum class Call { report, motion };
  struct Case {
    std::string name;
    Call call;
    std::int32_t dx, dy;
    std::int64_t at_ms;
    bool enabled;
    bool accepted;
    bool active;  // at a reading 10 ms after the call
  };
  // The store starts at 100 ms.
  const std::vector<Case> cases = {
      {"report", Call::report, 0, 0, 150, true, true, true},
      {"motion on x", Call::motion, 3, 0, 150, true, true, true},
      {"motion on y only", Call::motion, 0, -1, 150, true, true, true},
      {"extreme counts", Call::motion, int_min, int_max, 150, true, true, true},
      {"no motion: a button or wheel report counts nothing", Call::motion, 0, 0, 150, true, true, false},
      {"report while recording is off", Call::report, 0, 0, 150, false, true, false},
      {"motion while recording is off", Call::motion, 1, 1, 150, false, true, false},
      {"report stamped before the store started", Call::report, 0, 0, 99, true, false, false},
      {"motion stamped before the store started", Call::motion, 1, 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(100));
    if (!c.enabled) store.set_enabled(false, at_ms(100));
    const bool accepted = c.call == Call::report ? input_report(store, at_ms(c.at_ms))
                                                 : input_motion(store, c.dx, c.dy, at_ms(c.at_ms));
    EXPECT_EQ(accepted, c.accepted);
    const CaptureReading r = store.take_reading(at_ms(c.at_ms + 10));
    EXPECT_EQ(r.active, c.active);
    EXPECT_TRUE(r.points.empty()) << "reports add no points";
  }
}

// The time of each report is the one given, not the time of the call: reports stamped at a steady rate
// and handed over in bursts, as a kernel's stamped frames arrive, read as that rate.
TEST(PointerInput, ReportTimesGivenDriveTheRateEstimate) {
  struct Case {
    std::string name;
    std::int64_t interval_us;
    std::uint32_t nominal;
  };
  const std::vector<Case> cases = {
      {"125 Hz", 8000, 125},
      {"1000 Hz", 1000, 1000},
      {"8000 Hz", 125, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_us(0));
    std::int64_t next = c.interval_us;
    CaptureReading r;
    for (int poll = 1; poll <= 60; ++poll) {  // one second of 60 Hz polls
      const std::int64_t now = poll * 16'667;
      for (; next <= now; next += c.interval_us) ASSERT_TRUE(input_motion(store, 1, 0, at_us(next)));
      r = store.take_reading(at_us(now));
    }
    EXPECT_EQ(r.polling_rate, c.nominal);
    // Within one report over the estimate's span of 11 polls (183 ms): 5.5 per second.
    EXPECT_NEAR(r.observed_rate, c.nominal, 6);
  }
}

TEST(PointerInput, WheelsCountWholeNotchesOfEachAmount) {
  struct Case {
    std::string name;
    bool horizontal;
    std::vector<std::int32_t> amounts;
    bool accepted;  // every amount of the case
    std::int32_t delta;
    std::uint64_t positive, negative;  // up and down, or right and left
  };
  const std::vector<Case> cases = {
      {"one notch up", false, {120}, true, 1, 1, 0},
      {"one notch down", false, {-120}, true, -1, 0, 1},
      {"three notches in one report", false, {360}, true, 3, 3, 0},
      {"one notch right", true, {120}, true, 1, 1, 0},
      {"one notch left", true, {-120}, true, -1, 0, 1},
      {"a notch and a half counts one", false, {180}, true, 1, 1, 0},
      {"119 is no notch", false, {119}, true, 0, 0, 0},
      // A hi-res wheel at 4 steps a notch: whole notches are counted per amount, so the backend that gets
      // such steps carries the remainder or reports its low-resolution notches.
      {"four quarter steps count no notch", false, {30, 30, 30, 30}, true, 0, 0, 0},
      {"quarter steps left", true, {-30, -30}, true, 0, 0, 0},
      {"int16 maximum", false, {32767}, true, 273, 273, 0},
      {"int16 minimum", true, {-32768}, true, -273, 0, 273},
      {"just above int16", false, {32768}, false, 0, 0, 0},
      {"just below int16", true, {-32769}, false, 0, 0, 0},
      {"int32 minimum", false, {int_min}, false, 0, 0, 0},
      {"int32 maximum", true, {int_max}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    for (const std::int32_t amount : c.amounts) {
      const bool accepted = c.horizontal ? input_horizontal_wheel(store, amount, at_ms(0)) : input_wheel(store, amount, at_ms(0));
      EXPECT_EQ(accepted, c.accepted) << amount;
    }
    const CaptureMetrics m = store.take_reading(at_ms(1)).metrics;
    if (c.horizontal) {
      EXPECT_EQ(m.side_wheel_delta, c.delta);
      EXPECT_EQ(m.side_wheel_right_count, c.positive);
      EXPECT_EQ(m.side_wheel_left_count, c.negative);
      EXPECT_EQ(m.wheel_delta, 0);
      EXPECT_EQ(m.wheel_up_count + m.wheel_down_count, 0u);
    } else {
      EXPECT_EQ(m.wheel_delta, c.delta);
      EXPECT_EQ(m.wheel_up_count, c.positive);
      EXPECT_EQ(m.wheel_down_count, c.negative);
      EXPECT_EQ(m.side_wheel_delta, 0);
      EXPECT_EQ(m.side_wheel_left_count + m.side_wheel_right_count, 0u);
    }
  }
}

}  // namespace
}  // namespace kestrav
