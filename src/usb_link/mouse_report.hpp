// One mouse node as devices and the page's get_capture_devices show it: who it is, whether it can be
// used as it is (and why not), and its link. Portable: the platform's lister (capture_devices.hpp) fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "usb_link/usb_link.hpp"

namespace kestrav::usb_link {

struct MouseReport {
  std::string path;
  std::string name;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool readable = false;
  std::optional<std::string> reason = std::nullopt;  // why it cannot be used as it is
  std::optional<LinkFacts> link = std::nullopt;
  std::string link_reason = {};                      // why `link` is nothing
};

// {"path":...,"name":...,"vendor_id":N,"product_id":N,"readable":B,"reason":null|text,"link":...}: the path
// and name quoted as outside text (echo_input, cut at `max_text_chars`), the link as append_link_json.
void append_mouse_report_json(std::string& out, const MouseReport& report, HostRules rules,
                              std::size_t max_text_chars);

// {"rules":"linux"|"windows","devices":[...]}: the page's answer, every report as above.
void append_mouse_reports_json(std::string& out, std::span<const MouseReport> reports, HostRules rules);

}  // namespace kestrav::usb_link
