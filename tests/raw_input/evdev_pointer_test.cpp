#include "raw_input/evdev_pointer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "timeline.hpp"

namespace kestrav::evdev {
namespace {

using test::at_ms;
using test::at_us;

Frame wheel_frame(std::int32_t vertical, std::int32_t horizontal) {
  Frame frame;
  frame.time = at_us(500);
  frame.wheel = vertical;
  frame.horizontal_wheel = horizontal;
  return frame;
}

TEST(EvdevPointer, WheelsReachTheStoreInWholeNotchesAndCarryTheRest) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> amounts;  // per frame, on both wheels
    std::uint64_t positive;             // notches up (vertical) and right (horizontal)
    std::uint64_t negative;
    std::int32_t carried;
  };
  const Case cases[] = {
      // The store truncates each call: without the carry a high-resolution wheel would count nothing.
      {"four quarter notches make one", {30, 30, 30, 30}, 1, 0, 0},
      {"three quarters wait", {30, 30, 30}, 0, 0, 90},
      {"a turn back cancels what was carried", {60, -90}, 0, 0, -30},
      {"whole notches pass at once", {120, -240}, 1, 2, 0},
      {"a notch and a half", {180}, 1, 0, 60},
      // Past int16, one call would be refused. A hostile frame once cost 65 536 store calls (17.9 million
      // notches): one report's wheel is now what one call takes, 273 notches, and the rest is dropped.
      {"a saturated frame", {test::int_max}, 273, 0, 7},
      {"a saturated negative frame", {test::int_min}, 0, 273, -8},
      {"the most one report passes whole", {32'760}, 273, 0, 0},
      {"a notch more is cut to that", {32'880}, 273, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    WheelRemainder remainder;
    for (const std::int32_t amount : c.amounts) {
      EXPECT_TRUE(report_frame(store, wheel_frame(amount, amount), remainder));
    }
    const CaptureMetrics metrics = store.take_reading(at_ms(1)).metrics;
    EXPECT_EQ(metrics.wheel_up_count, c.positive);
    EXPECT_EQ(metrics.wheel_down_count, c.negative);
    EXPECT_EQ(metrics.side_wheel_right_count, c.positive);
    EXPECT_EQ(metrics.side_wheel_left_count, c.negative);
    EXPECT_EQ(remainder.vertical, c.carried);
    EXPECT_EQ(remainder.horizontal, c.carried);
  }
}

TEST(EvdevPointer, AResyncFrameRestoresButtonsButIsNoReport) {
  struct Case {
    const char* name;
    bool resync;
    bool active;  // a movement report was counted
    std::uint64_t wheel_up;
  };
  const Case cases[] = {
      {"a report", false, true, 1},
      {"the resync after a drop", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    WheelRemainder remainder;
    Frame frame = wheel_frame(120, 0);
    frame.dx = 4;
    frame.resync = c.resync;
    frame.button_changes[0] = {MouseButton::left, ButtonAction::press};
    frame.button_changes[1] = {MouseButton::left, ButtonAction::release};
    frame.button_change_count = 2;
    EXPECT_TRUE(report_frame(store, frame, remainder));
    const CaptureReading reading = store.take_reading(at_ms(1));
    EXPECT_EQ(reading.active, c.active);
    EXPECT_EQ(reading.metrics.wheel_up_count, c.wheel_up);
    EXPECT_EQ(reading.metrics.button_counts, (ButtonCounts{.left_down = 1, .left_up = 1}));
  }
}

TEST(EvdevPointer, AFrameBeforeTheStoresStartIsRefused) {
  CaptureState store(at_ms(10));
  WheelRemainder remainder;
  Frame frame;
  frame.time = at_ms(9);
  frame.dx = 1;
  EXPECT_FALSE(report_frame(store, frame, remainder));
}

// The frames of a device, assembled as the reader does, into the store: what the fault detector hears.
InputFaults feed(WheelCodes codes, const std::vector<std::vector<Event>>& frames) {
  CaptureState store(at_ms(0));
  FrameAssembler assembler(codes);
  WheelRemainder remainder;
  std::int64_t ms = 1;
  for (const std::vector<Event>& events : frames) {
    for (Event e : events) {
      e.time = at_ms(ms);
      EXPECT_FALSE(assembler.feed(e));
    }
    const std::optional<Frame> frame = assembler.feed(Event{at_ms(ms), ev_syn, syn_report, 0});
    EXPECT_TRUE(frame);
    if (frame) report_frame(store, *frame, remainder);
    ms += 10;
  }
  return store.input_faults();
}

TEST(EvdevPointer, EachFramesWheelReachesTheFaultDetectorWithBothCodes) {
  const WheelCodes hi_res{true, true};
  const Event notch{{}, ev_rel, rel_wheel, 1};
  const Event quarter{{}, ev_rel, rel_wheel_hi_res, 30};
  // A high-resolution wheel: four quarter steps, the notch code with the fourth. Four events, one notch.
  InputFaults f = feed(hi_res, {{quarter}, {quarter}, {quarter}, {quarter, notch}});
  EXPECT_EQ(f.vertical.events, 4u);
  EXPECT_EQ(f.vertical.positive, (WheelDirectionCounts{4, 1, 120}));
  EXPECT_EQ(f.vertical.mismatched_strokes, 0u);
  // The driver fault: a notch code with every step. The codes disagree.
  f = feed(hi_res, {{quarter, notch}, {quarter, notch}, {quarter, notch}, {quarter, notch}});
  EXPECT_EQ(f.vertical.positive, (WheelDirectionCounts{4, 4, 120}));
  EXPECT_EQ(f.vertical.mismatched_strokes, 1u);
  // A plain wheel has only the notch code: nothing to compare, each notch one event of 120.
  f = feed(WheelCodes{}, {{notch}, {Event{{}, ev_rel, rel_wheel, -1}}});
  EXPECT_EQ(f.vertical.positive, (WheelDirectionCounts{1, 1, 120}));
  EXPECT_EQ(f.vertical.negative, (WheelDirectionCounts{1, -1, -120}));
  EXPECT_FALSE(f.vertical.mismatched_strokes);
  // Buttons carry the frame's stamp: a press 10 ms after a release of a button held 10 ms is a bounce.
  f = feed(WheelCodes{}, {{Event{{}, ev_key, btn_left, 1}}, {Event{{}, ev_key, btn_left, 0}},
                          {Event{{}, ev_key, btn_left, 1}}});
  EXPECT_EQ(f.buttons[0].press_bounce, 1u);
  EXPECT_EQ(f.buttons[0].shortest_gap_us, 10'000u);
}

}  // namespace
}  // namespace kestrav::evdev
