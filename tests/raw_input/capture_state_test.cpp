/*
 * Exercises CaptureState by feeding it movements, button presses and releases, wheel records and
 * report times, each stamped with an explicit time from at_ms or at_us, and then checking what
 * take_reading hands back. A reading carries the queued points with their deltas, the accumulated
 * metrics, the cumulative clear-gesture count and the polling-rate estimate. Because the tests
 * choose every timestamp, the 500 ms estimate cadence, the 180 ms activity window and the 50 ms
 * base rule can be checked exactly. Resets through clear and set_enabled are interleaved to show
 * which state they wipe and which survives.
 */
#include "raw_input/capture_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "timeline.hpp"

namespace kestrav {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

using test::at_ms;
using test::at_us;
using test::int_max;
using test::int_min;

TEST(CaptureStore, FirstPointHasNoDeltaAfterEveryReset) {
  struct Case {
    std::string name;
    // Applied to a fresh store before the two measured movements, so each case checks the state a
    // different reset leaves behind.
    std::function<void(CaptureState&)> reset;
  };
  const std::vector<Case> cases = {
      {"construction", [](CaptureState&) {}},
      {"clear",
       [](CaptureState& s) {
         s.record_movement(100, 200);
         s.clear();
       }},
      {"set_enabled(true)",
       [](CaptureState& s) {
         s.record_movement(100, 200);
         s.set_enabled(true, at_ms(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    c.reset(store);
    // The two measured movements: the first must get a zero delta, and the second a delta from the
    // first.
    store.record_movement(500, -40);
    store.record_movement(497, -38);
    const auto points = store.take_reading(at_ms(2)).points;
    ASSERT_FALSE(points.empty());
    // Indexed from the end, so the check holds whether or not points recorded before the reset are
    // still handed over.
    const CapturePoint& first = points[points.size() - 2];
    EXPECT_EQ(first, (CapturePoint{0, 0, 500, -40, {}}));
    // The delta is taken from the previous point: 497 - 500 = -3 and -38 - (-40) = 2.
    EXPECT_EQ(points.back(), (CapturePoint{-3, 2, 497, -38, {}}));
  }
}

TEST(CaptureStore, PointQueueIsBoundedDroppingTheOldest) {
  CaptureState store(at_ms(0));
  // Records n + 1 movements with screen_x from 0 to n. The queue keeps max_pending_points of them,
  // so the point with x = 0 is the one dropped.
  const auto n = static_cast<std::int32_t>(CaptureState::max_pending_points);
  for (std::int32_t i = 0; i <= n; ++i) store.record_movement(i, -i);  // one more than the bound

  const auto points = store.take_reading(at_ms(1)).points;
  ASSERT_EQ(points.size(), CaptureState::max_pending_points);
  EXPECT_EQ(points.front().screen_x, 1);  // the second one recorded
  EXPECT_EQ(points.back().screen_x, n);
  // Consecutive x values show the kept run has no gap and keeps its recording order.
  for (std::size_t i = 1; i < points.size(); ++i) ASSERT_EQ(points[i].screen_x, points[i - 1].screen_x + 1);

  // A reading drains the queue, so a second reading straight after it finds nothing.
  EXPECT_TRUE(store.take_reading(at_ms(2)).points.empty()) << "a reading right after another has no points";
  // The ring restarts cleanly after a wrapped hand-over.
  store.record_movement(7, 7);
  store.record_movement(8, 9);
  const auto next = store.take_reading(at_ms(3)).points;
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].screen_x, 7);
  // The delta runs from (7, 7) to (8, 9), giving (1, 2). This shows the delta chain continues
  // normally once a full ring has been handed over.
  EXPECT_EQ(next[1], (CapturePoint{1, 2, 8, 9, {}}));
}

// take_reading swaps in the vector it is given as the new queue and returns the old one. Buffer A
// is returned first, then handed back and filled with point 3, so the third reading returns A
// again.
TEST(CaptureStore, SpareBufferIsReusedAcrossReadings) {
  CaptureState store(at_ms(0));
  store.record_movement(1, 1);
  auto first = store.take_reading(at_ms(1)).points;
  // Storage address kept to check, by identity, that the buffer returns on a later reading.
  const CapturePoint* storage = first.data();
  store.record_movement(2, 2);
  auto second = store.take_reading(at_ms(2), std::move(first)).points;  // store keeps `first` as its queue
  store.record_movement(3, 3);
  const auto third = store.take_reading(at_ms(3), std::move(second)).points;
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].screen_x, 3);
  EXPECT_EQ(third.data(), storage) << "the handed-back buffer came round again";
}

TEST(CaptureStore, DisabledCaptureIgnoresMovementButCountsButtonsAndWheels) {
  CaptureState store(at_ms(0));
  store.record_movement(10, 10);
  (void)store.take_reading(at_ms(1));
  store.set_enabled(false, at_ms(2));

  store.record_movement(5000, -7000);
  store.record_report(at_ms(3));
  store.press_button(MouseButton::middle, at_ms(0));
  store.release_button(MouseButton::middle, at_ms(0));
  // 240 is two notches of 120, hence the wheel_delta of 2 below.
  store.record_wheel(240, false, at_ms(0));

  const CaptureReading r = store.take_reading(at_ms(4));
  EXPECT_TRUE(r.points.empty());
  EXPECT_FALSE(r.active) << "reports are not counted while disabled";
  // Neither the earlier (10, 10) movement nor the ignored (5000, -7000) one shows up in position
  // or max_x.
  EXPECT_EQ(r.metrics.position, (std::pair<std::int32_t, std::int32_t>{0, 0}));
  EXPECT_EQ(r.metrics.max_x, 0);
  EXPECT_EQ(r.metrics.button_counts.middle_down, 1u);
  EXPECT_EQ(r.metrics.button_counts.middle_up, 1u);
  EXPECT_EQ(r.metrics.wheel_delta, 2);

  store.set_enabled(true, at_ms(5));
  const CaptureReading after = store.take_reading(at_ms(6));
  // Re-enabling brings every metric, including button counts and wheel totals, back to its
  // default.
  EXPECT_EQ(after.metrics, CaptureMetrics{}) << "set_enabled resets counters and wheels";
}

TEST(CaptureStore, ExtremesTakeAbsoluteValuesAndSaturate) {
  CaptureState store(at_ms(0));
  store.record_movement(-1920, 50);
  store.record_movement(1000, -1080);
  // Besides checking saturation, this pair drives the signed subtractions for dx and dy to both
  // ends of the int32 range.
  store.record_movement(int_max, int_min);  // |INT32_MIN| saturates instead of overflowing
  store.record_movement(int_min, int_max);
  const CaptureReading r = store.take_reading(at_ms(1));
  EXPECT_EQ(r.metrics.max_x, int_max);
  EXPECT_EQ(r.metrics.max_y, int_max);
  ASSERT_EQ(r.points.size(), 4u);
  // The delta from (-1920, 50) to (1000, -1080) is 1000 - (-1920) = 2920.
  EXPECT_EQ(r.points[1].dx, 2920);
  // int_min - int_max would underflow, so the delta stays at int_min. In the same step int_max -
  // int_min saturates to int_max for dy.
  EXPECT_EQ(r.points[3].dx, int_min) << "INT32_MIN - INT32_MAX saturates";
  EXPECT_EQ(r.points[3].dy, int_max);
  EXPECT_EQ(r.metrics.position, (std::pair{int_min, int_max}));

  CaptureState left_only(at_ms(0));
  // A store that only ever moves to negative coordinates shows that the extremes track magnitude:
  // x = -1920 gives max_x 1920.
  left_only.record_movement(-1920, -5);
  const CaptureReading l = left_only.take_reading(at_ms(1));
  EXPECT_EQ(l.metrics.max_x, 1920) << "a monitor left of the primary raises the extreme";
  EXPECT_EQ(l.metrics.max_y, 5);
}

TEST(CaptureStore, WheelNotches) {
  struct Case {
    std::vector<std::int16_t> data;
    bool horizontal;
    std::int32_t delta;
    // The number of notches counted upward (or right) and downward (or left) on the tested axis.
    std::uint64_t positive, negative;
  };
  const std::vector<Case> cases = {
      {{119, -119}, false, 0, 0, 0},  // partial notches are not carried over
      {{120}, false, 1, 1, 0},
      {{240}, false, 2, 2, 0},
      {{250}, false, 2, 2, 0},
      {{-360}, false, -3, 0, 3},
      {{120, -120, 120}, false, 1, 2, 1},
      {{120}, true, 1, 1, 0},
      {{-120}, true, -1, 0, 1},
      {{32767, -32768}, false, 0, 273, 273},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data) + (c.horizontal ? " horizontal" : " vertical"));
    CaptureState store(at_ms(0));
    for (std::int16_t d : c.data) store.record_wheel(d, c.horizontal, at_ms(0));
    const CaptureMetrics m = store.take_reading(at_ms(1)).metrics;
    // The axis that was not fed must stay at zero, which shows the horizontal flag picks the axis.
    const std::int32_t other_delta = c.horizontal ? m.wheel_delta : m.side_wheel_delta;
    EXPECT_EQ(c.horizontal ? m.side_wheel_delta : m.wheel_delta, c.delta);
    EXPECT_EQ(c.horizontal ? m.side_wheel_right_count : m.wheel_up_count, c.positive);
    EXPECT_EQ(c.horizontal ? m.side_wheel_left_count : m.wheel_down_count, c.negative);
    EXPECT_EQ(other_delta, 0);
  }
}

TEST(CaptureStore, WheelDeltaClampsWhileCountersGoOn) {
  CaptureState store(at_ms(0));
  // 1000 records of 30 notches each, plus one more, make 30001 upward notches. wheel_delta stops
  // at 9999, while the counters keep the full total.
  for (int i = 0; i < 1000; ++i) store.record_wheel(30 * 120, false, at_ms(0));  // 30 notches a record
  store.record_wheel(120, false, at_ms(0));
  for (int i = 0; i < 1000; ++i) store.record_wheel(-30 * 120, true, at_ms(0));
  const CaptureMetrics m = store.take_reading(at_ms(1)).metrics;
  EXPECT_EQ(m.wheel_delta, 9999);
  EXPECT_EQ(m.wheel_up_count, 30001u);
  EXPECT_EQ(m.side_wheel_delta, -9999);
  EXPECT_EQ(m.side_wheel_left_count, 30000u);
  store.record_wheel(-120, false, at_ms(0));
  // A further notch down goes from the clamped 9999 to 9998, so the clamp holds the stored value
  // rather than a hidden raw sum.
  EXPECT_EQ(store.take_reading(at_ms(2)).metrics.wheel_delta, 9998);
}

TEST(CaptureStore, ClearGesture) {
  using B = MouseButton;
  struct Step {
    bool press;
    B button;
  };
  // P and R build press and release steps so the sequences below read like a timeline.
  const auto P = [](B b) { return Step{true, b}; };
  const auto R = [](B b) { return Step{false, b}; };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::uint64_t signals;
  };
  // The expected values show that the signal needs left and right held at the same time, and fires
  // only once both are released. Other buttons, or releasing and pressing right again while left
  // is held, add nothing.
  const std::vector<Case> cases = {
      {"left then right, released in order", {P(B::left), P(B::right), R(B::left), R(B::right)}, 1},
      {"right then left", {P(B::right), P(B::left), R(B::right), R(B::left)}, 1},
      {"never held together", {P(B::left), R(B::left), P(B::right), R(B::right)}, 0},
      {"armed twice, completed once",
       {P(B::left), P(B::right), R(B::right), P(B::right), R(B::right), R(B::left)},
       1},
      {"other buttons do not matter",
       {P(B::left), P(B::middle), P(B::right), R(B::left), P(B::x1), R(B::right), R(B::middle), R(B::x1)},
       1},
      {"two gestures",
       {P(B::left), P(B::right), R(B::left), R(B::right), P(B::right), P(B::left), R(B::left), R(B::right)},
       2},
      {"still held", {P(B::left), P(B::right), R(B::left)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_ms(0));
    // Every event uses the same time, so only the order of steps decides the outcome.
    for (const Step& s : c.steps) s.press ? store.press_button(s.button, at_ms(0)) : store.release_button(s.button, at_ms(0));
    EXPECT_EQ(store.take_reading(at_ms(1)).clear_signal, c.signals);
  }
}

TEST(CaptureStore, ClearSignalSurvivesResetsAndCountsStayPerButton) {
  CaptureState store(at_ms(0));
  for (int i = 0; i < 3; ++i) {
    store.press_button(MouseButton::left, at_ms(0));
    store.press_button(MouseButton::right, at_ms(0));
    store.release_button(MouseButton::right, at_ms(0));
    store.release_button(MouseButton::left, at_ms(0));
  }
  store.press_button(MouseButton::x2, at_ms(0));
  CaptureReading r = store.take_reading(at_ms(1));
  EXPECT_EQ(r.clear_signal, 3u);
  // The expected counts follow a down/up pair per button in left, middle, right, x1, x2 order:
  // three left and right gestures, plus one x2 press that is still held.
  EXPECT_EQ(r.metrics.button_counts, (ButtonCounts{3, 3, 0, 0, 3, 3, 0, 0, 1, 0}));
  EXPECT_EQ(r.metrics.buttons, (ButtonStates{false, false, false, false, true}));

  store.clear();
  store.set_enabled(false, at_ms(2));
  store.set_enabled(true, at_ms(3));
  r = store.take_reading(at_ms(4));
  // clear_signal stays at 3 through clear and a disable/enable cycle, while button counts and held
  // states are reset.
  EXPECT_EQ(r.clear_signal, 3u);
  EXPECT_EQ(r.metrics.button_counts, ButtonCounts{});
  EXPECT_EQ(r.metrics.buttons, ButtonStates{});
}

TEST(CaptureStore, PointsCarryTheButtonsHeldAfterTheirEvent) {
  CaptureState store(at_ms(0));
  store.press_button(MouseButton::right, at_ms(0));
  store.record_movement(1, 1);
  store.release_button(MouseButton::right, at_ms(0));
  store.record_movement(1, 1);
  const auto points = store.take_reading(at_ms(1)).points;
  ASSERT_EQ(points.size(), 2u);
  // The first point was recorded while right was held, and the second after it was released. Each
  // point captures the button state current when it was recorded.
  EXPECT_TRUE(points[0].buttons.right);
  EXPECT_FALSE(points[1].buttons.right);
}

TEST(NearestStandardRate, TiesKeepTheLowerRate) {
  // The expected values fit rounding to 125, 250, 500, 1000, 2000, 4000 or 8000 Hz, clamped at
  // both ends. An exact midpoint such as 187.5 (between 125 and 250), 750, 1500, 3000 or 6000 goes
  // to the lower rate.
  const std::vector<std::pair<double, std::uint32_t>> cases = {
      {1.0, 125},     {60.0, 125},    {187.5, 125},   {187.6, 250},   {750.0, 500},   {987.6, 1000},
      {1003.4, 1000}, {1500.0, 1000}, {3000.0, 2000}, {6000.0, 4000}, {7999.0, 8000}, {1e9, 8000},
  };
  for (const auto& [rate, nominal] : cases) EXPECT_EQ(nearest_standard_rate(rate), nominal) << rate;
}

// Drives the estimator through two readings `span_us` apart with `reports` evenly spaced reports between
// them. The first reading lies 400 ms after construction, so the second one is the first 500 ms or more
// after the estimate's last update, and its base sample is the first reading.
CaptureReading estimate(CaptureState& store, std::int64_t reports, std::int64_t span_us) {
  // 400 ms after construction, so the second reading lies at least 500 ms past the start.
  const std::int64_t t1 = 400'000;
  // The report lands 1 ms before the reading, inside the 180 ms activity window checked in the
  // resting test.
  store.record_report(at_us(t1 - 1000));  // active at the first reading
  (void)store.take_reading(at_us(t1));
  // Report i lands at t1 + span × i / reports, using integer division, so the last report falls
  // exactly on the second reading.
  for (std::int64_t i = 1; i <= reports; ++i) store.record_report(at_us(t1 + span_us * i / reports));
  return store.take_reading(at_us(t1 + span_us));
}

TEST(RateEstimate, ObservedNominalAndStability) {
  struct Case {
    std::string name;
    std::int64_t reports, span_us;
    std::uint32_t observed, nominal;
    double stability;
  };
  // The stability values fit the rounded observed rate over the nominal rate, times 100, capped at
  // 100. For example, 60/125 gives 48, 988/1000 gives 98.8, and 750/500 is capped at 100.
  const std::vector<Case> cases = {
      {"1003.4/s", 200, 199'322, 1003, 1000, 100.0},  // 200 / 0.199322 s = 1003.40
      {"987.6/s", 192, 194'410, 988, 1000, 98.8},     // 192 / 0.194410 s = 987.60
      {"750/s", 150, 200'000, 750, 500, 100.0},      {"60/s", 12, 200'000, 60, 125, 48.0},
      {"8 kHz", 1600, 200'000, 8000, 8000, 100.0},   {"997/s over 100 ms", 100, 100'301, 997, 1000, 99.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureState store(at_us(0));
    const CaptureReading r = estimate(store, c.reports, c.span_us);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.observed_rate, c.observed);
    EXPECT_EQ(r.polling_rate, c.nominal);
    EXPECT_DOUBLE_EQ(r.stability, c.stability);
  }
}

// A steady 1000 Hz mouse polled at 60 Hz: the estimate appears only after 500 ms, then changes at most
// every 500 ms, and equals the report count over the last ~200 ms divided by that span.
TEST(RateEstimate, SteadyPollingTimeline) {
  CaptureState store(at_us(0));
  // One report every millisecond from 1 ms, a steady 1000 Hz source.
  std::int64_t next_report = 1000;
  std::uint32_t last_observed = 0;
  std::int64_t last_change_us = 0;
  int changes = 0;
  // counts[0] = 0 lines index poll up with the count at that poll, so counts[poll - 11] is the
  // base sample's count.
  std::vector<std::int64_t> counts(1, 0);  // reports counted at each poll
  for (int poll = 1; poll <= 120; ++poll) {
    const std::int64_t now = poll * 16'667;
    for (; next_report <= now; next_report += 1000) store.record_report(at_us(next_report));
    // After the loop, reports up to next_report - 1000 are recorded. At poll 1 (16667 µs) that is
    // 16 reports, so (17000 - 1000) / 1000 = 16.
    counts.push_back((next_report - 1000) / 1000);
    const CaptureReading r = store.take_reading(at_us(now));
    ASSERT_TRUE(r.active);
    if (now < 500'000) {
      EXPECT_EQ(r.observed_rate, 0u) << "no estimate within the first 500 ms";
    }
    if (r.observed_rate != last_observed) {
      // Any change in the estimate must come at least 500 ms after the previous one.
      EXPECT_GE(now - last_change_us, 500'000);
      // Samples are 16.667 ms apart: the base lies 11 polls (183.3 ms) back.
      const auto between = static_cast<double>(counts[static_cast<std::size_t>(poll)] -
                                               counts[static_cast<std::size_t>(poll - 11)]);
      EXPECT_EQ(r.observed_rate, static_cast<std::uint32_t>(std::lround(between / (11 * 0.016667))));
      EXPECT_EQ(r.polling_rate, 1000u);
      last_observed = r.observed_rate;
      last_change_us = now;
      ++changes;
    }
  }
  // Exactly one change: the first estimate after 500 ms, which later updates reproduce.
  EXPECT_EQ(changes, 1) << "a steady rate reads the same after every update";
}

TEST(RateEstimate, BaseCloserThan50msKeepsTheEstimateButMovesTheUpdateTime) {
  CaptureState store(at_us(0));
  const auto reports = [&](std::int64_t from_us, std::int64_t to_us, std::int64_t step_us) {
    for (std::int64_t t = from_us + step_us; t <= to_us; t += step_us) store.record_report(at_us(t));
  };
  // The update happens at the second reading, 600 ms after construction.
  ASSERT_EQ(estimate(store, 200, 200'000).observed_rate, 1000u);  // updated at 600 ms
  reports(600'000, 1'120'000, 1000);
  // This reading at 1.12 s is the first since 600 ms, so history holds a single sample and the
  // 1000 estimate is kept.
  EXPECT_EQ(store.take_reading(at_us(1'120'000)).observed_rate, 1000u) << "a single recent sample: kept";
  // Now 3000 reports a second, polled irregularly: no reading between 1.12 s and 1.58 s.
  reports(1'120'000, 1'580'000, 333);
  // 1.58 s is only 460 ms after the 1.12 s update, so no new evaluation is due.
  EXPECT_EQ(store.take_reading(at_us(1'580'000)).observed_rate, 1000u) << "within 500 ms of the update";
  reports(1'580'000, 1'620'000, 333);
  // 500 ms after 1.12 s an evaluation is due, but the base is under 50 ms old. The estimate is
  // kept and the update time moves to 1.62 s.
  EXPECT_EQ(store.take_reading(at_us(1'620'000)).observed_rate, 1000u) << "base only 40 ms back: kept";
  reports(1'620'000, 1'750'000, 333);
  // Had the update time stayed at 1.12 s, this reading would measure ~3000/s from the 1.58 s base.
  EXPECT_EQ(store.take_reading(at_us(1'750'000)).observed_rate, 1000u);
  reports(1'750'000, 2'120'000, 333);
  // Another 500 ms after the moved update time, at 2.12 s. Since no reading fell in between, the
  // base is the sample taken now, which keeps the estimate again.
  const CaptureReading r = store.take_reading(at_us(2'120'000));
  EXPECT_EQ(r.observed_rate, 1000u) << "the base is the newest sample itself";
  // One report every 250 µs, which is 4000 per second.
  reports(2'120'000, 2'450'000, 250);
  (void)store.take_reading(at_us(2'450'000));
  reports(2'450'000, 2'620'000, 250);
  const CaptureReading later = store.take_reading(at_us(2'620'000));
  // 2.62 s is 500 ms after 2.12 s, and the 2.45 s reading supplies a base far enough back.
  EXPECT_EQ(later.observed_rate, 4000u) << "the next regular evaluation measures the new rate";
  EXPECT_EQ(later.polling_rate, 4000u);
}

TEST(RateEstimate, RestingMouseDropsToInactiveButKeepsTheNominalRate) {
  CaptureState store(at_us(0));
  ASSERT_EQ(estimate(store, 200, 200'000).polling_rate, 1000u);  // last report at 600 ms
  const CaptureReading still_active = store.take_reading(at_us(780'000));
  // The last report was at 600 ms, so 780 ms is exactly 180 ms later and still counts as active.
  // One microsecond more makes the mouse inactive.
  EXPECT_TRUE(still_active.active) << "exactly 180 ms after the last report";
  const CaptureReading rest = store.take_reading(at_us(780'001));
  EXPECT_FALSE(rest.active);
  EXPECT_EQ(rest.observed_rate, 0u);
  EXPECT_EQ(rest.stability, 0.0);
  EXPECT_EQ(rest.polling_rate, 1000u);

  // clear discards the nominal rate that resting kept.
  store.clear();
  const CaptureReading cleared = store.take_reading(at_us(790'000));
  EXPECT_FALSE(cleared.active);
  EXPECT_EQ(cleared.polling_rate, 0u);
}

TEST(RateEstimate, MovementResumingAfterRestWaits500msForAnEstimate) {
  CaptureState store(at_us(0));
  ASSERT_EQ(estimate(store, 200, 200'000).observed_rate, 1000u);
  (void)store.take_reading(at_us(2'000'000));  // inactive: history restarts at 2 s
  std::int64_t t = 2'000'000;
  for (int poll = 1; poll <= 40; ++poll) {
    const std::int64_t now = 2'000'000 + poll * 16'667;
    // One report every 500 µs, so 2000 per second.
    for (; t + 500 <= now; t += 500) store.record_report(at_us(t + 500));  // 2000/s now
    const CaptureReading r = store.take_reading(at_us(now));
    if (now - 2'000'000 < 500'000) {
      EXPECT_EQ(r.observed_rate, 0u) << now;
    } else {
      // The tolerance allows for the 500 µs reports not dividing evenly into 16.667 ms poll spans.
      EXPECT_NEAR(r.observed_rate, 2000.0, 10.0);
      EXPECT_EQ(r.polling_rate, 2000u);
      return;
    }
  }
  // Reached only if none of the 40 polls, about 667 ms in all, produced an estimate.
  FAIL() << "no estimate after 500 ms";
}

}  // namespace
}  // namespace kestrav
