// The live session's reports since the last clear, for the page's plots: each report's time and counts,
// the button and wheel changes between them, and the events the backend counted as dropped.
//
// Same pattern as the timing window (timing_window.hpp): one writer, the capture thread (add_report,
// add_mark, add_dropped, through the store's operations), each call wait-free, constant time and
// allocation-free; readers (copy; the command thread, at most twice a second) take no lock: they copy the
// rings and then drop the slots the writer may have overwritten meanwhile. restart() may come from any
// thread.
//
// Capacity: 524 288 reports (2^19), 65.5 s at 8 kHz. An entry is two 64-bit words (16 bytes), so the ring
// is 8 MiB, allocated once with the store. Reports that the ring no longer holds are counted (`lost`), so
// the plot can say that it starts later than the last clear.
//
// Time is an argument: nothing here reads a clock.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "raw_input/capture_clock.hpp"
#include "raw_input/mouse_button.hpp"

namespace kestrav {

// A report as the history gives it back: µs of the capture clock's epoch.
struct HistoryReport {
  std::int64_t at_us = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool has_counts = false;  // false: the backend gave no counts (X11)
  friend bool operator==(const HistoryReport&, const HistoryReport&) = default;
};

enum class HistoryMarkKind : std::uint8_t { press, release, wheel };
struct HistoryMark {
  std::int64_t at_us = 0;
  HistoryMarkKind kind = HistoryMarkKind::press;
  MouseButton button = MouseButton::left;  // press and release
  std::int32_t amount = 0;                 // wheel: notches, the sign is the direction
  friend bool operator==(const HistoryMark&, const HistoryMark&) = default;
};

// One writer, readers that copy: the slots of a ring of two-word entries. Entry n (counting from the first
// ever pushed) lives in slot n % Capacity.
template <std::size_t Capacity>
class WordPairRing {
 public:
  static constexpr std::size_t capacity = Capacity;
  static_assert((Capacity & (Capacity - 1)) == 0, "the ring indexes by mask");

  WordPairRing() : m_slots(std::make_unique<Slot[]>(Capacity)) {}

  // Writer only.
  void push(std::uint64_t first, std::uint64_t second) noexcept {
    const std::uint64_t n = m_written.load(std::memory_order_relaxed);
    Slot& slot = m_slots[n & mask];
    // Release on the slot as well as on the count: a reader that saw either word then sees the count that
    // says the slot's previous entry is gone.
    slot.first.store(first, std::memory_order_release);
    slot.second.store(second, std::memory_order_release);
    m_written.store(n + 1, std::memory_order_release);
  }
  std::uint64_t written() const noexcept { return m_written.load(std::memory_order_acquire); }

  // Reader: the entries from index `from` on that the ring still holds, each as `decode(first, second)`,
  // into `out` (replaced). Returns the index of out's first entry.
  template <class T, class Decode>
  std::uint64_t copy_from(std::uint64_t from, std::vector<T>& out, Decode decode) const {
    const std::uint64_t end = m_written.load(std::memory_order_acquire);
    from = std::min(from, end);
    const std::uint64_t begin = std::max(from, end > Capacity ? end - Capacity : 0);
    out.resize(static_cast<std::size_t>(end - begin));
    for (std::uint64_t i = begin; i < end; ++i) {
      const Slot& slot = m_slots[i & mask];
      out[i - begin] = decode(slot.first.load(std::memory_order_relaxed),
                              slot.second.load(std::memory_order_relaxed));
    }
    // A slot read above that already held a newer entry was stored with release: after this fence the
    // count below includes that entry. The writer may be storing the entry at the count (the slot of
    // count − Capacity) without having counted it yet, so that slot goes too.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = m_written.load(std::memory_order_relaxed);
    const std::uint64_t untouched = after >= Capacity ? after - Capacity + 1 : 0;
    const std::uint64_t first_valid = std::min(end, std::max(begin, untouched));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first_valid - begin));
    return first_valid;
  }

 private:
  static constexpr std::uint64_t mask = Capacity - 1;
  struct Slot {
    std::atomic<std::uint64_t> first{0};
    std::atomic<std::uint64_t> second{0};
  };
  std::unique_ptr<Slot[]> m_slots;
  std::atomic<std::uint64_t> m_written{0};
};

class ReportHistory {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 19;
  // Button and wheel changes: a few a second, a free-spinning wheel some hundreds.
  static constexpr std::size_t mark_capacity = std::size_t{1} << 14;
  // Drop records (rare: the kernel's buffer overflowed); older ones are forgotten.
  static constexpr std::size_t drop_capacity = 64;

  // A reader's copy, kept between requests: its room is reused.
  struct Copy {
    std::vector<HistoryReport> reports;  // since the restart, in the order they came
    std::vector<HistoryMark> marks;      // since the restart, in the order they came
    // Dropped events after the report at each index of `reports` (index, count), in order; a drop
    // before the first report copied is left out.
    std::vector<std::pair<std::size_t, std::uint64_t>> drops;
    std::uint64_t lost = 0;  // reports since the restart that the ring no longer holds
  };

  // Allocates the rings (8 MiB for the reports), once.
  ReportHistory() = default;
  ReportHistory(const ReportHistory&) = delete;
  ReportHistory& operator=(const ReportHistory&) = delete;

  // Writer (one thread). A report made at `time`, with its counts when the backend knows them.
  void add_report(TimePoint time, std::optional<std::int32_t> dx, std::optional<std::int32_t> dy) noexcept;
  void add_report(TimePoint time) noexcept { add_report(time, std::nullopt, std::nullopt); }
  void add_button(TimePoint time, MouseButton button, bool pressed) noexcept;
  // `notches` of a wheel (its sign the direction); zero adds nothing.
  void add_wheel(TimePoint time, std::int32_t notches) noexcept;
  // The backend counted `count` dropped events just now: after the last report added.
  void add_dropped(std::uint64_t count) noexcept;

  // Any thread: forgets everything so far (the store's clear and set_enabled). An entry the writer adds at
  // the same moment may land on either side.
  void restart() noexcept;

  // Reader: everything since the restart that the rings still hold.
  void copy(Copy& out) const;

 private:
  WordPairRing<capacity> m_reports;
  WordPairRing<mark_capacity> m_marks;
  WordPairRing<drop_capacity> m_drops;
  // The rings' counts at the last restart: older entries are gone.
  std::atomic<std::uint64_t> m_restart_reports{0};
  std::atomic<std::uint64_t> m_restart_marks{0};
  std::atomic<std::uint64_t> m_restart_drops{0};
};

}  // namespace kestrav
