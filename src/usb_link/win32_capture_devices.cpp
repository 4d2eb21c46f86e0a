// The raw-input mice with their USB links (win32_usb_link.hpp). Windows reads every mouse without opening
// it, so none is unreadable; the reasons of a silent mouse are the window's (foreground, registration),
// which the capture thread knows, not this list.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "hotplug/device_ids.hpp"
#include "usb_link/capture_devices.hpp"
#include "usb_link/capture_diagnosis.hpp"
#include "usb_link/win32_usb_link.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::usb_link {

HostRules host_rules() noexcept {
  return HostRules::windows;
}

namespace {

// The capture thread's hidden window's class (src/raw_input/win32_capture_thread.cpp).
constexpr wchar_t capture_class_name[] = L"KestravCapture";

// Where this process's mouse raw input (usage page 1, usage 2) goes, and whose window is in front.
RawInputRegistration raw_input_registration() {
  RawInputRegistration state;
  UINT count = 0;
  GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE));
  std::vector<RAWINPUTDEVICE> registered(count);
  if (count > 0 && GetRegisteredRawInputDevices(registered.data(), &count, sizeof(RAWINPUTDEVICE)) != static_cast<UINT>(-1)) {
    for (const RAWINPUTDEVICE& device : registered) {
      if (device.usUsagePage != 1 || device.usUsage != 2 || device.hwndTarget == nullptr) continue;
      WCHAR name[64] = {};
      GetClassNameW(device.hwndTarget, name, 64);
      state.to_capture = std::wcscmp(name, capture_class_name) == 0;
    }
  }
  DWORD process = 0;
  if (HWND foreground = GetForegroundWindow()) GetWindowThreadProcessId(foreground, &process);
  state.foreground_is_ours = process == GetCurrentProcessId();
  return state;
}

}  // namespace

Result<std::vector<MouseReport>> list_mouse_reports(const ListOptions& options) {
  const std::optional<std::string> window_reason =
      options.raw_input_diagnosis ? raw_input_reason(raw_input_registration()) : std::nullopt;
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
    report.reason = window_reason;
    const Win32Link link = read_win32_link(name);
    report.link = link.link;
    report.link_reason = link.reason;
    reports.push_back(std::move(report));
  }
  std::sort(reports.begin(), reports.end(), [](const MouseReport& a, const MouseReport& b) { return a.path < b.path; });
  return reports;
}

}  // namespace kestrav::usb_link
