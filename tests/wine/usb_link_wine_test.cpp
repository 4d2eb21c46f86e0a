// The Windows reader of mouse links under Wine: the raw-input list is read whole, and Wine's hub driver
// answers none of the hub's requests, so every mouse it lists has no link and says why (the decoding itself
// is tested on captured bytes in kestrav_usb_link_tests, run here too).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "usb_link/capture_devices.hpp"
#include "usb_link/win32_usb_link.hpp"

namespace kestrav::usb_link {
namespace {

TEST(Win32UsbLink, TheListUnderWineNamesWhyNoLinkCanBeRead) {
  EXPECT_EQ(host_rules(), HostRules::windows);
  const Result<std::vector<MouseReport>> reports = list_mouse_reports({});
  ASSERT_TRUE(reports) << reports.error();
  for (const MouseReport& report : reports.value()) {
    SCOPED_TRACE(report.path);
    EXPECT_TRUE(report.readable);
    EXPECT_FALSE(report.reason);
    if (!report.link) {
      EXPECT_FALSE(report.link_reason.empty());
    }
  }
  std::string json;
  append_mouse_reports_json(json, reports.value(), host_rules());
  EXPECT_EQ(json.rfind(R"({"rules":"windows","devices":[)", 0), 0U) << json;
}

TEST(Win32UsbLink, NamesThatLeadNowhere) {
  struct Case {
    const char* name;
    const wchar_t* path;
  };
  const Case cases[] = {
      {"not an interface path", L"HID\\VID_046D&PID_C07D\\1"},
      {"no device node of that ID", L"\\\\?\\HID#VID_0000&PID_0000#0&0&0&0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}"},
      {"empty", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Win32Link link = read_win32_link(c.path);
    EXPECT_FALSE(link.link);
    EXPECT_FALSE(link.reason.empty());
  }
}

// A window of the capture's class with the mouse's raw input, as the capture thread makes it; then a second
// window of the process registers the mouse too and takes the registration from it.
HWND make_window(const wchar_t* class_name) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
  return CreateWindowExW(0, class_name, class_name, WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

bool register_mouse(HWND window) {
  RAWINPUTDEVICE device{1, 2, RIDEV_INPUTSINK, window};
  return RegisterRawInputDevices(&device, 1, sizeof device) == TRUE;
}

std::string shared_reason() {
  const Result<std::vector<MouseReport>> reports =
      list_mouse_reports({std::chrono::microseconds(0), "/proc", /*raw_input_diagnosis=*/true});
  EXPECT_TRUE(reports) << reports.error();
  if (!reports || reports.value().empty()) return "no mouse";
  return reports.value().front().reason.value_or("");
}

TEST(Win32UsbLink, ASecondWindowTakesTheRawInputRegistration) {
  const HWND capture = make_window(L"KestravCapture");
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(register_mouse(capture));
  ShowWindow(capture, SW_SHOW);
  SetForegroundWindow(capture);
  // Registered to capture: no reason, or only the foreground's (Wine's null driver may leave no window in
  // front).
  const std::string first = shared_reason();
  EXPECT_TRUE(first.empty() || first.rfind("the window is not in the foreground", 0) == 0) << first;

  const HWND other = make_window(L"KestravTestOther");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(register_mouse(other));
  EXPECT_EQ(shared_reason().rfind("another window of this program took the mouse's raw-input registration", 0), 0U)
      << shared_reason();
  // kestrav-cli registers nothing and asks for no diagnosis: no reason.
  const Result<std::vector<MouseReport>> plain = list_mouse_reports({});
  ASSERT_TRUE(plain);
  for (const MouseReport& report : plain.value()) EXPECT_FALSE(report.reason);
  DestroyWindow(other);
  DestroyWindow(capture);
}

}  // namespace
}  // namespace kestrav::usb_link
