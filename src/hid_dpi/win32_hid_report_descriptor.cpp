// Report descriptors on Windows with hidapi before 0.14, which cannot read them. The HID class driver keeps
// only the parsed form, so the monitor gets a descriptor rebuilt from it that carries what the monitor
// reads: the top-level collection and one Output item per output Report ID, each as long as the
// interface's output report (HIDP_CAPS.OutputReportByteLength, Report ID byte included).
#include <algorithm>
#include <set>
#include <vector>

#include "descriptor_rebuild.hpp"
#include "hid_report_descriptor.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"
#include "util/win32_hid.hpp"

namespace kestrav {
namespace {

// "<what> failed: <the system's text> (os error N)", from the calling thread's last error.
std::string last_error_text(const char* what) {
  return std::string(what) + " failed: " + win32_error_text(GetLastError());
}

}  // namespace

Result<std::size_t> read_hid_report_descriptor(hid_device_* /*device*/, const std::string& path,
                                               std::span<std::uint8_t> buffer) {
  const Result<HidFunctions>& loaded = system_hid();
  if (!loaded.ok()) return Error{loaded.error()};
  const HidFunctions& hid = loaded.value();
  // Access 0 is enough for the class driver's parsed data and needs no share with the open hidapi handle.
  const OwnedHandle handle =
      owned_file_handle(CreateFileW(utf8_to_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return Error{last_error_text("CreateFileW")};
  const OwnedPreparsedData preparsed = preparsed_data(hid, handle.get());
  if (!preparsed) return Error{last_error_text("HidD_GetPreparsedData")};

  HIDP_CAPS caps{};
  if (hid.get_caps(preparsed.get(), &caps) != HIDP_STATUS_SUCCESS) return Error{"HidP_GetCaps failed"};

  std::set<std::uint8_t> report_ids;
  if (caps.NumberOutputButtonCaps > 0) {
    std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
    USHORT count = caps.NumberOutputButtonCaps;
    if (hid.get_button_caps(HidP_Output, buttons.data(), &count, preparsed.get()) == HIDP_STATUS_SUCCESS) {
      for (USHORT i = 0; i < count; ++i) report_ids.insert(buttons[i].ReportID);
    }
  }
  if (caps.NumberOutputValueCaps > 0) {
    std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
    USHORT count = caps.NumberOutputValueCaps;
    if (hid.get_value_caps(HidP_Output, values.data(), &count, preparsed.get()) == HIDP_STATUS_SUCCESS) {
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
