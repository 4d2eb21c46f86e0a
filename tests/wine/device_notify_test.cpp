// The Windows hotplug watcher's handling of WM_DEVICECHANGE, fed with broadcast structures built here, and
// the watcher's window end to end through its own message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "hotplug/hotplug.hpp"
#include "hotplug/win32_device_notify.hpp"
#include "util/text.hpp"
#include "util/win32_hid.hpp"

namespace kestrav::win32 {
namespace {

// A DEV_BROADCAST_DEVICEINTERFACE_W with its name, as the system builds it: dbcc_size covers the name and
// its terminator. `terminate` false leaves the terminator out (and out of dbcc_size).
class Broadcast {
 public:
  explicit Broadcast(const std::wstring& name, DWORD device_type = DBT_DEVTYP_DEVICEINTERFACE,
                     bool terminate = true) {
    const std::size_t name_bytes = (name.size() + (terminate ? 1 : 0)) * sizeof(wchar_t);
    const std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + name_bytes;
    // Room for a terminator-free name to be followed by garbage that a reader must not reach.
    m_words.assign((size + 64) / 8 + 1, 0x0041004100410041ull);  // "AAAA" in UTF-16
    auto* b = get_mutable();
    b->dbcc_size = static_cast<DWORD>(size);
    b->dbcc_devicetype = device_type;
    b->dbcc_reserved = 0;
    std::memcpy(b->dbcc_name, name.data(), name.size() * sizeof(wchar_t));
    if (terminate) b->dbcc_name[name.size()] = L'\0';
  }
  const DEV_BROADCAST_HDR* header() const {
    return reinterpret_cast<const DEV_BROADCAST_HDR*>(m_words.data());
  }
  const DEV_BROADCAST_DEVICEINTERFACE_W& get() const {
    return *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(m_words.data());
  }

 private:
  DEV_BROADCAST_DEVICEINTERFACE_W* get_mutable() {
    return reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(m_words.data());
  }
  std::vector<std::uint64_t> m_words;
};

const std::wstring receiver_path =
    L"\\\\?\\HID#VID_046D&PID_C52B&MI_02&Col01#8&2e2a3d1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::optional<DeviceIds> found_device(const std::wstring&) {
  return DeviceIds{0x1234, 0x5678, 0xFF00, 0x0002};
}
std::optional<DeviceIds> found_without_caps(const std::wstring&) {
  return DeviceIds{0x1234, 0x5678, {}, {}};
}
std::optional<DeviceIds> not_openable(const std::wstring&) {
  return std::nullopt;
}

TEST(DeviceNotification, ArrivalAndRemovalBecomeEvents) {
  struct Case {
    const char* name;
    WPARAM wparam;
    std::wstring path;
    DeviceIdQuery query;
    DeviceEvent expected;
  };
  const std::string narrow_path(receiver_path.begin(), receiver_path.end());
  const std::vector<Case> cases = {
      {"arrival, device answers",
       DBT_DEVICEARRIVAL,
       receiver_path,
       found_device,
       {DeviceEventKind::Arrived, narrow_path, 0x1234, 0x5678, 0xFF00, 0x0002}},
      {"arrival, capabilities unreadable",
       DBT_DEVICEARRIVAL,
       receiver_path,
       found_without_caps,
       {DeviceEventKind::Arrived, narrow_path, 0x1234, 0x5678, std::nullopt, std::nullopt}},
      // A removed device cannot be opened any more: IDs from the upper-case path, usages absent.
      {"removal, ids from the path",
       DBT_DEVICEREMOVECOMPLETE,
       receiver_path,
       not_openable,
       {DeviceEventKind::Removed, narrow_path, 0x046D, 0xC52B, std::nullopt, std::nullopt}},
      {"Bluetooth LE path form",
       DBT_DEVICEARRIVAL,
       L"\\\\?\\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02045e_PID&0b13_REV&0509#a",
       not_openable,
       {DeviceEventKind::Arrived,
        "\\\\?\\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02045e_PID&0b13_REV&0509#a", 0x045E,
        0x0B13, std::nullopt, std::nullopt}},
      {"five-digit run skipped, a later one used",
       DBT_DEVICEARRIVAL,
       L"x#vid_12345#vid_0a0b&pid_0001",
       not_openable,
       {DeviceEventKind::Arrived, "x#vid_12345#vid_0a0b&pid_0001", 0x0A0B, 0x0001, std::nullopt,
        std::nullopt}},
      {"no usable ids at all",
       DBT_DEVICEARRIVAL,
       L"\\\\?\\ROOT#something",
       not_openable,
       {DeviceEventKind::Arrived, "\\\\?\\ROOT#something", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Broadcast broadcast(c.path);
    const std::optional<DeviceEvent> event =
        device_event_from_notification(c.wparam, broadcast.header(), c.query);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, c.expected);
  }
}

TEST(DeviceNotification, OtherNotificationsGiveNoEvent) {
  const Broadcast interface_broadcast(receiver_path);
  const Broadcast volume_broadcast(L"", 2 /* DBT_DEVTYP_VOLUME */);
  struct Case {
    const char* name;
    WPARAM wparam;
    const DEV_BROADCAST_HDR* header;
  };
  const std::vector<Case> cases = {
      {"null lParam on arrival", DBT_DEVICEARRIVAL, nullptr},
      {"another device type", DBT_DEVICEARRIVAL, volume_broadcast.header()},
      {"DBT_DEVNODES_CHANGED", DBT_DEVNODES_CHANGED, interface_broadcast.header()},
      {"DBT_DEVICEQUERYREMOVE", DBT_DEVICEQUERYREMOVE, interface_broadcast.header()},
      {"DBT_DEVICEREMOVEPENDING", DBT_DEVICEREMOVEPENDING, interface_broadcast.header()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(device_event_from_notification(c.wparam, c.header, found_device).has_value());
  }
}

TEST(DeviceNotification, PathTextIsBoundedAndDecoded) {
  // A name without terminator stops at dbcc_size instead of running into the bytes after the structure.
  const Broadcast unterminated(L"abc", DBT_DEVTYP_DEVICEINTERFACE, false);
  EXPECT_EQ(notification_path_wide(unterminated.get()), L"abc");
  // Unpaired surrogates become U+FFFD; a proper pair is kept.
  const std::wstring mixed = {L'a',
                              static_cast<wchar_t>(0xD800),
                              L'b',
                              static_cast<wchar_t>(0xDC00),
                              static_cast<wchar_t>(0xD83D),
                              static_cast<wchar_t>(0xDE00),
                              static_cast<wchar_t>(0xE9)};
  EXPECT_EQ(wide_to_utf8(mixed),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(DeviceNotification, QueryOfAMissingDeviceFindsNothing) {
  EXPECT_FALSE(query_device_ids(receiver_path).has_value());
}

// The watcher's window once it exists (at most 2 s), or null.
HWND wait_for_watcher_window() {
  HWND window = nullptr;
  for (int i = 0; i < 200 && window == nullptr; ++i) {
    window = FindWindowW(L"OrvanHidMonitorWnd", L"OrvanHidMonitorWnd");
    if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return window;
}

// hid.dll is not imported (it is no KnownDLL): its functions are found at run time, all of them, in the copy
// in System32 and nowhere else.
TEST(SystemHid, EveryFunctionIsFoundInSystem32sHidDll) {
  const Result<HidFunctions>& hid = system_hid();
  ASSERT_TRUE(hid.ok()) << hid.error();
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(hid.value().get_caps), &module));
  wchar_t loaded[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
  wchar_t system[MAX_PATH];
  const UINT system_length = GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(lstrcmpiW(std::wstring(loaded, length).c_str(),
                      (std::wstring(system, system_length) + L"\\hid.dll").c_str()),
            0)
      << wide_to_utf8(std::wstring(loaded, length));
  GUID guid{};
  hid.value().get_hid_guid(&guid);
  // GUID_DEVINTERFACE_HID, {4D1E55B2-F16F-11CF-88CB-001111000030}.
  EXPECT_EQ(guid.Data1, 0x4D1E55B2UL);
  EXPECT_EQ(&system_hid(), &hid) << "loaded once";
}

TEST(HotplugWatcher, WindowDeliversNotificationsThroughTheChannel) {
  Result<HotplugWatcher> started = start_hotplug_watcher();
  ASSERT_TRUE(started.ok()) << started.error();
  EventReceiver& events = started.value().events;

  HWND window = wait_for_watcher_window();
  ASSERT_NE(window, nullptr) << "the watcher's window never appeared";

  const Broadcast arrival(receiver_path);
  const Broadcast other(L"", 2);
  // Every WM_DEVICECHANGE is answered 0, whatever it carries.
  EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 0);
  EXPECT_EQ(
      SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(other.header())), 0);
  EXPECT_EQ(
      SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(arrival.header())),
      0);
  EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                         reinterpret_cast<LPARAM>(arrival.header())),
            0);

  std::vector<DeviceEvent> received;
  while (received.size() < 3) {
    TakeResult taken = events.take_for(std::chrono::milliseconds(500));
    if (!std::holds_alternative<DeviceEvent>(taken)) break;
    received.push_back(std::get<DeviceEvent>(std::move(taken)));
  }
  ASSERT_EQ(received.size(), 2u) << "exactly the arrival and the removal";
  EXPECT_EQ(received[0].kind, DeviceEventKind::Arrived);
  EXPECT_EQ(received[1].kind, DeviceEventKind::Removed);
  EXPECT_EQ(received[0].vendor_id, std::optional<std::uint16_t>(0x046D));
  EXPECT_EQ(received[1].product_id, std::optional<std::uint16_t>(0xC52B));
  EXPECT_FALSE(received[0].usage_page.has_value());
  EXPECT_TRUE(started.value().worker->stop(std::chrono::seconds(2)));  // leaves the slot to the next watcher
}

TEST(HotplugWatcher, StopEndsTheWindowThreadAndJoinsItPromptly) {
  using namespace std::chrono_literals;
  // Twice: the second watcher must find the sender slot emptied by the first and deliver its events.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Result<HotplugWatcher> started = start_hotplug_watcher();
    ASSERT_TRUE(started.ok()) << started.error();
    EventReceiver& events = started.value().events;
    HWND window = wait_for_watcher_window();
    ASSERT_NE(window, nullptr) << "the watcher's window never appeared";

    const Broadcast arrival(receiver_path);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(arrival.header()));
    EXPECT_TRUE(std::holds_alternative<DeviceEvent>(events.take_for(2s)));

    // WM_QUIT ends the message loop; the thread destroys its window and is joined well within the bound.
    EXPECT_TRUE(started.value().worker->stop(2s));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(L"OrvanHidMonitorWnd", L"OrvanHidMonitorWnd"), nullptr);
    EXPECT_TRUE(std::holds_alternative<TakeClosed>(events.take_for(0ms)));
  }
}

TEST(HotplugWatcher, StopBeforeTheWindowExistsStillEndsTheThread) {
  Result<HotplugWatcher> started = start_hotplug_watcher();
  ASSERT_TRUE(started.ok()) << started.error();
  // The request comes before the thread's message loop (most likely before its window): the thread sees
  // it when it would publish its id, and ends instead of waiting for a WM_QUIT that was never posted.
  EXPECT_TRUE(started.value().worker->stop(std::chrono::seconds(2)));
  EXPECT_TRUE(
      std::holds_alternative<TakeClosed>(started.value().events.take_for(std::chrono::milliseconds(0))));
}

}  // namespace
}  // namespace kestrav::win32
