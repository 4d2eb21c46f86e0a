// The live timing window: which reports and drops a copy holds (the window's cut, the ring's bound, a
// restart), and the store that feeds it. The window under a concurrent writer is in capture_stress_test.cpp.
#include "raw_input/timing_window.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "raw_input/capture_state.hpp"
#include "timeline.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;
using test::at_ms;
using test::at_us;

// Adds `count` reports `interval_us` apart, the first at `first_us`.
void add_run(TimingWindow& window, std::int64_t first_us, std::size_t count, std::int64_t interval_us) {
  for (std::size_t i = 0; i < count; ++i)
    window.add_report(at_us(first_us + static_cast<std::int64_t>(i) * interval_us));
}

std::vector<TimePoint> copy_at(const TimingWindow& window, TimePoint now) {
  TimingWindow::Copy copy;
  window.copy(now, copy);
  return copy.reports;
}

TEST(TimingWindow, KeepsTheReportsOfTheLastSecondsInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> report_ms;
    std::int64_t now_ms;
    std::vector<std::int64_t> kept_ms;
  };
  const Case cases[] = {
      {"nothing yet", {}, 1000, {}},
      {"a report exactly 5 s old is kept, an older one is not",
       {999, 1000, 3000, 6000},
       6000,
       {1000, 3000, 6000}},
      {"all older than the window", {0, 100, 200}, 5201, {}},
      // A device's stamps may lead the reader's clock a little (evdev realtime stamps, re-anchored).
      {"reports later than now are kept", {500, 1005}, 1000, {500, 1005}},
      // Two mice, or a clock that was set: the order is the order they came, as timing_figures expects.
      {"times that go back keep their order", {7000, 500, 8000, 6500}, 10000, {7000, 8000, 6500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimingWindow window;
    for (std::int64_t ms : c.report_ms) window.add_report(at_ms(ms));
    std::vector<TimePoint> expected;
    for (std::int64_t ms : c.kept_ms) expected.push_back(at_ms(ms));
    EXPECT_EQ(copy_at(window, at_ms(c.now_ms)), expected);
  }
}

TEST(TimingWindow, SteadyEightKilohertzForEightSecondsKeepsFiveSeconds) {
  TimingWindow window;
  add_run(window, 0, 64'001, 125);  // 0 to 8 s inclusive
  const std::vector<TimePoint> kept = copy_at(window, at_ms(8000));
  ASSERT_EQ(kept.size(), 40'001u);
  EXPECT_EQ(kept.front(), at_ms(3000));
  EXPECT_EQ(kept.back(), at_ms(8000));
}

TEST(TimingWindow, MoreReportsThanTheRingHoldsKeepTheLastOnesAndSaySo) {
  struct Case {
    const char* name;
    std::size_t extra;
    std::int64_t interval_us;
    std::size_t kept;
    bool overflowed;
  };
  const Case cases[] = {
      {"one short of full, nothing lost", 0, 10, TimingWindow::capacity - 1, false},
      // The writer might be storing the next report over the oldest one: a copy leaves that slot out.
      {"full: the oldest slot is left out", 1, 10, TimingWindow::capacity - 1, true},
      // 20 kHz for 3.3 s: the oldest 1000 reports were within the window and are gone.
      {"over by 1000 inside the window", 1001, 50, TimingWindow::capacity - 1, true},
      // 1 kHz for 66.5 s: the ring holds more than the window, so nothing the window wants is lost.
      {"over, but the lost ones were older than the window", 1000, 1000, 5001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimingWindow window;
    const std::size_t total = TimingWindow::capacity - 1 + c.extra;
    add_run(window, 0, total, c.interval_us);
    const TimePoint last = at_us(static_cast<std::int64_t>(total - 1) * c.interval_us);
    TimingWindow::Copy copy;
    window.copy(last, copy);
    ASSERT_EQ(copy.reports.size(), c.kept);
    EXPECT_EQ(copy.reports.back(), last);
    EXPECT_EQ(copy.reports.front(),
              last - std::chrono::microseconds(c.interval_us) * static_cast<std::int64_t>(c.kept - 1));
    EXPECT_EQ(copy.overflowed, c.overflowed);
  }
}

TEST(TimingWindow, CountsTheDropsAmongTheKeptReports) {
  // A 1 kHz stream from 0 to 8 s, read at 8 s: the window keeps 3 s to 8 s (reports 3000 to 8000).
  struct Drop {
    std::size_t after_report;  // added after this report (its index), before the next one
    std::uint64_t count;
  };
  struct Case {
    const char* name;
    std::vector<Drop> drops;
    std::uint64_t counted;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"before the window", {{1000, 5}}, 0},
      // It lies between report 2999 (left out) and 3000: no interval of the window spans it.
      {"just before the first report kept", {{2999, 5}}, 0},
      {"just after the first report kept", {{3000, 5}}, 5},
      {"inside, summed", {{4000, 2}, {6000, 3}, {7000, 1}}, 6},
      {"after the last report", {{8000, 4}}, 4},
      {"a count of zero is no drop", {{5000, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimingWindow window;
    for (std::size_t i = 0; i <= 8000; ++i) {
      window.add_report(at_ms(static_cast<std::int64_t>(i)));
      for (const Drop& d : c.drops) {
        if (d.after_report == i) window.add_dropped(d.count);
      }
    }
    TimingWindow::Copy copy;
    window.copy(at_ms(8000), copy);
    ASSERT_EQ(copy.reports.size(), 5001u);
    EXPECT_EQ(copy.dropped, c.counted);
  }
}

TEST(TimingWindow, RestartForgetsReportsAndDrops) {
  TimingWindow window;
  add_run(window, 0, 100, 1000);
  window.add_dropped(3);
  window.restart();
  EXPECT_TRUE(copy_at(window, at_ms(100)).empty());

  add_run(window, 200'000, 3, 1000);
  window.add_dropped(1);
  TimingWindow::Copy copy;
  window.copy(at_ms(202), copy);
  EXPECT_EQ(copy.reports, (std::vector<TimePoint>{at_ms(200), at_ms(201), at_ms(202)}));
  EXPECT_EQ(copy.dropped, 1u) << "only the drop after the restart";
}

TEST(TimingWindow, AReusedCopyKeepsItsRoom) {
  TimingWindow window;
  add_run(window, 0, 10, 1000);
  TimingWindow::Copy copy;
  window.copy(at_ms(10), copy);
  const TimePoint* room = copy.reports.data();
  add_run(window, 10'000, 40'000, 125);
  window.copy(at_ms(5010), copy);
  EXPECT_EQ(copy.reports.size(), 40'000u);
  EXPECT_EQ(copy.reports.data(), room) << "the second copy allocated";
}

TEST(TimingWindow, FiguresCarryTheSourceTheDropsAndTheLength) {
  TimingWindow window(2s);
  add_run(window, 0, 3001, 1000);  // 1 kHz, 0 to 3 s
  TimingWindow::Copy scratch;
  LiveTiming live = window.figures(at_ms(3000), TimeSource::device, scratch);
  EXPECT_EQ(live.figures.intervals.reports, 2001u);
  EXPECT_EQ(live.figures.intervals.nearest_rate, 1000u);
  EXPECT_EQ(live.figures.verdict, TimingVerdict::ok);
  EXPECT_EQ(live.source, TimeSource::device);
  EXPECT_EQ(live.window, 2s);
  EXPECT_EQ(live.dropped, 0u);
  EXPECT_FALSE(live.overflowed);

  window.add_dropped(2);
  window.add_report(at_ms(3001));
  live = window.figures(at_ms(3001), TimeSource::device, scratch);
  EXPECT_EQ(live.dropped, 2u);
  EXPECT_EQ(live.figures.verdict, TimingVerdict::fell_behind);
}

// The store's side: what feeds the window, and what restarts it.
TEST(CaptureStoreTiming, ReportsFeedTheWindowUntilAResetOrWhileDisabled) {
  CaptureState store(at_ms(0));
  TimingWindow::Copy scratch;
  EXPECT_EQ(store.time_source(), TimeSource::delivery);
  store.set_time_source(TimeSource::device);

  for (std::int64_t ms = 1; ms <= 300; ++ms) store.record_report(at_ms(ms));
  store.add_dropped(1);
  store.record_report(at_ms(301));
  LiveTiming live = store.timing(at_ms(301), scratch);
  EXPECT_EQ(live.figures.intervals.reports, 301u);
  EXPECT_EQ(live.dropped, 1u);
  EXPECT_EQ(live.source, TimeSource::device);
  EXPECT_EQ(live.window, TimingWindow::default_length);

  store.clear();
  live = store.timing(at_ms(302), scratch);
  EXPECT_EQ(live.figures.intervals.reports, 0u);
  EXPECT_EQ(live.dropped, 0u);
  EXPECT_EQ(live.source, TimeSource::device) << "a clear keeps the time source";

  store.record_report(at_ms(303));
  store.set_enabled(false, at_ms(304));
  store.record_report(at_ms(305));
  store.add_dropped(7);
  EXPECT_EQ(store.timing(at_ms(306), scratch).figures.intervals.reports, 0u) << "set_enabled restarts";

  store.set_enabled(true, at_ms(307));
  store.record_report(at_ms(308));
  store.record_report(at_ms(309));
  live = store.timing(at_ms(310), scratch);
  EXPECT_EQ(live.figures.intervals.reports, 2u);
  EXPECT_EQ(live.dropped, 0u);
}

}  // namespace
}  // namespace kestrav
