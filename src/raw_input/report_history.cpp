#include "raw_input/report_history.hpp"

namespace kestrav {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

constexpr std::uint64_t has_counts_bit = 1;

std::int64_t time_ns(TimePoint time) noexcept {
  return duration_cast<nanoseconds>(time.time_since_epoch()).count();
}

std::int64_t ns_to_us(std::int64_t ns) noexcept {
  return duration_cast<microseconds>(nanoseconds(ns)).count();
}

std::uint64_t pack_pair(std::int32_t high, std::int32_t low) noexcept {
  return (std::uint64_t{static_cast<std::uint32_t>(high)} << 32) | static_cast<std::uint32_t>(low);
}

// A report: the time in ns shifted left once, the low bit saying whether counts follow; dx and dy in the
// second word. The capture clock's ns fit in 62 bits for 146 years.
HistoryReport decode_report(std::uint64_t first, std::uint64_t second) noexcept {
  HistoryReport report;
  report.at_us = ns_to_us(static_cast<std::int64_t>(first) >> 1);
  report.has_counts = (first & has_counts_bit) != 0;
  if (report.has_counts) {
    report.dx = static_cast<std::int32_t>(static_cast<std::uint32_t>(second >> 32));
    report.dy = static_cast<std::int32_t>(static_cast<std::uint32_t>(second));
  }
  return report;
}

// A mark: the time in ns; then the kind (bits 0-7), the button (8-15) and the wheel's notches (32-63).
HistoryMark decode_mark(std::uint64_t first, std::uint64_t second) noexcept {
  HistoryMark mark;
  mark.at_us = ns_to_us(static_cast<std::int64_t>(first));
  const auto kind = static_cast<std::uint8_t>(second & 0xff);
  mark.kind = kind <= static_cast<std::uint8_t>(HistoryMarkKind::wheel) ? static_cast<HistoryMarkKind>(kind)
                                                                        : HistoryMarkKind::wheel;
  const auto button = static_cast<std::uint8_t>((second >> 8) & 0xff);
  mark.button = button < mouse_button_count ? static_cast<MouseButton>(button) : MouseButton::left;
  mark.amount = static_cast<std::int32_t>(static_cast<std::uint32_t>(second >> 32));
  return mark;
}

std::uint64_t pack_mark(HistoryMarkKind kind, MouseButton button, std::int32_t amount) noexcept {
  return (std::uint64_t{static_cast<std::uint32_t>(amount)} << 32) |
         (std::uint64_t{static_cast<std::uint8_t>(button)} << 8) | static_cast<std::uint8_t>(kind);
}

}  // namespace

void ReportHistory::add_report(TimePoint time, std::optional<std::int32_t> dx,
                               std::optional<std::int32_t> dy) noexcept {
  const bool counted = dx.has_value() && dy.has_value();
  const std::uint64_t first = (static_cast<std::uint64_t>(time_ns(time)) << 1) | (counted ? has_counts_bit : 0);
  m_reports.push(first, counted ? pack_pair(*dx, *dy) : 0);
}

void ReportHistory::add_button(TimePoint time, MouseButton button, bool pressed) noexcept {
  m_marks.push(static_cast<std::uint64_t>(time_ns(time)),
               pack_mark(pressed ? HistoryMarkKind::press : HistoryMarkKind::release, button, 0));
}

void ReportHistory::add_wheel(TimePoint time, std::int32_t notches) noexcept {
  if (notches == 0) return;
  m_marks.push(static_cast<std::uint64_t>(time_ns(time)),
               pack_mark(HistoryMarkKind::wheel, MouseButton::left, notches));
}

void ReportHistory::add_dropped(std::uint64_t count) noexcept {
  if (count == 0) return;
  // The report count now: the drop lies between report `written` − 1 and the next one.
  m_drops.push(m_reports.written(), count);
}

void ReportHistory::restart() noexcept {
  m_restart_reports.store(m_reports.written(), std::memory_order_release);
  m_restart_marks.store(m_marks.written(), std::memory_order_release);
  m_restart_drops.store(m_drops.written(), std::memory_order_release);
}

void ReportHistory::copy(Copy& out) const {
  out.reports.reserve(capacity);  // once: a handed-back copy keeps its room
  const std::uint64_t restart = m_restart_reports.load(std::memory_order_acquire);
  const std::uint64_t first = m_reports.copy_from(restart, out.reports, decode_report);
  out.lost = first > restart ? first - restart : 0;

  m_marks.copy_from(m_restart_marks.load(std::memory_order_acquire), out.marks, decode_mark);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> drops;
  m_drops.copy_from(m_restart_drops.load(std::memory_order_acquire), drops,
                    [](std::uint64_t at, std::uint64_t count) { return std::pair{at, count}; });
  out.drops.clear();
  const std::uint64_t end = first + out.reports.size();
  for (const auto& [at, count] : drops) {
    // After report at − 1: kept when that report is among those copied.
    if (at > first && at <= end) out.drops.emplace_back(static_cast<std::size_t>(at - 1 - first), count);
  }
}

}  // namespace kestrav
