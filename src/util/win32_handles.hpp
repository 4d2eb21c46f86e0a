// Owners of Win32 handles: each is released by its own function when the owner goes. Windows only.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace kestrav {

struct CloseHandleDeleter {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// A kernel handle (file, event, thread). Never holds INVALID_HANDLE_VALUE: see owned_file_handle.
using OwnedHandle = std::unique_ptr<void, CloseHandleDeleter>;

// The owner of CreateFileW's result, empty when it failed (CreateFileW fails with INVALID_HANDLE_VALUE,
// not null). GetLastError still holds the failure's code afterwards.
inline OwnedHandle owned_file_handle(HANDLE handle) noexcept {
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct LocalFreeDeleter {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
// Memory the system allocated for the caller with LocalAlloc (FormatMessageW's buffer).
template <class T>
using OwnedLocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

struct DestroyWindowDeleter {
  void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
// A window; must be destroyed on the thread that created it.
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, DestroyWindowDeleter>;

struct UnhookWindowsHookDeleter {
  void operator()(HHOOK hook) const noexcept { UnhookWindowsHookEx(hook); }
};
// A hook procedure; must be removed on the thread that set it.
using OwnedHook = std::unique_ptr<std::remove_pointer_t<HHOOK>, UnhookWindowsHookDeleter>;

struct UnregisterDeviceNotificationDeleter {
  void operator()(HDEVNOTIFY registration) const noexcept { UnregisterDeviceNotification(registration); }
};
using OwnedDeviceNotification = std::unique_ptr<void, UnregisterDeviceNotificationDeleter>;

struct FreeLibraryDeleter {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
// A loaded DLL (LoadLibraryExW); its functions must not be called once the owner is gone.
using OwnedModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeLibraryDeleter>;

}  // namespace kestrav
