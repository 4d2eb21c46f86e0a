// The chatter classes and the wheel blips: each boundary on both sides, the classes' precedence, and the
// detector fed event by event agreeing with what a whole sequence says.
#include "raw_input/input_faults.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrav {
namespace {

constexpr std::optional<std::uint64_t> unbounded = std::nullopt;

TEST(ClassifyGap, BoundariesAndPrecedence) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> held;
    std::uint64_t gap;
    std::optional<std::uint64_t> next;
    GapClass expected;
  };
  const Case cases[] = {
      {"press bounce just inside 25 ms", 20'000, 4'999, unbounded, GapClass::press_bounce},
      {"press bounce at 25 ms is not one", 20'000, 5'000, unbounded, GapClass::suspect},
      {"held 24 999 µs, gap 0: press bounce", 24'999, 0, unbounded, GapClass::press_bounce},
      {"spurious: held 25 000 µs, gap 11 999", 25'000, 11'999, unbounded, GapClass::spurious_release},
      {"held 25 000 µs, gap 12 000: no longer spurious", 25'000, 12'000, unbounded, GapClass::suspect},
      {"no press before the release counts as held long", unbounded, 11'999, unbounded,
       GapClass::spurious_release},
      {"release bounce at 24 999 µs", 200'000, 30'000, 24'999, GapClass::release_bounce},
      {"next release at 25 000 µs is no release bounce", 200'000, 30'000, 25'000, GapClass::suspect},
      {"suspect at 79 999 µs", 200'000, 79'999, 300'000, GapClass::suspect},
      {"clean at 80 000 µs", 200'000, 80'000, 300'000, GapClass::clean},
      {"press bounce comes before release bounce", 10'000, 10'000, 20'000, GapClass::press_bounce},
      {"release bounce comes before spurious: the button did not stay down", 100'000, 4'000, 8'000,
       GapClass::release_bounce},
      {"spurious when the button stays down", 100'000, 4'000, 25'000, GapClass::spurious_release},
      {"release bounce comes before suspect", 100'000, 15'000, 20'000, GapClass::release_bounce},
      {"an unbounded next release is no bounce", 100'000, 120'000, unbounded, GapClass::clean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_gap(c.held, c.gap, c.next), c.expected);
  }
}

TEST(GapHistogram, LogBinsFromATenthToFiveHundredMilliseconds) {
  EXPECT_EQ(gap_bin_edges_us.front(), 100u);
  EXPECT_EQ(gap_bin_edges_us[10], 1'000u);
  EXPECT_EQ(gap_bin_edges_us[20], 10'000u);
  EXPECT_EQ(gap_bin_edges_us[30], 100'000u);
  EXPECT_EQ(gap_bin_edges_us.back(), 500'000u);
  struct Case {
    std::uint64_t gap;
    std::size_t bin;
  };
  const Case cases[] = {{0, 0},       {99, 0},     {100, 0},         {125, 0},
                        {126, 1},     {999, 9},    {1'000, 10},      {12'000, 20},
                        {499'999, 36}, {500'000, gap_bin_count}, {9'000'000, gap_bin_count}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    EXPECT_EQ(gap_bin(c.gap), c.bin);
  }
}

// A button's events as (pressed, time in µs).
struct Step {
  bool pressed;
  std::uint64_t at_us;
};

ButtonFaults run(const std::vector<Step>& steps, MouseButton button = MouseButton::left) {
  InputFaultDetector detector;
  for (const Step& s : steps) detector.button(button, s.pressed, s.at_us);
  return detector.figures().buttons[static_cast<std::size_t>(button)];
}

TEST(InputFaultDetector, ClassifiesTheSequencesAWornSwitchMakes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::uint64_t press_bounce, release_bounce, spurious, suspect, clean;
    std::optional<std::uint64_t> shortest_gap;
    std::optional<std::uint64_t> longest_span;
  };
  const Case cases[] = {
      {"P-R-P within 3 ms: the second press bounced",
       {{true, 0}, {false, 1'000}, {true, 3'000}, {false, 90'000}},
       1, 0, 0, 0, 0, 2'000, 3'000},
      {"R-P-R within 8 ms: the release bounced",
       {{true, 0}, {false, 100'000}, {true, 104'000}, {false, 108'000}},
       0, 1, 0, 0, 0, 4'000, 8'000},
      {"a held button loses contact for 5 ms",
       {{true, 0}, {false, 400'000}, {true, 405'000}, {false, 900'000}},
       0, 0, 1, 0, 0, 5'000, 5'000},
      {"a clean double click 120 ms apart",
       {{true, 0}, {false, 60'000}, {true, 180'000}, {false, 240'000}},
       0, 0, 0, 0, 1, 120'000, std::nullopt},
      {"a 30 ms gap is suspect, not chatter",
       {{true, 0}, {false, 60'000}, {true, 90'000}, {false, 150'000}},
       0, 0, 0, 1, 0, 30'000, std::nullopt},
      {"a pair whose next release has not come is judged without it",
       {{true, 0}, {false, 100'000}, {true, 104'000}},
       0, 0, 1, 0, 0, 4'000, 4'000},
      {"one click makes no pair", {{true, 0}, {false, 70'000}}, 0, 0, 0, 0, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonFaults f = run(c.steps);
    EXPECT_EQ(f.press_bounce, c.press_bounce);
    EXPECT_EQ(f.release_bounce, c.release_bounce);
    EXPECT_EQ(f.spurious_release, c.spurious);
    EXPECT_EQ(f.suspect, c.suspect);
    EXPECT_EQ(f.clean, c.clean);
    EXPECT_EQ(f.shortest_gap_us, c.shortest_gap);
    EXPECT_EQ(f.longest_chatter_span_us, c.longest_span);
  }
}

TEST(InputFaultDetector, CountsPerButtonAndPer100Presses) {
  InputFaultDetector detector;
  // x2 bounces once in four clicks; x1 is clean; left is untouched.
  const std::uint64_t second = 1'000'000;
  for (std::uint64_t i = 0; i < 4; ++i) {
    detector.button(MouseButton::x1, true, i * second);
    detector.button(MouseButton::x1, false, i * second + 50'000);
    detector.button(MouseButton::x2, true, i * second);
    detector.button(MouseButton::x2, false, i * second + 50'000);
  }
  detector.button(MouseButton::x2, true, 3 * second + 52'000);  // 2 ms after the last release
  detector.button(MouseButton::x2, false, 3 * second + 60'000);
  const InputFaults f = detector.figures();
  const ButtonFaults& x2 = f.buttons[static_cast<std::size_t>(MouseButton::x2)];
  const ButtonFaults& x1 = f.buttons[static_cast<std::size_t>(MouseButton::x1)];
  EXPECT_EQ(x2.presses, 5u);
  EXPECT_EQ(x2.chatter(), 1u);
  EXPECT_DOUBLE_EQ(*x2.chatter_per_100_presses(), 20.0);
  EXPECT_EQ(x1.chatter(), 0u);
  EXPECT_DOUBLE_EQ(*x1.chatter_per_100_presses(), 0.0);
  EXPECT_FALSE(f.buttons[0].chatter_per_100_presses()) << "no presses: no figure";
  EXPECT_EQ(f.longest_chatter_span_us(), 10'000u) << "a release bounce spans from the release to the next";
  EXPECT_EQ(f.pairs, 7u);
  ASSERT_EQ(f.recent_count, 7u);
  EXPECT_EQ(f.recent[6].button, MouseButton::x2);
  EXPECT_EQ(f.recent[6].gap_us, 2'000u);
  EXPECT_EQ(f.recent[6].gap_class, GapClass::release_bounce) << "settled by the release after it";
}

TEST(InputFaultDetector, KeepsTheLastSixteenPairs) {
  InputFaultDetector detector;
  for (std::uint64_t i = 0; i < 20; ++i) {
    detector.button(MouseButton::left, true, i * 200'000);
    detector.button(MouseButton::left, false, i * 200'000 + 50'000);
  }
  const InputFaults f = detector.figures();
  EXPECT_EQ(f.pairs, 19u);
  ASSERT_EQ(f.recent_count, InputFaults::recent_capacity);
  EXPECT_EQ(f.recent.front().number, 4u);
  EXPECT_EQ(f.recent.back().number, 19u);
}

struct Wheel {
  std::uint64_t at_ms;
  std::int32_t amount;
  std::optional<std::int32_t> notches = std::nullopt;
};

WheelFaults roll(const std::vector<Wheel>& events) {
  InputFaultDetector detector;
  for (const Wheel& w : events) detector.wheel(WheelEvent{w.at_ms * 1000, false, w.amount, w.notches});
  return detector.figures().vertical;
}

TEST(InputFaultDetector, FindsWheelBlipsButNotRealReversals) {
  struct Case {
    const char* name;
    std::vector<Wheel> events;
    std::uint64_t strokes, reverse, leading;
  };
  const Case cases[] = {
      {"a reverse blip between two notches", {{0, 120}, {50, 120}, {90, -120}, {130, 120}, {170, 120}}, 1, 1, 0},
      {"neighbours 100 ms away still count", {{0, 120}, {100, -120}, {200, 120}}, 1, 1, 0},
      {"a neighbour 101 ms away does not", {{0, 120}, {101, -120}, {201, 120}}, 1, 0, 0},
      {"more than one notch is no blip", {{0, 120}, {50, -240}, {100, 120}}, 1, 0, 0},
      {"a real reversal of three or more is no blip",
       {{0, 120}, {40, 120}, {80, -120}, {120, -120}, {160, -120}}, 1, 0, 0},
      {"a leading blip", {{0, -120}, {60, 120}, {150, 120}, {200, 120}}, 1, 0, 1},
      {"a leading blip's second neighbour at 151 ms is too late", {{0, -120}, {60, 120}, {151, 120}}, 1, 0, 0},
      {"a gap over 300 ms starts a stroke", {{0, 120}, {301, -120}, {350, 120}, {400, 120}}, 2, 0, 1},
      {"a gap of exactly 300 ms does not", {{0, 120}, {300, 120}}, 1, 0, 0},
      {"no blip across strokes", {{0, 120}, {50, 120}, {400, -120}, {900, 120}}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WheelFaults w = roll(c.events);
    EXPECT_EQ(w.strokes, c.strokes);
    EXPECT_EQ(w.reverse_blips, c.reverse);
    EXPECT_EQ(w.leading_blips, c.leading);
    EXPECT_EQ(w.events, c.events.size());
  }
}

TEST(InputFaultDetector, HoldsTheTwoWheelCodesAgainstEachOtherPerStroke) {
  struct Case {
    const char* name;
    std::vector<Wheel> events;
    std::optional<std::uint64_t> mismatched;
  };
  const Case cases[] = {
      {"no notch codes: nothing to compare", {{0, 120}, {10, 120}}, std::nullopt},
      {"a high-resolution wheel at 30 a step agrees", {{0, 30, 0}, {10, 30, 0}, {20, 30, 0}, {30, 30, 1}},
       0},
      {"119 units off still agrees", {{0, 119, 0}, {10, 120, 1}, {20, 120, 1}}, 0},
      {"120 units off does not", {{0, 120, 0}, {10, 120, 1}, {20, 120, 1}}, 1},
      {"a notch code alone in its report counts in its stroke", {{0, 60, 0}, {10, 0, 1}, {20, 60, 0}}, 0},
      {"the stroke after a disagreeing one is judged alone",
       {{0, 120, 0}, {10, 120, 0}, {1000, 120, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roll(c.events).mismatched_strokes, c.mismatched);
  }
}

TEST(InputFaultDetector, CountsNotchesPerDirectionForTheGuidedTest) {
  // The kernel fault the guided test exists for: eight events of one notch each, both codes agreeing, for
  // every detent of a high-resolution wheel.
  std::vector<Wheel> events;
  for (std::uint64_t i = 0; i < 8 * 3; ++i) events.push_back({i * 20, 120, 1});
  events.push_back({2000, -120, -1});
  const WheelFaults w = roll(events);
  EXPECT_EQ(w.positive.events, 24u);
  EXPECT_EQ(w.positive.notches, 24);
  EXPECT_EQ(w.positive.units, 24 * 120);
  EXPECT_EQ(w.negative.events, 1u);
  EXPECT_EQ(w.negative.notches, -1);
  EXPECT_EQ(w.mismatched_strokes, 0u) << "both codes agree: only a count against the notches felt shows it";
}

TEST(InputFaultDetector, ResetForgetsEverything) {
  InputFaultDetector detector;
  detector.button(MouseButton::left, true, 0);
  detector.button(MouseButton::left, false, 1'000);
  detector.wheel(WheelEvent{0, true, 120, std::nullopt});
  detector.reset();
  // A press after the reset makes no pair with the release before it.
  detector.button(MouseButton::left, true, 2'000);
  InputFaults expected;
  expected.buttons[0].presses = 1;
  EXPECT_EQ(detector.figures(), expected);
}

}  // namespace
}  // namespace kestrav
