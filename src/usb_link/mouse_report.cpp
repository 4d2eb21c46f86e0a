/*
 * Writes mouse reports as the JSON that devices and the page read. append_mouse_reports_json wraps
 * the reports in a rules/devices object, and append_mouse_report_json writes each report. Each
 * report's link goes to append_link_json under the same HostRules, so its figures follow the same
 * scheduling rule as the "rules" member.
 */
#include "usb_link/mouse_report.hpp"

#include "util/json_writer.hpp"
#include "util/text.hpp"

namespace kestrav::usb_link {

void append_mouse_report_json(std::string& out, const MouseReport& report, HostRules rules,
                              std::size_t max_text_chars) {
  // What the system and the device say, through echo_input: a device's name may hold C1 controls.
  out += "{\"path\":" + echo_input(report.path, max_text_chars);
  out += ",\"name\":" + echo_input(report.name, max_text_chars);
  out += ",\"vendor_id\":";
  append_json_integer(out, report.vendor_id);
  out += ",\"product_id\":";
  append_json_integer(out, report.product_id);
  // One literal writes both the readable flag and the reason key; the reason value follows as a
  // quoted string, or null when there is none.
  out += report.readable ? ",\"readable\":true,\"reason\":" : ",\"readable\":false,\"reason\":";
  if (report.reason) {
    append_json_string(out, *report.reason);
  } else {
    out += "null";
  }
  out += ",\"link\":";
  append_link_json(out, report.link, rules);
  out += '}';
}

void append_mouse_reports_json(std::string& out, std::span<const MouseReport> reports, HostRules rules) {
  out += rules == HostRules::windows ? R"({"rules":"windows","devices":[)" : R"({"rules":"linux","devices":[)";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i != 0) out += ',';
    // Every report's path and name are cut at echo_max_chars here, the shared limit for outside
    // text.
    append_mouse_report_json(out, reports[i], rules, echo_max_chars);
  }
  out += "]}";
}

}  // namespace kestrav::usb_link
