// The platform's listers' shared part (built into kestrav_capture_devices beside them).
#include "usb_link/capture_devices.hpp"

namespace kestrav::usb_link {

std::optional<MouseReport> describe_mouse(const std::string& path) {
  Result<std::vector<MouseReport>> reports = list_mouse_reports({std::chrono::microseconds(0)});
  if (!reports) return std::nullopt;
  for (MouseReport& report : reports.value()) {
    if (report.path == path) return std::move(report);
  }
  return std::nullopt;
}

}  // namespace kestrav::usb_link
