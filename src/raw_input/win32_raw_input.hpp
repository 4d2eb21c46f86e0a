// Windows capture thread internals, exposed for the Wine tests: the walker over the records that
// GetRawInputBuffer returns, and the raw input registration with its fallback behind a seam.
// Windows-only; included by win32_capture_thread.cpp and tests/wine.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav::win32 {

// Offsets and sizes of the 64-bit record layout the walker relies on.
static_assert(sizeof(RAWINPUTHEADER) == 24);
static_assert(sizeof(RAWINPUT) == 48, "a mouse RAWINPUT record in a 64-bit process");
inline constexpr std::size_t raw_record_alignment = 8;  // records in a batch start on 8-byte boundaries
inline constexpr std::size_t raw_mouse_record_size = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);

// The start of the record after one of `record_size` bytes: what the system's NEXTRAWINPUTBLOCK computes
// (that macro does not compile with MinGW-w64's headers).
constexpr std::size_t next_raw_record_offset(std::size_t offset, std::size_t record_size) noexcept {
  return offset + ((record_size + raw_record_alignment - 1) & ~(raw_record_alignment - 1));
}

// One record as the walker hands it over: the header and, for a mouse record large enough to hold one,
// the RAWMOUSE. Copied out of the byte buffer, so no cast of device bytes to a structure is needed.
struct RawRecord {
  RAWINPUTHEADER header{};
  bool has_mouse = false;
  RAWMOUSE mouse{};
};

// Reads the record at the start of `data` (`size` bytes). False when the bytes hold no whole header, or
// the header's dwSize is below the header or reaches past `size`.
inline bool read_raw_record(const std::byte* data, std::size_t size, RawRecord& record) noexcept {
  if (size < sizeof(RAWINPUTHEADER)) return false;
  std::memcpy(&record.header, data, sizeof(RAWINPUTHEADER));
  const std::size_t record_size = record.header.dwSize;
  if (record_size < sizeof(RAWINPUTHEADER) || record_size > size) return false;
  record.has_mouse = record.header.dwType == RIM_TYPEMOUSE && record_size >= raw_mouse_record_size;
  if (record.has_mouse) std::memcpy(&record.mouse, data + sizeof(RAWINPUTHEADER), sizeof(RAWMOUSE));
  return true;
}

// Visits up to `count` records of a batch in `data` (`size` bytes), in order. Stops at the first record
// that read_raw_record refuses, since nothing after it can be located. Returns the number visited.
template <class Visit>
std::size_t walk_raw_records(const std::byte* data, std::size_t size, std::size_t count, Visit&& visit) {
  std::size_t offset = 0;
  std::size_t visited = 0;
  RawRecord record;
  while (visited < count && offset < size) {
    if (!read_raw_record(data + offset, size - offset, record)) break;
    visit(static_cast<const RawRecord&>(record));
    ++visited;
    offset = next_raw_record_offset(offset, record.header.dwSize);
  }
  return visited;
}

// Flags of the first registration: RIDEV_INPUTSINK together with the bit 0x8000, as the program has
// always registered. Systems that refuse the bit get RIDEV_INPUTSINK alone.
inline constexpr DWORD raw_mouse_flags_first = 0x8100;
inline constexpr DWORD raw_mouse_flags_fallback = RIDEV_INPUTSINK;

using RegisterRawInputDevicesFn = BOOL(WINAPI*)(PCRAWINPUTDEVICE devices, UINT count, UINT size);

// Registers the generic-desktop mouse (usage page 0x01, usage 0x02) for `window`: first with
// raw_mouse_flags_first, then, if refused, with raw_mouse_flags_fallback. Returns whether a registration
// succeeded. `register_devices` is RegisterRawInputDevices except in tests.
bool register_raw_mouse(HWND window,
                        RegisterRawInputDevicesFn register_devices = RegisterRawInputDevices) noexcept;

// start_capture with the thread creation as a parameter (CreateThread except in tests), so that a failed
// start and its error text can be tested.
using CreateThreadFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                       LPDWORD);
Result<std::unique_ptr<Worker>> start_capture_with(std::shared_ptr<CaptureState> store,
                                                   CreateThreadFn create_thread);

// The thread body: the hidden window, raw input and the hook, then the message loop until `stop_event` is
// set (or a WM_QUIT arrives); then it removes the hook, ends the registration and destroys the window.
// Returns at once when the window cannot be created.
void run_capture_thread(std::shared_ptr<CaptureState> store, HANDLE stop_event);

// The low-level mouse hook and the hidden window's procedure.
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept;
LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace kestrav::win32
