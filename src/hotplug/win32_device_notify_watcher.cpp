// Windows hotplug watcher: a hidden window "OrvanHidMonitorWnd" registered for device-interface
// notifications of the HID class. Each arrival or removal becomes one DeviceEvent sent through the
// process-wide sender slot (the window procedure has no other way to reach the channel). A stop request
// posts WM_QUIT to the window's thread, which ends its message loop; the thread then unregisters the
// notifications, destroys the window and empties the slot.

// <dbt.h> needs the types of <windows.h> first.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "device_ids.hpp"
#include "hotplug.hpp"
#include "util/stderr_line.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"
#include "util/win32_hid.hpp"
#include "win32_device_notify.hpp"

namespace kestrav {
namespace win32 {
namespace {

constexpr wchar_t window_class_name[] = L"OrvanHidMonitorWnd";

// The filter's dbcc_size: the structure up to and including a one-character dbcc_name, padded (32 bytes).
constexpr DWORD filter_size = 32;
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == filter_size);
// dbcc_name starts after the header (12 bytes) and the class GUID (16 bytes).
constexpr std::size_t name_offset = 28;
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == name_offset);
// HIDD_ATTRIBUTES as the caller must size it.
constexpr ULONG attributes_size = 12;
static_assert(sizeof(HIDD_ATTRIBUTES) == attributes_size);

// Between a stop request (any thread) and the watcher thread: the thread's id is published only while
// its message loop runs, so WM_QUIT goes to a thread that has a message queue and will read it.
struct WindowThreadStop {
  std::mutex mutex;
  bool requested = false;
  DWORD thread_id = 0;
};

void report_setup_failure(const std::string& what) {
  write_stderr_line("[HID DPI] hotplug watcher stopped: " + what);
}

void report_setup_failure(const char* what, DWORD code) {
  report_setup_failure(std::string(what) + ": " + win32_error_text(code));
}

}  // namespace

std::wstring notification_path_wide(const DEV_BROADCAST_DEVICEINTERFACE_W& broadcast) {
  // NOTE: the name runs to its terminator; dbcc_size bounds the read so that a structure without one (never
  // seen from the system, but possible from another process's broadcast) cannot be read past its end.
  const std::size_t size = broadcast.dbcc_size;
  if (size <= name_offset) return {};
  const std::size_t max_chars = (size - name_offset) / sizeof(wchar_t);
  const wchar_t* name = broadcast.dbcc_name;
  std::size_t length = 0;
  while (length < max_chars && name[length] != L'\0') ++length;
  return std::wstring(name, length);
}

std::optional<DeviceIds> query_device_ids(const std::wstring& path) {
  const Result<HidFunctions>& loaded = system_hid();
  if (!loaded.ok()) return std::nullopt;
  const HidFunctions& hid = loaded.value();
  const OwnedHandle device =
      owned_file_handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!device) return std::nullopt;

  HIDD_ATTRIBUTES attributes{};
  attributes.Size = attributes_size;
  if (!hid.get_attributes(device.get(), &attributes)) return std::nullopt;

  DeviceIds ids;
  ids.vendor_id = attributes.VendorID;
  ids.product_id = attributes.ProductID;

  if (const OwnedPreparsedData preparsed = preparsed_data(hid, device.get())) {
    HIDP_CAPS caps{};
    if (hid.get_caps(preparsed.get(), &caps) >= 0) {  // NTSTATUS: negative is an error
      ids.usage_page = caps.UsagePage;
      ids.usage = caps.Usage;
    }
  }
  return ids;
}

std::optional<DeviceEvent> device_event_from_notification(WPARAM wparam, const DEV_BROADCAST_HDR* header,
                                                          DeviceIdQuery query) {
  DeviceEvent event;
  if (wparam == DBT_DEVICEARRIVAL) {
    event.kind = DeviceEventKind::Arrived;
  } else if (wparam == DBT_DEVICEREMOVECOMPLETE) {
    event.kind = DeviceEventKind::Removed;
  } else {
    return std::nullopt;
  }
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return std::nullopt;

  const auto& broadcast = *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  const std::wstring wide_path = notification_path_wide(broadcast);
  event.path = wide_to_utf8(wide_path);

  if (const std::optional<DeviceIds> ids = query != nullptr ? query(wide_path) : std::nullopt) {
    event.vendor_id = ids->vendor_id;
    event.product_id = ids->product_id;
    event.usage_page = ids->usage_page;
    event.usage = ids->usage;
  } else {
    const PathIds from_path = parse_ids_from_path(event.path);
    event.vendor_id = from_path.vendor_id;
    event.product_id = from_path.product_id;
  }
  return event;
}

LRESULT CALLBACK hotplug_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wparam, lparam);
  // NOTE: nothing may escape into the system's dispatcher; a failure here (out of memory) ends the process.
  [&]() noexcept {
    if (auto event =
            device_event_from_notification(wparam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam))) {
      event_sender_slot().send(std::move(*event));  // a receiver that is gone drops the event
    }
  }();
  return 0;
}

namespace {

// Empties the sender slot when the watcher that filled it ends.
struct SlotRelease {
  bool filled = false;
  ~SlotRelease() {
    if (filled) event_sender_slot().clear();
  }
};

void run_window_watcher(EventSender sender, WindowThreadStop& stop) {
  if (const Result<HidFunctions>& hid = system_hid(); !hid.ok()) {
    report_setup_failure(hid.error());
    return;
  }
  HMODULE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) {
    // The sending end is dropped here, so the monitor sees a closed channel.
    report_setup_failure("GetModuleHandleW", GetLastError());
    return;
  }

  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = hotplug_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = window_class_name;
  RegisterClassW(&window_class);  // a class left by an earlier watcher serves as well

  // Declared first so that it goes last: no window of ours can send once the slot is empty.
  const SlotRelease slot{event_sender_slot().fill(std::move(sender))};

  const OwnedWindow window(CreateWindowExW(0, window_class_name, window_class_name, 0, CW_USEDEFAULT,
                                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                           instance, nullptr));
  if (!window) {
    report_setup_failure("CreateWindowExW", GetLastError());
    return;
  }

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = filter_size;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_reserved = 0;
  system_hid().value().get_hid_guid(&filter.dbcc_classguid);
  const OwnedDeviceNotification registration(
      RegisterDeviceNotificationW(window.get(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
  if (!registration) {
    report_setup_failure("RegisterDeviceNotificationW", GetLastError());
    return;
  }

  {
    // The window made this thread's message queue, so WM_QUIT posted from now on is read by the loop.
    std::lock_guard lock(stop.mutex);
    if (stop.requested) return;
    stop.thread_id = GetCurrentThreadId();
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {  // 0 on WM_QUIT, -1 on failure
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::lock_guard lock(stop.mutex);
  stop.thread_id = 0;
}

}  // namespace
}  // namespace win32

Result<HotplugWatcherThread> prepare_hotplug_watcher(EventSender sender) {
  auto stop = std::make_shared<win32::WindowThreadStop>();
  // std::function needs a copyable body; the sender moves out when the body starts.
  auto shared_sender = std::make_shared<EventSender>(std::move(sender));
  HotplugWatcherThread thread;
  thread.body = [stop, shared_sender] { win32::run_window_watcher(std::move(*shared_sender), *stop); };
  thread.request_stop = [stop] {
    std::lock_guard lock(stop->mutex);
    stop->requested = true;
    if (stop->thread_id != 0) PostThreadMessageW(stop->thread_id, WM_QUIT, 0, 0);
  };
  return thread;
}

}  // namespace kestrav
