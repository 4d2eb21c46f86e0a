// The raw-input mice with their USB links (win32_usb_link.hpp). Windows reads every mouse without opening
// it, so none is unreadable; the reasons of a silent mouse are the window's (foreground, registration),
// which the capture thread knows, not this list.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "hotplug/device_ids.hpp"
#include "usb_link/capture_devices.hpp"
#include "usb_link/win32_usb_link.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::usb_link {

HostRules host_rules() noexcept {
  return HostRules::windows;
}

Result<std::vector<MouseReport>> list_mouse_reports(const ListOptions& /*options*/) {
  UINT count = 0;
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == static_cast<UINT>(-1)) {
    return Error{"cannot list raw input devices: " + win32_error_text(GetLastError())};
  }
  std::vector<RAWINPUTDEVICELIST> devices(count);
  const UINT listed = GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (listed == static_cast<UINT>(-1)) {
    return Error{"cannot list raw input devices: " + win32_error_text(GetLastError())};
  }
  devices.resize(listed);
  std::vector<MouseReport> reports;
  for (const RAWINPUTDEVICELIST& device : devices) {
    if (device.dwType != RIM_TYPEMOUSE) continue;
    UINT chars = 0;
    GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, nullptr, &chars);
    std::wstring name(chars, L'\0');
    if (chars == 0 || GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, name.data(), &chars) == static_cast<UINT>(-1)) {
      continue;  // gone since the list
    }
    name.resize(wcsnlen(name.c_str(), name.size()));
    MouseReport report;
    report.path = wide_to_utf8(name);
    const PathIds ids = parse_ids_from_path(report.path);
    report.vendor_id = ids.vendor_id.value_or(0);
    report.product_id = ids.product_id.value_or(0);
    report.readable = true;
    const Win32Link link = read_win32_link(name);
    report.link = link.link;
    report.link_reason = link.reason;
    reports.push_back(std::move(report));
  }
  std::sort(reports.begin(), reports.end(), [](const MouseReport& a, const MouseReport& b) { return a.path < b.path; });
  return reports;
}

}  // namespace kestrav::usb_link
