/*
 * Publishes the capture thread's trials to one reader through a sequence counter. add_counts feeds
 * the splitter, then makes m_sequence odd, writes any ended run into the ring of slots and the
 * open run into m_open, and makes it even again. copy keeps a read only when it found the same
 * even value before and after, and retries otherwise. restart only moves the start time and clears
 * the flags, and copy filters trials by that time.
 */
#include "diagnosis/cpi_trial_tracker.hpp"

namespace kestrav::cpi {
namespace {

// A reader gives up after this many tries in a row that met the writer mid-update (each window is a few
// stores long, so more than one retry is already rare) and keeps what it read last.
constexpr int max_copy_attempts = 1000;

}  // namespace

void TrialTracker::Slot::store(const TrialCounts& run) noexcept {
  first_us.store(run.first_us, std::memory_order_relaxed);
  last_us.store(run.last_us, std::memory_order_relaxed);
  reports.store(run.reports, std::memory_order_relaxed);
  sum_dx.store(run.sum_dx, std::memory_order_relaxed);
  sum_dy.store(run.sum_dy, std::memory_order_relaxed);
}

TrialCounts TrialTracker::Slot::load() const noexcept {
  return {first_us.load(std::memory_order_relaxed), last_us.load(std::memory_order_relaxed),
          sum_dx.load(std::memory_order_relaxed), sum_dy.load(std::memory_order_relaxed),
          reports.load(std::memory_order_relaxed)};
}

void TrialTracker::add_counts(std::uint64_t at_us, std::int32_t dx, std::int32_t dy) noexcept {
  if (dx == 0 && dy == 0) return;
  // Tests before storing, so the flag is written once and not on every report.
  if (!m_counted.load(std::memory_order_relaxed)) m_counted.store(true, std::memory_order_relaxed);
  const std::optional<TrialCounts> ended = m_splitter.add(at_us, dx, dy);

  const std::uint64_t sequence = m_sequence.load(std::memory_order_relaxed);
  m_sequence.store(sequence + 1, std::memory_order_relaxed);
  // The release fence orders the odd sequence value before the slot stores that follow.
  std::atomic_thread_fence(std::memory_order_release);
  if (ended) {
    const std::uint64_t index = m_ended.load(std::memory_order_relaxed);
    m_trials[index % capacity].store(*ended);
    m_ended.store(index + 1, std::memory_order_relaxed);
  }
  m_open.store(m_splitter.open());
  m_sequence.store(sequence + 2, std::memory_order_release);
}

void TrialTracker::add_uncounted() noexcept {
  if (!m_uncounted.load(std::memory_order_relaxed)) m_uncounted.store(true, std::memory_order_relaxed);
}

void TrialTracker::restart(std::uint64_t now_us) noexcept {
  m_since_us.store(now_us, std::memory_order_relaxed);
  m_counted.store(false, std::memory_order_relaxed);
  m_uncounted.store(false, std::memory_order_relaxed);
}

void TrialTracker::copy(std::uint64_t now_us, Copy& out) const {
  out.trials.clear();
  out.trials.reserve(capacity + 1);
  out.moving.reset();
  TrialCounts open;
  for (int attempt = 0; attempt < max_copy_attempts; ++attempt) {
    out.trials.clear();
    const std::uint64_t before = m_sequence.load(std::memory_order_acquire);
    // An odd value means the writer is in the middle of an update.
    if ((before & 1) != 0) continue;
    const std::uint64_t ended = m_ended.load(std::memory_order_relaxed);
    // Only the last capacity trials remain in the ring: with 70 ended, trials 6 to 69 are read
    // from slots n % 64.
    const std::uint64_t first = ended > capacity ? ended - capacity : 0;
    for (std::uint64_t n = first; n < ended; ++n) out.trials.push_back(m_trials[n % capacity].load());
    open = m_open.load();
    // The acquire fence orders the slot loads before the second sequence load; an unchanged value
    // means nothing was rewritten in between.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_sequence.load(std::memory_order_relaxed) == before) break;
  }
  const std::uint64_t since = m_since_us.load(std::memory_order_relaxed);
  // Trials begun before the restart are dropped here, since the writer never learns of restarts.
  std::erase_if(out.trials, [since](const TrialCounts& trial) { return trial.first_us < since; });
  if (open.reports > 0 && open.first_us >= since) {
    // A run idle for trial_gap_us counts as ended, as the splitter would decide at its next
    // report, and becomes a trial if it has enough reports.
    const bool paused = now_us > open.last_us && now_us - open.last_us >= trial_gap_us;
    if (!paused) {
      out.moving = open;
    } else if (const std::optional<TrialCounts> trial = as_trial(open)) {
      out.trials.push_back(*trial);
    }
  }
  out.counted_reports = m_counted.load(std::memory_order_relaxed);
  out.uncounted_reports = m_uncounted.load(std::memory_order_relaxed);
}

}  // namespace kestrav::cpi
