// Thread names on Windows: SetThreadDescription exists from Windows 10 1607 on, so it is looked up at run
// time (older systems, and Wine, simply keep the thread unnamed).
#include <windows.h>

#include <string>

#include "util/thread.hpp"

namespace kestrav {

void set_current_thread_name(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));  // thread names are ASCII
  set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace kestrav
