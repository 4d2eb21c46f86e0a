// The Windows reader of mouse links under Wine: the raw-input list is read whole, and Wine's hub driver
// answers none of the hub's requests, so every mouse it lists has no link and says why (the decoding itself
// is tested on captured bytes in kestrav_usb_link_tests, run here too).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrav::usb_link
