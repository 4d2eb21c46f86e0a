/*
 * Tests FrameAssembler, which folds evdev events into one Frame per SYN_REPORT. Within a frame,
 * motion and wheel values are summed with saturation, key codes are mapped to mouse buttons, and
 * low-resolution wheel steps are scaled to 120 per notch. The WheelCodes given at construction
 * decide, per axis, whether only hi-res codes count. SYN_DROPPED discards the partial frame, is
 * counted, and marks the following frame as a resync, which ends at the next SYN_REPORT or at
 * end_resync.
 */
#include "raw_input/evdev_frames.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "timeline.hpp"

namespace kestrav::evdev {
namespace {

using test::at_us;

// The fields of a Frame that the tests compare. Its defaults describe an empty frame.
struct Expected {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t wheel = 0;
  std::int32_t horizontal_wheel = 0;
  std::vector<ButtonChange> buttons;
  bool resync = false;
};

Expected motion(std::int32_t dx, std::int32_t dy) {
  return Expected{dx, dy, 0, 0, {}, false};
}
Expected wheels(std::int32_t wheel, std::int32_t horizontal) {
  return Expected{0, 0, wheel, horizontal, {}, false};
}
Expected buttons(std::vector<ButtonChange> changes, bool resync = false) {
  return Expected{0, 0, 0, 0, std::move(changes), resync};
}

// Feeds `events` and returns every frame.
std::vector<Frame> assemble(FrameAssembler& assembler, const std::vector<Event>& events) {
  std::vector<Frame> frames;
  for (const Event& event : events) {
    if (std::optional<Frame> frame = assembler.feed(event)) frames.push_back(*frame);
  }
  return frames;
}

Event ev(std::uint16_t type, std::uint16_t code, std::int32_t value, std::int64_t us = 0) {
  return Event{at_us(us), type, code, value};
}
Event report(std::int64_t us) {
  return ev(ev_syn, syn_report, 0, us);
}

void expect_frame(const Frame& frame, const Expected& want) {
  EXPECT_EQ(frame.dx, want.dx);
  EXPECT_EQ(frame.dy, want.dy);
  EXPECT_EQ(frame.wheel, want.wheel);
  EXPECT_EQ(frame.horizontal_wheel, want.horizontal_wheel);
  // button_changes is a fixed array, so only its first button_change_count entries are compared.
  EXPECT_EQ(std::vector<ButtonChange>(
                frame.button_changes.begin(),
                frame.button_changes.begin() + static_cast<std::ptrdiff_t>(frame.button_change_count)),
            want.buttons);
  EXPECT_EQ(frame.resync, want.resync);
}

TEST(EvdevFrames, OneFrameCarriesTheCodesOfItsReport) {
  // The "one axis only" case shows the first flag is the vertical wheel and the second the
  // horizontal one.
  const WheelCodes low_res{};
  const WheelCodes hi_res{true, true};
  struct Case {
    const char* name;
    WheelCodes codes;
    std::vector<Event> events;  // without the closing SYN_REPORT
    Expected want;
  };
  // Autorepeat (value 2) and key codes outside the mapped buttons produce no change. A low-res
  // step of -1 or 2 becomes -120 or 240. int_max + 1 stays at int_max.
  const Case cases[] = {
      {"motion", low_res, {ev(ev_rel, rel_x, 3), ev(ev_rel, rel_y, -7)}, motion(3, -7)},
      {"two REL_X in one report add up", low_res, {ev(ev_rel, rel_x, 3), ev(ev_rel, rel_x, 4)}, motion(7, 0)},
      {"buttons only",
       low_res,
       {ev(ev_key, btn_left, 1), ev(ev_key, btn_right, 0)},
       buttons({{MouseButton::left, ButtonAction::press}, {MouseButton::right, ButtonAction::release}})},
      {"side and extra are x1 and x2, middle is middle",
       low_res,
       {ev(ev_key, btn_side, 1), ev(ev_key, btn_extra, 1), ev(ev_key, btn_middle, 1)},
       buttons({{MouseButton::x1, ButtonAction::press},
                {MouseButton::x2, ButtonAction::press},
                {MouseButton::middle, ButtonAction::press}})},
      {"other keys and autorepeat are not buttons",
       low_res,
       {ev(ev_key, 0x115, 1), ev(ev_key, btn_left, 2)},
       Expected{}},
      {"low-res wheel counts 120 a notch",
       low_res,
       {ev(ev_rel, rel_wheel, -1), ev(ev_rel, rel_hwheel, 2)},
       wheels(-120, 240)},
      // A hi-res device sends both codes for the same motion: counting both would double the wheel.
      {"hi-res device: only the hi-res codes count",
       hi_res,
       {ev(ev_rel, rel_wheel_hi_res, 30), ev(ev_rel, rel_wheel, 1), ev(ev_rel, rel_hwheel_hi_res, -60),
        ev(ev_rel, rel_hwheel, -1)},
       wheels(30, -60)},
      {"low-res device: stray hi-res codes are ignored",
       low_res,
       {ev(ev_rel, rel_wheel_hi_res, 30), ev(ev_rel, rel_wheel, 1)},
       wheels(120, 0)},
      {"hi-res on one axis only",
       WheelCodes{true, false},
       {ev(ev_rel, rel_wheel_hi_res, 60), ev(ev_rel, rel_wheel, 1), ev(ev_rel, rel_hwheel, 1)},
       wheels(60, 120)},
      {"sums saturate",
       low_res,
       {ev(ev_rel, rel_x, test::int_max), ev(ev_rel, rel_x, 1), ev(ev_rel, rel_wheel, test::int_min)},
       Expected{test::int_max, 0, test::int_min, 0, {}, false}},
      {"unknown types are ignored", low_res, {ev(0x04, 0x04, 90001), ev(ev_rel, 0x09, 5)}, Expected{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameAssembler assembler(c.codes);
    std::vector<Event> events = c.events;
    // Each case is closed with a SYN_REPORT at 1000 µs, so exactly one frame carries the frame
    // time checked below.
    events.push_back(report(1000));
    const std::vector<Frame> frames = assemble(assembler, events);
    ASSERT_EQ(frames.size(), 1u);
    expect_frame(frames[0], c.want);
    EXPECT_EQ(frames[0].time, at_us(1000));
  }
}

TEST(EvdevFrames, TheFrameTimeIsTheSynReportsAndFramesDoNotLeak) {
  FrameAssembler assembler(WheelCodes{});
  const std::vector<Frame> frames =
      assemble(assembler, {ev(ev_rel, rel_x, 1, 990), ev(ev_key, btn_left, 1, 995), report(1000),
                           report(1125), ev(ev_rel, rel_y, 2, 1200), report(1250)});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].time, at_us(1000));
  Expected first = buttons({{MouseButton::left, ButtonAction::press}});
  first.dx = 1;
  expect_frame(frames[0], first);
  EXPECT_EQ(frames[1].time, at_us(1125));
  expect_frame(frames[1], Expected{});
  EXPECT_EQ(frames[2].time, at_us(1250));
  expect_frame(frames[2], motion(0, 2));
}

TEST(EvdevFrames, ButtonChangesBeyondTheFramesRoomAreNotKept) {
  FrameAssembler assembler(WheelCodes{});
  std::vector<Event> events;
  for (std::size_t i = 0; i < Frame::max_button_changes + 3; ++i) {
    // Alternates press and release of left. With three changes more than the frame holds, the
    // count must stop at the cap.
    events.push_back(ev(ev_key, btn_left, static_cast<std::int32_t>(1 - i % 2)));
  }
  events.push_back(report(1));
  const std::vector<Frame> frames = assemble(assembler, events);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].button_change_count, Frame::max_button_changes);
}

TEST(EvdevFrames, ADroppedStreamIsCountedAndItsResyncFrameMarked) {
  FrameAssembler assembler(WheelCodes{});
  // The partial frame before SYN_DROPPED is lost; the events up to the next SYN_REPORT are the resync
  // (libevdev's state delta); the report after it is a real one again.
  const std::vector<Frame> frames = assemble(
      assembler, {report(1000), ev(ev_rel, rel_x, 5, 1100), ev(ev_syn, syn_dropped, 0, 1125),
                  ev(ev_key, btn_left, 0, 1125), report(1125), ev(ev_rel, rel_x, 1, 1250), report(1250)});
  ASSERT_EQ(frames.size(), 3u);
  // The report at 1000 µs closes an empty frame. The rel_x of 5 that follows is lost to the drop.
  expect_frame(frames[0], Expected{});
  expect_frame(frames[1], buttons({{MouseButton::left, ButtonAction::release}}, true));
  expect_frame(frames[2], motion(1, 0));
  EXPECT_EQ(assembler.drops(), 1u);
  // The SYN_REPORT closing the resync frame ends the dropped state. drops keeps the running total.
  EXPECT_FALSE(assembler.dropped());
}

TEST(EvdevFrames, AResyncWithoutChangeEndsWhenTheReaderSaysSo) {
  FrameAssembler assembler(WheelCodes{});
  // libevdev sends no SYN_REPORT for a resync that changed nothing.
  EXPECT_FALSE(assembler.feed(ev(ev_syn, syn_dropped, 0, 10)));
  EXPECT_TRUE(assembler.dropped());
  assembler.end_resync();
  EXPECT_FALSE(assembler.dropped());
  const std::vector<Frame> frames = assemble(assembler, {ev(ev_rel, rel_y, 1, 20), report(20)});
  ASSERT_EQ(frames.size(), 1u);
  expect_frame(frames[0], motion(0, 1));
  // Two drops before one report are two drops.
  assemble(assembler, {ev(ev_syn, syn_dropped, 0, 30), ev(ev_syn, syn_dropped, 0, 31)});
  EXPECT_EQ(assembler.drops(), 3u);
}

}  // namespace
}  // namespace kestrav::evdev
