// The trials of a live session, for the page's guided CPI measurement.
//
// One writer, the capture thread (add_counts, add_uncounted, through the store's record_report): each call is
// wait-free, constant time and allocation-free, a few relaxed stores between two of a sequence counter. One
// reader at a time (the command thread, a few times a second while the page's view is open): copy() takes no
// lock; it copies what was published and tries again when the writer was between its two sequence stores.
// restart() may come from any thread.
//
// Times are µs on the store's time line (micros_since_start); nothing here reads a clock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "diagnosis/cpi_measure.hpp"

namespace kestrav::cpi {

class TrialTracker {
 public:
  // Trials kept since the last restart; older ones are forgotten (a guided measurement makes ten or so).
  static constexpr std::size_t capacity = 64;

  // A reader's copy. Kept between requests, its room is reused.
  struct Copy {
    std::vector<TrialCounts> trials;    // ended, in order; at most capacity + 1
    std::optional<TrialCounts> moving;  // the run under way, while it may still grow
    bool counted_reports = false;       // a report with counts came since the restart
    bool uncounted_reports = false;     // a report without counts came (a backend that knows none)
  };

  TrialTracker() = default;
  TrialTracker(const TrialTracker&) = delete;
  TrialTracker& operator=(const TrialTracker&) = delete;

  // Writer: a report with counts (dx or dy not 0) at `at_us`.
  void add_counts(std::uint64_t at_us, std::int32_t dx, std::int32_t dy) noexcept;
  // Writer: a report whose counts the backend does not know (X11's pointer events).
  void add_uncounted() noexcept;

  // Any thread: forgets every trial so far. A run under way at `now_us` is left out too, however long it goes
  // on: the writer does not hear of the restart, the reader leaves out every run begun before it.
  void restart(std::uint64_t now_us) noexcept;

  // Reader: the trials since the last restart that have ended by `now_us` (the run under way has ended once
  // `now_us` is trial_gap_us past its last report).
  void copy(std::uint64_t now_us, Copy& out) const;

 private:
  struct Slot {
    std::atomic<std::uint64_t> first_us{0}, last_us{0}, reports{0};
    std::atomic<std::int64_t> sum_dx{0}, sum_dy{0};
    void store(const TrialCounts& run) noexcept;
    TrialCounts load() const noexcept;
  };

  // Written by the writer only, between an odd and an even value of m_sequence.
  std::atomic<std::uint64_t> m_sequence{0};
  std::array<Slot, capacity> m_trials;    // trial n in slot n % capacity
  std::atomic<std::uint64_t> m_ended{0};  // trials ever ended
  Slot m_open;                            // the run under way

  TrialSplitter m_splitter;  // the writer's own

  std::atomic<std::uint64_t> m_since_us{0};  // trials that began before are left out
  std::atomic<bool> m_counted{false};
  std::atomic<bool> m_uncounted{false};
};

}  // namespace kestrav::cpi
