// The output of measure for one device, and of devices, portable so that their form is tested without a
// device.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "raw_input/input_faults.hpp"
#include "raw_input/interval_stats.hpp"
#include "usb_link/mouse_report.hpp"
#include "usb_link/usb_link.hpp"

namespace kestrav::cli {

struct DeviceMeasurement {
  std::string path;
  IntervalStats stats;
  std::uint64_t dropped = 0;  // SYN_DROPPED seen
  std::string_view clock;     // "monotonic" or "realtime"
  InputFaults faults;         // of the buttons and wheels read
  std::optional<usb_link::LinkFacts> link = std::nullopt;  // nothing when the link could not be read
  usb_link::HostRules rules = usb_link::HostRules::linux_xhci;
};

// One JSON object on one line, times in microseconds in their shortest round-trip form:
// {"path":...,"reports":N,"span_us":...,"rate_hz":...,"nearest_rate":1000,"interval_us":{"p1":...,"p50":...,
// "p99":...,"p999":...,"max":...},"dropped":0,"clock":"monotonic","presses":N,"chatter":N,"wheel_events":N,
// "blips":N,"link":{...},"ceiling_note":...}; "interval_us" is null with fewer than two reports, "nearest_rate"
// is 0 without a rate; "presses" and "chatter" over every button, "wheel_events" and "blips" (reverse and
// leading) over both wheels; "link" is devices' link member, "ceiling_note" the sentence of
// measurement_ceiling_note or null.
std::string measurement_json(const DeviceMeasurement& measurement);

// The header line of the readable table, and one device's row under it: the link's ceiling stands after the
// nearest standard rate ("-" without one).
std::string measurement_table_header();
std::string measurement_table_row(const DeviceMeasurement& measurement);

// How the measured rate stands to the link's ceiling, for the line under the table: "USB full speed, endpoint
// asks for 1 ms: ceiling 1000 Hz; the ceiling is met". Nothing without a USB link's ceiling or a rate.
std::optional<std::string> measurement_ceiling_note(const DeviceMeasurement& measurement);

// What devices prints: one JSON line per mouse for standard output, and for standard error one line per
// mouse whose link could not be read ("devices: no link facts for PATH: REASON").
struct DevicesOutput {
  std::string out;
  std::string err;
};
DevicesOutput devices_output(std::span<const usb_link::MouseReport> reports, usb_link::HostRules rules);

// The reports of the last `window` of the device's own time: the tail of `report_times` (oldest first) from
// the newest report's time minus `window` on; empty when there is no report.
std::span<const TimePoint> recent_reports(std::span<const TimePoint> report_times,
                                          std::chrono::microseconds window);

// The live line of one device in a terminal: its report count so far, and the rate and intervals of its
// recent reports (`recent`).
std::string measurement_live_line(const std::string& path, std::uint64_t reports,
                                  const IntervalStats& recent);

}  // namespace kestrav::cli
