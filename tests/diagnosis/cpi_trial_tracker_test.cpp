#include "diagnosis/cpi_trial_tracker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cpi_strokes.hpp"

namespace kestrav::cpi {
namespace {

using testing::add_stroke;
using testing::Report;

void feed(TrialTracker& tracker, const std::vector<Report>& reports) {
  for (const Report& r : reports) tracker.add_counts(r.at_us, r.dx, r.dy);
}

std::vector<std::uint64_t> counts_at(const TrialTracker& tracker, std::uint64_t now_us) {
  TrialTracker::Copy copy;
  tracker.copy(now_us, copy);
  std::vector<std::uint64_t> out;
  for (const TrialCounts& trial : copy.trials) out.push_back(static_cast<std::uint64_t>(trial.sum_dx));
  return out;
}

TEST(TrialTracker, ATrialEndsForTheReaderHalfASecondAfterItsLastReport) {
  TrialTracker tracker;
  std::vector<Report> reports;
  add_stroke(reports, 1'000, 2000, 0, 100, 1'000);  // last report at 100 ms
  feed(tracker, reports);
  struct Case {
    const char* name;
    std::uint64_t now_us;
    std::vector<std::uint64_t> trials;
    bool moving;
  };
  const Case cases[] = {
      {"still moving", 100'000, {}, true},
      {"499.999 ms after", 599'999, {}, true},
      {"500 ms after", 600'000, {2000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrialTracker::Copy copy;
    tracker.copy(c.now_us, copy);
    EXPECT_EQ(counts_at(tracker, c.now_us), c.trials);
    EXPECT_EQ(copy.moving.has_value(), c.moving);
    EXPECT_TRUE(copy.counted_reports);
    EXPECT_FALSE(copy.uncounted_reports);
  }
  // The next stroke publishes the first; the reader sees it once, not twice.
  reports.clear();
  add_stroke(reports, 2'000'000, 3000, 0, 100, 1'000);
  feed(tracker, reports);
  EXPECT_EQ(counts_at(tracker, 2'100'000), (std::vector<std::uint64_t>{2000}));
  EXPECT_EQ(counts_at(tracker, 9'000'000), (std::vector<std::uint64_t>{2000, 3000}));
}

TEST(TrialTracker, RestartForgetsTrialsAndTheRunUnderWay) {
  TrialTracker tracker;
  std::vector<Report> reports;
  add_stroke(reports, 0, 1000, 0, 50, 1'000);
  add_stroke(reports, 1'000'000, 2000, 0, 50, 1'000);  // under way when the view opens
  feed(tracker, reports);
  tracker.restart(1'020'000);
  reports.clear();
  // The hand goes on moving: the rest of that run is no trial of the new view, the next stroke is.
  add_stroke(reports, 1'050'000, 500, 0, 20, 1'000);
  add_stroke(reports, 2'000'000, 4000, 0, 50, 1'000);
  feed(tracker, reports);
  EXPECT_EQ(counts_at(tracker, 1'030'000), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(counts_at(tracker, 9'000'000), (std::vector<std::uint64_t>{4000}));
}

TEST(TrialTracker, ReportsWithoutCountsAreSaid) {
  TrialTracker tracker;
  tracker.add_uncounted();
  TrialTracker::Copy copy;
  tracker.copy(0, copy);
  EXPECT_TRUE(copy.uncounted_reports);
  EXPECT_FALSE(copy.counted_reports);
  tracker.restart(0);
  tracker.copy(0, copy);
  EXPECT_FALSE(copy.uncounted_reports);
}

TEST(TrialTracker, KeepsTheLastTrialsWhenMoreCame) {
  TrialTracker tracker;
  std::vector<Report> reports;
  const std::uint64_t strokes = TrialTracker::capacity + 6;
  for (std::uint64_t i = 0; i < strokes; ++i)
    add_stroke(reports, i * 1'000'000, 10 + static_cast<std::int64_t>(i), 0, 10, 1'000);
  feed(tracker, reports);
  const std::vector<std::uint64_t> kept = counts_at(tracker, strokes * 1'000'000);
  // The ring's capacity, plus the last stroke, ended for the reader but not yet published.
  ASSERT_EQ(kept.size(), TrialTracker::capacity + 1);
  EXPECT_EQ(kept.front(), 10 + 5u);
  EXPECT_EQ(kept.back(), 10 + strokes - 1);
}

// A writer at 8 kHz and a reader copying all along: every copy is whole (each trial's sums are those of a
// stroke). Meaningful under ThreadSanitizer.
TEST(TrialTracker, ConcurrentReaderSeesWholeTrials) {
  TrialTracker tracker;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::uint64_t t = 0;
    for (int stroke = 0; stroke < 40; ++stroke) {
      for (int i = 0; i < 400; ++i, t += 125) tracker.add_counts(t, 1, 0);
      t += 600'000;
    }
    done.store(true);
  });
  TrialTracker::Copy copy;
  bool torn = false;
  while (!done.load()) {
    tracker.copy(~std::uint64_t{0} / 2, copy);
    // The last trial may be the stroke the writer is still in: at a reading time this far ahead it reads as
    // ended, with what it had so far. Every one before it was published whole.
    for (std::size_t i = 0; i + 1 < copy.trials.size(); ++i) {
      torn = torn || copy.trials[i].sum_dx != 400 || copy.trials[i].reports != 400u;
    }
  }
  writer.join();
  EXPECT_FALSE(torn) << "a published trial was read torn";
  tracker.copy(~std::uint64_t{0} / 2, copy);
  EXPECT_EQ(copy.trials.size(), 40u);
}

}  // namespace
}  // namespace kestrav::cpi
