// Report descriptors on Windows with hidapi before 0.14, which cannot read them. The HID class driver keeps
// only the parsed form, so the monitor gets a descriptor rebuilt from it that carries what the monitor
// reads: the top-level collection and one Output item per output Report ID, each as long as the
// interface's output report (HIDP_CAPS.OutputReportByteLength, Report ID byte included).
#include <windows.h>
// NOTE: MinGW-w64's hidsdi.h (which brings hidpi.h) declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "descriptor_rebuild.hpp"
#include "hid_report_descriptor.hpp"
#include "util/text.hpp"

namespace kestrav {
namespace {

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct PreparsedFree {
  void operator()(PHIDP_PREPARSED_DATA data) const { HidD_FreePreparsedData(data); }
};

std::string last_error_text(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

Result<std::size_t> read_hid_report_descriptor(hid_device_* /*device*/, const std::string& path,
                                               std::span<std::uint8_t> buffer) {
  // Access 0 is enough for the class driver's parsed data and needs no share with the open hidapi handle.
  std::unique_ptr<void, HandleClose> handle(CreateFileW(utf8_to_wide(path).c_str(), 0,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return Error{last_error_text("CreateFileW")};
  }
  PHIDP_PREPARSED_DATA raw = nullptr;
  if (!HidD_GetPreparsedData(handle.get(), &raw) || raw == nullptr)
    return Error{last_error_text("HidD_GetPreparsedData")};
  std::unique_ptr<_HIDP_PREPARSED_DATA, PreparsedFree> preparsed(raw);

  HIDP_CAPS caps{};
  if (HidP_GetCaps(preparsed.get(), &caps) != HIDP_STATUS_SUCCESS) return Error{"HidP_GetCaps failed"};

  std::set<std::uint8_t> report_ids;
  if (caps.NumberOutputButtonCaps > 0) {
    std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
    USHORT count = caps.NumberOutputButtonCaps;
    if (HidP_GetButtonCaps(HidP_Output, buttons.data(), &count, preparsed.get()) == HIDP_STATUS_SUCCESS) {
      for (USHORT i = 0; i < count; ++i) report_ids.insert(buttons[i].ReportID);
    }
  }
  if (caps.NumberOutputValueCaps > 0) {
    std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
    USHORT count = caps.NumberOutputValueCaps;
    if (HidP_GetValueCaps(HidP_Output, values.data(), &count, preparsed.get()) == HIDP_STATUS_SUCCESS) {
      for (USHORT i = 0; i < count; ++i) report_ids.insert(values[i].ReportID);
    }
  }

  const std::vector<std::uint8_t> descriptor =
      dpi::rebuild_output_descriptor(caps.UsagePage, caps.Usage, caps.OutputReportByteLength, report_ids);
  const std::size_t count = std::min(buffer.size(), descriptor.size());
  std::copy_n(descriptor.begin(), count, buffer.begin());
  return count;
}

}  // namespace kestrav
