// Windows hotplug watcher internals, exposed for the Wine tests: the handling of one WM_DEVICECHANGE as a
// function of (wParam, the broadcast structure), and the device query it uses.
// Windows-only; included by win32_device_notify_watcher.cpp and tests/wine.
#pragma once

// <dbt.h> needs the types of <windows.h> first.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <string>

#include "device_event.hpp"

namespace kestrav::win32 {

// What query_device_ids reads from an open HID interface. Usages are absent when the capabilities could
// not be read.
struct DeviceIds {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::uint16_t> usage_page;
  std::optional<std::uint16_t> usage;
};

// Opens `path` with access 0 (no read or write rights: enough for attributes and capabilities, allowed
// even for mice the system holds exclusively), reads HidD_GetAttributes, then HidD_GetPreparsedData and
// HidP_GetCaps, and closes it. Nothing when the device cannot be opened or its attributes cannot be read.
std::optional<DeviceIds> query_device_ids(const std::wstring& path);

using DeviceIdQuery = std::optional<DeviceIds> (*)(const std::wstring& path);

// `dbcc_name` of a device-interface broadcast: the UTF-16 text from byte offset 28 up to its terminator,
// never read past `dbcc_size`. The second form is the same text in UTF-8, unpaired surrogates as U+FFFD.
std::wstring notification_path_wide(const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast);

// The event for one WM_DEVICECHANGE: DBT_DEVICEARRIVAL gives Arrived, DBT_DEVICEREMOVECOMPLETE Removed;
// any other wParam, a null `header` or a broadcast other than a device interface gives nothing. IDs come
// from `query` and, when it finds nothing, from the path.
std::optional<DeviceEvent> device_event_from_notification(WPARAM wparam, const DEV_BROADCAST_HDR* header,
                                                          DeviceIdQuery query = query_device_ids);

// The hidden window's procedure: every WM_DEVICECHANGE is answered 0, arrivals and removals are sent
// through event_sender_slot(); all else goes to DefWindowProcW.
LRESULT CALLBACK hotplug_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kestrav::win32
