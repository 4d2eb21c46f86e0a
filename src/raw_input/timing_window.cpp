#include "raw_input/timing_window.hpp"

#include <algorithm>
#include <limits>

namespace kestrav {
namespace {

using std::chrono::nanoseconds;

// The first index of a ring of `size` slots the writer cannot have touched since a reader began copying,
// given the count it had written when the copy was done (`after`): the writer may be storing index
// `after` (the slot of index after − size) without having counted it yet.
std::uint64_t untouched_from(std::uint64_t after, std::uint64_t size) noexcept {
  return after >= size ? after - size + 1 : 0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

TimingWindow::TimingWindow(std::chrono::seconds length)
    : m_length(length), m_times(std::make_unique<std::atomic<std::int64_t>[]>(capacity)) {}

void TimingWindow::add_report(TimePoint time) noexcept {
  const std::uint64_t n = m_written.load(std::memory_order_relaxed);  // this thread is the only writer
  // Release on the slot as well as on the count: a reader that saw this value then sees the count that
  // says the slot's previous report is gone (see copy()).
  m_times[n & mask].store(time.time_since_epoch().count(), std::memory_order_release);
  m_written.store(n + 1, std::memory_order_release);
}

void TimingWindow::add_dropped(std::uint64_t count) noexcept {
  if (count == 0) return;
  const std::uint64_t d = m_drops_written.load(std::memory_order_relaxed);
  const std::size_t slot = d % drop_capacity;
  m_drop_at[slot].store(m_written.load(std::memory_order_relaxed), std::memory_order_release);
  m_drop_count[slot].store(count, std::memory_order_release);
  m_drops_written.store(d + 1, std::memory_order_release);
}

void TimingWindow::restart() noexcept {
  m_restart.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}

void TimingWindow::copy(TimePoint now, Copy& out) const {
  out.reports.reserve(capacity);  // once: a handed-back copy keeps its room
  out.reports.clear();
  out.dropped = 0;
  out.overflowed = false;

  // The reports: every published slot since the restart that the ring still holds, then those the writer
  // may have overwritten meanwhile are left out.
  const std::uint64_t end = m_written.load(std::memory_order_acquire);
  const std::uint64_t restart = std::min(m_restart.load(std::memory_order_acquire), end);
  const std::uint64_t begin = std::max(restart, end > capacity ? end - capacity : 0);
  out.reports.resize(static_cast<std::size_t>(end - begin));
  for (std::uint64_t i = begin; i < end; ++i) {
    out.reports[i - begin] = TimePoint(nanoseconds(m_times[i & mask].load(std::memory_order_relaxed)));
  }
  // A slot read above that already held a newer report was stored with release: after this fence the
  // count below includes that report, so untouched_from() excludes the slot.
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t first_valid =
      std::min(end, std::max(begin, untouched_from(m_written.load(std::memory_order_relaxed), capacity)));

  // Only the window's reports, their order kept (times from several mice need not increase).
  const TimePoint cutoff = now - m_length;
  std::size_t kept = 0;
  std::uint64_t first_kept = end;
  for (std::uint64_t i = first_valid; i < end; ++i) {
    const TimePoint t = out.reports[i - begin];
    if (t < cutoff) continue;
    if (kept == 0) first_kept = i;
    out.reports[kept++] = t;  // kept <= i - begin: never ahead of the reading
  }
  out.reports.resize(kept);
  // Reports since the restart are gone from the ring, and the oldest one left is inside the window: the
  // gone ones may have been inside it too.
  out.overflowed = first_valid > restart && kept > 0 && first_kept == first_valid;
  if (kept == 0) return;

  // The drops between the first report kept and the last one copied, by the same protocol.
  std::array<std::uint64_t, drop_capacity> at{};
  std::array<std::uint64_t, drop_capacity> count{};
  const std::uint64_t drops_end = m_drops_written.load(std::memory_order_acquire);
  const std::uint64_t drops_begin = drops_end > drop_capacity ? drops_end - drop_capacity : 0;
  for (std::uint64_t d = drops_begin; d < drops_end; ++d) {
    at[d - drops_begin] = m_drop_at[d % drop_capacity].load(std::memory_order_relaxed);
    count[d - drops_begin] = m_drop_count[d % drop_capacity].load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t drops_valid =
      std::max(drops_begin, untouched_from(m_drops_written.load(std::memory_order_relaxed), drop_capacity));
  for (std::uint64_t d = drops_valid; d < drops_end; ++d) {
    const std::uint64_t a = at[d - drops_begin];
    if (a > first_kept && a <= end) out.dropped = saturating_add(out.dropped, count[d - drops_begin]);
  }
}

LiveTiming TimingWindow::figures(TimePoint now, TimeSource source, Copy& scratch) const {
  copy(now, scratch);
  LiveTiming live;
  live.figures = timing_figures(scratch.reports, source, scratch.dropped);
  live.source = source;
  live.dropped = scratch.dropped;
  live.window = m_length;
  live.overflowed = scratch.overflowed;
  return live;
}

}  // namespace kestrav
