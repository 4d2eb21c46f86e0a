// The HID class driver's functions (hid.dll) and the owner of its parsed data. Windows only; the
// including target links hid.
#pragma once

#include <windows.h>
// NOTE: MinGW-w64's hidsdi.h (which brings hidusage.h and hidpi.h in the order they need) declares its
// functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <memory>
#include <type_traits>

namespace kestrav {

struct FreePreparsedData {
  void operator()(PHIDP_PREPARSED_DATA data) const noexcept { HidD_FreePreparsedData(data); }
};
using OwnedPreparsedData = std::unique_ptr<std::remove_pointer_t<PHIDP_PREPARSED_DATA>, FreePreparsedData>;

}  // namespace kestrav
