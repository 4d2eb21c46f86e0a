// The HID class driver's functions (hid.dll), found at run time in the copy in System32, and the owner of
// its parsed data. Windows only.
//
// NOTE: hid.dll is not a KnownDLL. Imported the usual way, the loader would look for it beside the program
// first, before the program runs a line: a hid.dll put beside kestrav.exe would run as administrator.
// Loaded here with LOAD_LIBRARY_SEARCH_SYSTEM32, it comes from System32 only, whoever calls first.
#pragma once

#include <windows.h>
// NOTE: MinGW-w64's hidsdi.h (which brings hidusage.h and hidpi.h in the order they need) declares its
// functions without C linkage. Only their types are used here: nothing links hid.
extern "C" {
#include <hidsdi.h>
}

#include <memory>
#include <type_traits>

#include "util/result.hpp"

namespace kestrav {

// The few functions of hid.dll that Kestrav calls, each never null.
struct HidFunctions {
  decltype(&HidD_GetHidGuid) get_hid_guid = nullptr;
  decltype(&HidD_GetAttributes) get_attributes = nullptr;
  decltype(&HidD_GetPreparsedData) get_preparsed_data = nullptr;
  decltype(&HidD_FreePreparsedData) free_preparsed_data = nullptr;
  decltype(&HidP_GetCaps) get_caps = nullptr;
  decltype(&HidP_GetButtonCaps) get_button_caps = nullptr;
  decltype(&HidP_GetValueCaps) get_value_caps = nullptr;
};

// System32's hid.dll, loaded by the first call of the process (any thread) and kept until the process
// ends, with its functions; the error says what could not be loaded or found. The same answer every call.
const Result<HidFunctions>& system_hid();

struct FreePreparsedData {
  decltype(&HidD_FreePreparsedData) free = nullptr;
  void operator()(PHIDP_PREPARSED_DATA data) const noexcept { free(data); }
};
using OwnedPreparsedData = std::unique_ptr<std::remove_pointer_t<PHIDP_PREPARSED_DATA>, FreePreparsedData>;

// The class driver's parsed data of an open device (HidD_GetPreparsedData), or null.
inline OwnedPreparsedData preparsed_data(const HidFunctions& hid, HANDLE device) noexcept {
  PHIDP_PREPARSED_DATA raw = nullptr;
  if (!hid.get_preparsed_data(device, &raw)) raw = nullptr;
  return OwnedPreparsedData(raw, FreePreparsedData{hid.free_preparsed_data});
}

}  // namespace kestrav
