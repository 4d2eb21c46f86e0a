#include "measure_report.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli_text.hpp"
#include "lib/timing_json.hpp"
#include "util/json_writer.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

// A longer path is cut with "…".
constexpr std::size_t max_path_chars = 4096;

// The device column of the table and the live line: the path as shown_text gives it, left-aligned in 20
// characters (a longer one whole).
std::string path_column(const std::string& path) {
  std::string column = shown_text(path, max_path_chars);
  if (column.size() < 20) column.resize(20, ' ');
  return column;
}

double microseconds(std::chrono::nanoseconds value) {
  return std::chrono::duration<double, std::micro>(value).count();
}

std::string number(double value) {
  std::string text;
  append_json_number(text, value);
  return text;
}

struct FaultTotals {
  std::uint64_t presses = 0, chatter = 0, wheel_events = 0, blips = 0;
};

FaultTotals fault_totals(const InputFaults& faults) {
  FaultTotals t;
  for (const ButtonFaults& b : faults.buttons) {
    t.presses += b.presses;
    t.chatter += b.chatter();
  }
  for (const WheelFaults* w : {&faults.vertical, &faults.horizontal}) {
    t.wheel_events += w->events;
    t.blips += w->reverse_blips + w->leading_blips;
  }
  return t;
}

// The USB link's timing, when there is a USB link with an interval.
std::optional<usb_link::LinkTiming> ceiling_timing(const DeviceMeasurement& m) {
  if (!m.link || m.link->kind != usb_link::LinkKind::usb) return std::nullopt;
  return usb_link::link_timing(m.link->usb, m.rules);
}

}  // namespace

std::optional<std::string> measurement_ceiling_note(const DeviceMeasurement& measurement) {
  const std::optional<usb_link::LinkTiming> timing = ceiling_timing(measurement);
  if (!timing) return std::nullopt;
  const auto comparison = usb_link::compare_to_ceiling(measurement.stats.rate_hz, timing->ceiling_hz);
  if (!comparison) return std::nullopt;
  return usb_link::link_summary(*measurement.link, measurement.rules) + "; " +
         usb_link::ceiling_sentence(*comparison);
}

std::string measurement_json(const DeviceMeasurement& measurement) {
  const IntervalStats& stats = measurement.stats;
  // The path is outside text (named by the user, or by udev): C1 controls and invalid UTF-8 escaped too.
  std::string json = "{\"path\":" + echo_input(measurement.path, max_path_chars);
  json += ",\"reports\":";
  append_json_integer(json, stats.reports);
  json += ",\"span_us\":" + number(microseconds(stats.span));
  json += ",\"rate_hz\":" + number(stats.rate_hz);
  json += ",\"nearest_rate\":";
  append_json_integer(json, stats.nearest_rate);
  json += ",\"interval_us\":";
  append_interval_us_json(json, stats.intervals);
  json += ",\"dropped\":";
  append_json_integer(json, measurement.dropped);
  json += ",\"clock\":";
  append_json_string(json, measurement.clock);
  const FaultTotals faults = fault_totals(measurement.faults);
  json += ",\"presses\":";
  append_json_integer(json, faults.presses);
  json += ",\"chatter\":";
  append_json_integer(json, faults.chatter);
  json += ",\"wheel_events\":";
  append_json_integer(json, faults.wheel_events);
  json += ",\"blips\":";
  append_json_integer(json, faults.blips);
  json += ",\"link\":";
  usb_link::append_link_json(json, measurement.link, measurement.rules);
  json += ",\"ceiling_note\":";
  if (const std::optional<std::string> note = measurement_ceiling_note(measurement)) {
    append_json_string(json, *note);
  } else {
    json += "null";
  }
  return json + "}";
}

std::string measurement_table_header() {
  char line[200];
  std::snprintf(line, sizeof line, "%-20s %8s %10s %9s %7s %10s %9s %9s %9s %9s %9s %7s %7s %5s %s", "device",
                "reports", "span ms", "rate Hz", "nearest", "ceiling Hz", "p1 us", "p50 us", "p99 us", "p99.9 us",
                "max us", "dropped", "chatter", "blips", "clock");
  return line;
}

std::string measurement_table_row(const DeviceMeasurement& m) {
  const IntervalStats& s = m.stats;
  const IntervalPercentiles i = s.intervals.value_or(IntervalPercentiles{});
  char ceiling[32] = "-";
  if (const auto timing = ceiling_timing(m)) std::snprintf(ceiling, sizeof ceiling, "%g", timing->ceiling_hz);
  char line[400];
  const FaultTotals faults = fault_totals(m.faults);
  std::snprintf(line, sizeof line,
                " %8llu %10.3f %9.2f %7u %10s %9.1f %9.1f %9.1f %9.1f %9.1f %7llu %7llu %5llu %.*s",
                static_cast<unsigned long long>(s.reports), microseconds(s.span) / 1000.0, s.rate_hz,
                s.nearest_rate, ceiling, microseconds(i.p1), microseconds(i.p50), microseconds(i.p99),
                microseconds(i.p999), microseconds(i.max), static_cast<unsigned long long>(m.dropped),
                static_cast<unsigned long long>(faults.chatter), static_cast<unsigned long long>(faults.blips),
                static_cast<int>(m.clock.size()), m.clock.data());
  return path_column(m.path) + line;
}

DevicesOutput devices_output(std::span<const usb_link::MouseReport> reports, usb_link::HostRules rules) {
  DevicesOutput output;
  for (const usb_link::MouseReport& report : reports) {
    usb_link::append_mouse_report_json(output.out, report, rules, max_path_chars);
    output.out += '\n';
    if (!report.link) {
      output.err += "devices: no link facts for " + shown_text(report.path, max_path_chars) + ": " +
                    report.link_reason + '\n';
    }
  }
  return output;
}

std::span<const TimePoint> recent_reports(std::span<const TimePoint> report_times,
                                          std::chrono::microseconds window) {
  if (report_times.empty()) return report_times;
  const TimePoint from = report_times.back() - window;
  // Stamps are in order on the monotonic clock; on a realtime clock set back, the search still ends at a
  // valid place and the statistics leave the negative interval out.
  const auto first = std::lower_bound(report_times.begin(), report_times.end(), from);
  return report_times.subspan(static_cast<std::size_t>(first - report_times.begin()));
}

std::string measurement_live_line(const std::string& path, std::uint64_t reports,
                                  const IntervalStats& recent) {
  const IntervalPercentiles i = recent.intervals.value_or(IntervalPercentiles{});
  char line[300];
  std::snprintf(line, sizeof line, " %8llu reports   last second: %9.2f Hz (%u)  p50 %7.1f us  max %7.1f us",
                static_cast<unsigned long long>(reports), recent.rate_hz, recent.nearest_rate,
                microseconds(i.p50), microseconds(i.max));
  return path_column(path) + line;
}

}  // namespace kestrav::cli
