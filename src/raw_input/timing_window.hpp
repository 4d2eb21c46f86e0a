// The live window of report times: the reports of the last few seconds, kept for the page's timing
// statistics (timing_stats.hpp) while the capture thread goes on recording.
//
// One writer, the capture thread (add_report and add_dropped, through the store's record_report and
// add_dropped): each call is wait-free, constant time and allocation-free, a few relaxed and release stores.
// Readers (copy, figures; the command thread, a few times a second) take no lock either: they copy the ring
// and check afterwards which slots the writer may have overwritten meanwhile, and drop those. The figures
// are computed on the copy. restart() may come from any thread.
//
// Capacity: 65 536 reports, 8.2 s at 8 kHz (8 kHz × 5 s is 40 000; the rest is room for a second mouse or a
// faster device). When more reports come within the window, the oldest are overwritten: a copy then holds
// the last `capacity` − 1 reports, which span less than the window, and says so (`overflowed`). (A copy
// always leaves out the slot the writer may be filling next, the oldest once the ring is full.)
//
// Time is an argument: nothing here reads a clock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raw_input/capture_clock.hpp"
#include "raw_input/timing_stats.hpp"

namespace kestrav {

// The figures of a live window and what the page needs to read them.
struct LiveTiming {
  TimingFigures figures;
  TimeSource source = TimeSource::delivery;
  std::uint64_t dropped = 0;  // dropped events among the window's reports (also in the verdict)
  std::chrono::seconds window{5};
  bool overflowed = false;  // the window held more reports than the ring: the figures cover fewer seconds
};

class TimingWindow {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 16;
  // Drop records kept (a drop is rare: the kernel's buffer overflowed); older ones are forgotten.
  static constexpr std::size_t drop_capacity = 64;
  static constexpr std::chrono::seconds default_length{5};

  // A reader's copy. Kept between requests, its room is reused: a steady reader allocates nothing.
  struct Copy {
    std::vector<TimePoint> reports;  // in the order they came
    std::uint64_t dropped = 0;       // events dropped between the first report copied and the last one
    bool overflowed = false;
  };

  // Allocates the ring (512 KiB), once.
  explicit TimingWindow(std::chrono::seconds length = default_length);
  TimingWindow(const TimingWindow&) = delete;
  TimingWindow& operator=(const TimingWindow&) = delete;

  // Writer (one thread). A report made at `time`; the times need not increase (several mice, a clock set).
  void add_report(TimePoint time) noexcept;
  // The backend counted `count` dropped events just now: they belong between the last report added and
  // the next one.
  void add_dropped(std::uint64_t count) noexcept;

  // Any thread: forgets every report and drop so far (the store's clear and set_enabled). A report the
  // writer is adding at the same moment may land on either side.
  void restart() noexcept;

  // Reader: the reports made at `now` − length or later (later than `now` too: a device's stamp may lead the
  // reader's clock by a little), in the order they came, and the drops among them.
  void copy(TimePoint now, Copy& out) const;
  // Reader: the timing figures of copy(now), with the verdict for `source`. `scratch` holds the copy.
  LiveTiming figures(TimePoint now, TimeSource source, Copy& scratch) const;

  std::chrono::seconds length() const noexcept { return m_length; }

 private:
  static constexpr std::uint64_t mask = capacity - 1;
  static_assert((capacity & mask) == 0, "the ring indexes by mask");

  const std::chrono::seconds m_length;
  // Report n (counting from the first ever added) lives in slot n & mask, as nanoseconds of the capture
  // clock's epoch.
  std::unique_ptr<std::atomic<std::int64_t>[]> m_times;
  std::atomic<std::uint64_t> m_written{0};  // reports ever added; slot of the next one
  std::atomic<std::uint64_t> m_restart{0};  // m_written at the last restart: older reports are gone

  // Drop record d (counting from the first) in slot d % drop_capacity: the report count when it came
  // (it lies between reports `at` − 1 and `at`) and how many events.
  std::array<std::atomic<std::uint64_t>, drop_capacity> m_drop_at{};
  std::array<std::atomic<std::uint64_t>, drop_capacity> m_drop_count{};
  std::atomic<std::uint64_t> m_drops_written{0};
};

}  // namespace kestrav
