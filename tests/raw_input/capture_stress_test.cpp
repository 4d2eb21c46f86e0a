// The capture store between a fast capture thread and a 60 Hz reader, and the timing window between its
// writer and a reader copying it. Run under ThreadSanitizer (preset tsan) it shows the lock and the atomics
// are used race-free; in any build it checks that nothing is lost, duplicated, reordered or torn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "raw_input/capture_state.hpp"

namespace kestrav {
namespace {

using namespace std::chrono_literals;

struct Fed {
  std::uint64_t moves = 0, presses = 0, releases = 0, notches = 0, reports = 0;
};

// Feeds one press or release, a wheel notch every 8th event, a move and a report per event until `stop`:
// one event per `interval` (spinning, as a 20 kHz mouse would), or as fast as the machine allows.
Fed feed(CaptureState& store, std::atomic<bool>& stop, std::int32_t& x,
         std::chrono::nanoseconds interval = std::chrono::nanoseconds::zero()) {
  Fed fed;
  auto next = CaptureClock::now();
  for (std::uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
    if (interval.count() > 0) {
      next += interval;
      while (CaptureClock::now() < next) {
      }
    }
    const auto button = static_cast<MouseButton>(i / 2 % mouse_button_count);
    if (i % 2 == 0) {
      store.press_button(button, CaptureClock::now()), ++fed.presses;
    } else {
      store.release_button(button, CaptureClock::now()), ++fed.releases;
    }
    if (i % 8 == 0) {
      const bool horizontal = (i / 8) % 2 == 1;
      store.record_wheel(120, horizontal, CaptureClock::now());
      store.record_wheel_event(WheelEvent{0, horizontal, 120, std::nullopt}, CaptureClock::now());
      ++fed.notches;
    }
    store.record_movement(++x, 7);
    ++fed.moves;
    store.record_report(CaptureClock::now());
    ++fed.reports;
    if (i % 64 == 0) std::this_thread::yield();
  }
  return fed;
}

TEST(CaptureStress, ResetsInterleavedWithAFastWriter) {
  CaptureState store(CaptureClock::now());
  std::atomic<bool> stop{false};
  std::int32_t x = 0;
  Fed fed;
  std::thread writer([&] { fed = feed(store, stop, x); });

  std::int32_t last_x = 0;
  std::uint64_t clear_signal = 0;
  TimingWindow::Copy timing_copy;
  for (int poll = 0; poll < 60; ++poll) {
    const CaptureReading r = store.take_reading(CaptureClock::now());
    for (const CapturePoint& p : r.points) {
      ASSERT_GT(p.screen_x, last_x) << "a point handed over twice or out of order";
      last_x = p.screen_x;
    }
    const LiveTiming timing = store.timing(CaptureClock::now(), timing_copy);
    ASSERT_LE(timing_copy.reports.size(), TimingWindow::capacity);
    ASSERT_EQ(timing.figures.intervals.reports, timing_copy.reports.size());
    ASSERT_TRUE(std::is_sorted(timing_copy.reports.begin(), timing_copy.reports.end()))
        << "one writer on a steady clock: a report out of order is a slot read while overwritten";
    ASSERT_GE(r.clear_signal, clear_signal);
    clear_signal = r.clear_signal;
    ASSERT_LE(r.stability, 100.0);
    const InputFaults faults = store.input_faults();
    for (const ButtonFaults& b : faults.buttons) ASSERT_LE(b.releases, b.presses + 1);
    if (poll % 7 == 3) store.clear();
    if (poll % 11 == 5) store.set_enabled(poll % 2 == 0, CaptureClock::now());
    std::this_thread::sleep_for(16ms);
  }
  stop = true;
  writer.join();
  EXPECT_GT(fed.moves, 1000u);
}

TEST(CaptureStress, ReaderSeesEverythingTheWriterFed) {
  CaptureState store(CaptureClock::now());
  std::atomic<bool> stop{false};
  std::int32_t x = 0;
  Fed fed;
  std::thread writer([&] { fed = feed(store, stop, x, 50us); });  // 20 kHz

  std::uint64_t points = 0;
  std::int32_t last_x = 0;
  bool dropped = false;
  CaptureReading r;
  const auto read = [&] {
    r = store.take_reading(CaptureClock::now(), std::move(r.points));
    for (const CapturePoint& p : r.points) {
      dropped = dropped || p.screen_x != last_x + 1;
      ASSERT_EQ(p.dx, p.screen_x == 1 ? 0 : 1) << "deltas follow the recorded order";
      last_x = p.screen_x;
    }
    points += r.points.size();
  };
  for (int poll = 0; poll < 40; ++poll) {
    read();
    std::this_thread::sleep_for(16ms);
  }
  stop = true;
  writer.join();
  read();

  if (dropped) GTEST_SKIP() << "the reader fell more than 8192 points behind; the bound dropped some";
  EXPECT_EQ(points, fed.moves);
  const ButtonCounts& c = r.metrics.button_counts;
  EXPECT_EQ(c.left_down + c.middle_down + c.right_down + c.x1_down + c.x2_down, fed.presses);
  EXPECT_EQ(c.left_up + c.middle_up + c.right_up + c.x1_up + c.x2_up, fed.releases);
  EXPECT_EQ(r.metrics.wheel_up_count + r.metrics.side_wheel_right_count, fed.notches);
  const InputFaults faults = store.input_faults();
  std::uint64_t fault_presses = 0;
  for (const ButtonFaults& b : faults.buttons) fault_presses += b.presses;
  EXPECT_EQ(fault_presses, fed.presses) << "the detector saw every press";
  EXPECT_EQ(faults.vertical.events + faults.horizontal.events, fed.notches);
  EXPECT_EQ(static_cast<std::uint64_t>(r.metrics.wheel_delta + r.metrics.side_wheel_delta),
            std::min<std::uint64_t>(fed.notches / 2, 9999) +
                std::min<std::uint64_t>(fed.notches - fed.notches / 2, 9999));
}

// The ring wraps every 65 536 reports, many times during each copy: a copy must still be one unbroken run
// of reports (report n at n µs), and count exactly the drops among them.
TEST(CaptureStress, TimingWindowCopiesStayWholeWhileTheRingWraps) {
  constexpr std::uint64_t drop_every = 8192;  // the drop ring then outlasts any copy by far
  TimingWindow window;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      window.add_report(TimePoint{} + std::chrono::microseconds(n));
      if ((n + 1) % drop_every == 0) window.add_dropped(1);  // lies between reports n and n + 1
      written.store(n + 1, std::memory_order_relaxed);
      if (n % 1024 == 0) std::this_thread::yield();
    }
  });
  while (written.load(std::memory_order_relaxed) <= TimingWindow::capacity) std::this_thread::yield();

  // A writer this fast may overwrite a whole ring while one copy is taken (the copy is then empty, which
  // is right); go on until enough copies held something.
  TimingWindow::Copy copy;
  std::size_t copies_checked = 0;
  const auto give_up = CaptureClock::now() + 3s;
  for (int i = 0; copies_checked < 200 && CaptureClock::now() < give_up; ++i) {
    if (i % 10 == 9) window.restart();
    // `now` at the clock's origin: the window's start lies before every report, so only the ring bounds
    // the copy.
    window.copy(TimePoint{}, copy);
    ASSERT_LE(copy.reports.size(), TimingWindow::capacity);
    if (copy.reports.empty()) continue;
    const auto first = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(copy.reports.front().time_since_epoch())
            .count());
    for (std::size_t k = 1; k < copy.reports.size(); ++k) {
      ASSERT_EQ(copy.reports[k] - copy.reports[k - 1], std::chrono::microseconds(1))
          << "a torn copy at position " << k << " of " << copy.reports.size();
    }
    const std::uint64_t last = first + copy.reports.size() - 1;
    // Drops between the first report and the last one; the one right after the last may be seen or not.
    const std::uint64_t inside = last / drop_every - first / drop_every;
    const bool one_after = (last + 1) % drop_every == 0;
    ASSERT_GE(copy.dropped, inside);
    ASSERT_LE(copy.dropped, inside + (one_after ? 1 : 0));
    ++copies_checked;
    std::this_thread::yield();
  }
  stop = true;
  writer.join();
  EXPECT_GE(copies_checked, 20u);
}

// Each report's two words are stored apart: a copy must never pair one report's time with another's
// counts, nor keep a slot the writer was overwriting.
TEST(CaptureStress, ReportHistoryCopiesStayWholeWhileTheRingWraps) {
  const auto history = std::make_unique<ReportHistory>();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      const auto low = static_cast<std::int32_t>(n & 0x3fffffff);
      history->add_report(TimePoint{} + std::chrono::microseconds(n), low, -low);
      if (n % 64 == 0) history->add_button(TimePoint{} + std::chrono::microseconds(n), MouseButton::left, true);
      written.store(n + 1, std::memory_order_relaxed);
      if (n % 1024 == 0) std::this_thread::yield();
    }
  });
  while (written.load(std::memory_order_relaxed) <= ReportHistory::capacity) std::this_thread::yield();

  ReportHistory::Copy copy;
  std::size_t copies_checked = 0;
  const auto give_up = CaptureClock::now() + 3s;
  for (int i = 0; copies_checked < 50 && CaptureClock::now() < give_up; ++i) {
    if (i % 10 == 9) history->restart();
    history->copy(copy);
    ASSERT_LE(copy.reports.size(), ReportHistory::capacity);
    for (std::size_t k = 0; k < copy.reports.size(); ++k) {
      const HistoryReport& r = copy.reports[k];
      ASSERT_EQ(r.dx, static_cast<std::int32_t>(r.at_us & 0x3fffffff)) << "a torn report at " << k;
      ASSERT_EQ(r.dy, -r.dx);
      if (k > 0) {
        ASSERT_EQ(r.at_us - copy.reports[k - 1].at_us, 1) << "a gap or a stale slot at " << k;
      }
    }
    for (const HistoryMark& mark : copy.marks) {
      ASSERT_EQ(mark.at_us % 64, 0) << "a torn mark";
    }
    if (!copy.reports.empty()) ++copies_checked;
    std::this_thread::yield();
  }
  stop = true;
  writer.join();
  EXPECT_GE(copies_checked, 10u);
}

}  // namespace
}  // namespace kestrav
