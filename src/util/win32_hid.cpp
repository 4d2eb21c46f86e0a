#include "util/win32_hid.hpp"

#include <string>

#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav {
namespace {

struct LoadedHid {
  OwnedModule module;  // kept for the functions below
  Result<HidFunctions> functions = Error{"hid.dll was not loaded"};
};

// Sets `fn` to the module's export `name`; a missing one is added to `missing`.
template <class Fn>
void find(HMODULE module, const char* name, Fn& fn, std::string& missing) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (fn == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
}

LoadedHid load_system_hid() {
  LoadedHid loaded;
  // NOTE: a name without a path and LOAD_LIBRARY_SEARCH_SYSTEM32 alone: neither the program's folder, the
  // current folder nor PATH is searched, whatever SetDefaultDllDirectories said or did not say before.
  loaded.module.reset(LoadLibraryExW(L"hid.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!loaded.module) {
    loaded.functions = Error{"cannot load hid.dll from System32: " + win32_error_text(GetLastError())};
    return loaded;
  }
  HMODULE module = loaded.module.get();
  HidFunctions hid;
  std::string missing;
  find(module, "HidD_GetHidGuid", hid.get_hid_guid, missing);
  find(module, "HidD_GetAttributes", hid.get_attributes, missing);
  find(module, "HidD_GetPreparsedData", hid.get_preparsed_data, missing);
  find(module, "HidD_FreePreparsedData", hid.free_preparsed_data, missing);
  find(module, "HidP_GetCaps", hid.get_caps, missing);
  find(module, "HidP_GetButtonCaps", hid.get_button_caps, missing);
  find(module, "HidP_GetValueCaps", hid.get_value_caps, missing);
  if (missing.empty()) {
    loaded.functions = hid;
  } else {
    loaded.functions = Error{"System32's hid.dll lacks " + missing};
  }
  return loaded;
}

}  // namespace

const Result<HidFunctions>& system_hid() {
  static const LoadedHid loaded = load_system_hid();  // thread-safe initialisation, once
  return loaded.functions;
}

}  // namespace kestrav
