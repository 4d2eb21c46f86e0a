// The report history: what a copy holds (each report's time and counts, the marks, the drops), the ring's
// bound and what it counts as lost, a restart, and the store's operations that feed it. The history under
// a concurrent writer is in capture_stress_test.cpp.
#include "raw_input/report_history.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "raw_input/capture_state.hpp"
#include "timeline.hpp"

namespace kestrav {
namespace {

using test::at_ms;
using test::at_us;
using test::int_max;
using test::int_min;

ReportHistory::Copy copy_of(const ReportHistory& history) {
  ReportHistory::Copy copy;
  history.copy(copy);
  return copy;
}

TEST(ReportHistory, ReportsComeBackAsTheyWereAdded) {
  struct Case {
    const char* name;
    TimePoint time;
    std::optional<std::int32_t> dx, dy;
    HistoryReport expected;
  };
  const Case cases[] = {
      {"counts", at_us(1'000'250), 3, -4, {1'000'250, 3, -4, true}},
      {"no counts (X11)", at_us(7), std::nullopt, std::nullopt, {7, 0, 0, false}},
      {"zero counts are still counts", at_us(9), 0, 0, {9, 0, 0, true}},
      // Packed into one word: a sign bit of dy must not reach dx.
      {"the extremes of both counts", at_us(11), int_min, int_max, {11, int_min, int_max, true}},
      {"dx extreme, dy -1", at_us(12), int_max, -1, {12, int_max, -1, true}},
      // The time shares its word with the counts flag.
      {"a time before the clock's origin", at_us(-5'000), 1, 1, {-5'000, 1, 1, true}},
      {"sub-µs time rounds towards zero", TimePoint{} + std::chrono::nanoseconds(1'999), 1, 2, {1, 1, 2, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto history = std::make_unique<ReportHistory>();
    history->add_report(c.time, c.dx, c.dy);
    const ReportHistory::Copy copy = copy_of(*history);
    ASSERT_EQ(copy.reports.size(), 1u);
    EXPECT_EQ(copy.reports.front(), c.expected);
    EXPECT_EQ(copy.lost, 0u);
  }
}

TEST(ReportHistory, MarksAndDropsKeepTheirPlaceAmongTheReports) {
  const auto history = std::make_unique<ReportHistory>();
  history->add_dropped(5);  // before any report: no report to follow, left out
  history->add_report(at_ms(1), 1, 0);
  history->add_button(at_ms(2), MouseButton::x2, true);
  history->add_dropped(3);  // after report 0
  history->add_wheel(at_ms(3), -2);
  history->add_wheel(at_ms(3), 0);  // a part of a notch: no mark
  history->add_dropped(0);          // nothing to say
  history->add_report(at_ms(4), 0, 1);
  history->add_button(at_ms(5), MouseButton::x2, false);
  history->add_report(at_ms(6));
  history->add_dropped(2);  // after report 2, the last one

  const ReportHistory::Copy copy = copy_of(*history);
  EXPECT_EQ(copy.reports.size(), 3u);
  const std::vector<HistoryMark> marks{{2000, HistoryMarkKind::press, MouseButton::x2, 0},
                                       {3000, HistoryMarkKind::wheel, MouseButton::left, -2},
                                       {5000, HistoryMarkKind::release, MouseButton::x2, 0}};
  EXPECT_EQ(copy.marks, marks);
  const std::vector<std::pair<std::size_t, std::uint64_t>> drops{{0, 3}, {2, 2}};
  EXPECT_EQ(copy.drops, drops);
}

TEST(ReportHistory, ARestartForgetsEverythingBeforeIt) {
  const auto history = std::make_unique<ReportHistory>();
  history->add_report(at_ms(1), 1, 1);
  history->add_button(at_ms(1), MouseButton::left, true);
  history->add_dropped(4);
  history->restart();
  EXPECT_TRUE(copy_of(*history).reports.empty());
  EXPECT_TRUE(copy_of(*history).marks.empty());
  history->add_report(at_ms(2), 2, 2);
  history->add_dropped(1);
  const ReportHistory::Copy copy = copy_of(*history);
  EXPECT_EQ(copy.reports, (std::vector<HistoryReport>{{2000, 2, 2, true}}));
  EXPECT_TRUE(copy.marks.empty());
  EXPECT_EQ(copy.drops, (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, 1}}));
  EXPECT_EQ(copy.lost, 0u);
}

TEST(ReportHistory, HoldsAMinuteAtEightKilohertzAndCountsWhatFallsOut) {
  struct Case {
    const char* name;
    std::size_t reports;
    bool restart_after_first_half;
    std::size_t kept;
    std::uint64_t lost;
  };
  constexpr std::size_t capacity = ReportHistory::capacity;
  const Case cases[] = {
      // 8 kHz for 60 s: all of it.
      {"60 s at 8 kHz", 480'000, false, 480'000, 0},
      {"one short of the ring", capacity - 1, false, capacity - 1, 0},
      // A copy leaves out the slot the writer may be filling next: once full, the oldest.
      {"the ring full", capacity, false, capacity - 1, 1},
      {"past the ring", capacity + 1000, false, capacity - 1, 1001},
      // Lost counts only what came since the restart.
      {"past the ring, restarted halfway", capacity + 1000, true, capacity / 2 + 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto history = std::make_unique<ReportHistory>();
    for (std::size_t i = 0; i < c.reports; ++i) {
      history->add_report(at_us(static_cast<std::int64_t>(i) * 125), static_cast<std::int32_t>(i), 0);
      if (c.restart_after_first_half && i + 1 == c.reports / 2) history->restart();
    }
    const ReportHistory::Copy copy = copy_of(*history);
    ASSERT_EQ(copy.reports.size(), c.kept);
    EXPECT_EQ(copy.lost, c.lost);
    // The newest are the ones kept, in order.
    EXPECT_EQ(copy.reports.back().dx, static_cast<std::int32_t>(c.reports - 1));
    EXPECT_EQ(copy.reports.front().dx, static_cast<std::int32_t>(c.reports - c.kept));
  }
}

TEST(ReportHistory, TheStoreFeedsItAndItsClearRestartsIt) {
  CaptureState store(at_ms(0));
  ReportHistory::Copy copy;
  store.record_report(at_ms(1), MotionCounts{5, -6});
  store.record_report(at_ms(2));
  store.press_button(MouseButton::right, at_ms(3));
  store.release_button(MouseButton::right, at_ms(4));
  store.record_wheel(240, false, at_ms(5));
  store.record_wheel(60, false, at_ms(6));  // under a notch
  store.add_dropped(2);
  store.copy_history(copy);
  EXPECT_EQ(copy.reports, (std::vector<HistoryReport>{{1000, 5, -6, true}, {2000, 0, 0, false}}));
  EXPECT_EQ(copy.marks, (std::vector<HistoryMark>{{3000, HistoryMarkKind::press, MouseButton::right, 0},
                                                   {4000, HistoryMarkKind::release, MouseButton::right, 0},
                                                   {5000, HistoryMarkKind::wheel, MouseButton::left, 2}}));
  EXPECT_EQ(copy.drops, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, 2}}));

  store.clear();
  store.copy_history(copy);
  EXPECT_TRUE(copy.reports.empty());
  EXPECT_TRUE(copy.marks.empty());

  // Off: reports are refused, as by the rest of the store; on again starts empty.
  store.record_report(at_ms(7), MotionCounts{1, 1});
  store.set_enabled(false, at_ms(8));
  store.record_report(at_ms(9), MotionCounts{1, 1});
  store.copy_history(copy);
  EXPECT_TRUE(copy.reports.empty());
  store.set_enabled(true, at_ms(10));
  store.record_report(at_ms(11), MotionCounts{2, 2});
  store.copy_history(copy);
  EXPECT_EQ(copy.reports, (std::vector<HistoryReport>{{11000, 2, 2, true}}));
}

}  // namespace
}  // namespace kestrav
