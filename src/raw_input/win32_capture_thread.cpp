// Windows capture thread "raw-input-capture": a hidden window that receives raw input for all mice, the
// low-level mouse hook, and a message loop that wakes at least every 4 ms. Everything received becomes
// calls on the portable translation (input_translation.hpp); this file only unpacks the system's structures.
//
// The project's headers come before <windows.h>: input_translation.hpp names its constants as Windows
// does, and <windows.h> defines those names as macros.
#include "raw_input/capture_thread.hpp"
#include "raw_input/input_translation.hpp"
//
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raw_input/win32_raw_input.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav {

std::atomic<CaptureState*> hook_capture_state{nullptr};

namespace win32 {
namespace {

constexpr wchar_t capture_class_name[] = L"KestravCapture";
constexpr UINT_PTR timer_id = 1;
constexpr UINT timer_interval_ms = 4;  // NOTE: the system rounds this up to its timer resolution (~10 ms)
constexpr DWORD wait_timeout_ms = 4;
constexpr std::size_t initial_buffer_size = 65'536;
// Room offered per batched read, in multiples of the size of the next record.
constexpr std::size_t batch_records = 48;

// The 64 KiB record buffer, 8-byte aligned as RAWINPUT records are; `usable` is set before each batch.
class RawBuffer {
 public:
  RawBuffer() : m_words(initial_buffer_size / sizeof(std::uint64_t), 0), m_usable(initial_buffer_size) {}
  std::byte* data() noexcept { return reinterpret_cast<std::byte*>(m_words.data()); }
  std::size_t usable() const noexcept { return m_usable; }
  void set_usable(std::size_t bytes) {
    if (bytes > m_words.size() * sizeof(std::uint64_t)) m_words.resize((bytes + 7) / 8, 0);
    m_usable = bytes;
  }

 private:
  std::vector<std::uint64_t> m_words;
  std::size_t m_usable;
};

void process_raw_mouse(CaptureState& store, const RAWMOUSE& mouse) noexcept {
  apply_raw_mouse(store, mouse.usButtonFlags, static_cast<std::int16_t>(mouse.usButtonData), mouse.lLastX,
                  mouse.lLastY, CaptureClock::now());
}

// The single read of one WM_INPUT message; a failed or oversized read drops the message.
void read_single_input(HRAWINPUT input, RawBuffer& buffer, CaptureState& store) noexcept {
  constexpr UINT header_size = sizeof(RAWINPUTHEADER);
  constexpr UINT failed = static_cast<UINT>(-1);
  UINT size = 0;
  if (GetRawInputData(input, RID_INPUT, nullptr, &size, header_size) == failed) return;
  if (size == 0 || size > buffer.usable()) return;
  const UINT copied = GetRawInputData(input, RID_INPUT, buffer.data(), &size, header_size);
  if (copied == failed) return;
  RawRecord record;
  if (!read_raw_record(buffer.data(), copied, record) || !record.has_mouse) return;
  process_raw_mouse(store, record.mouse);
}

// Drains the raw input queue with batched reads until it is empty or a read fails.
void read_batches(RawBuffer& buffer, CaptureState& store) {
  constexpr UINT header_size = sizeof(RAWINPUTHEADER);
  constexpr UINT failed = static_cast<UINT>(-1);
  for (;;) {
    UINT next_size = 0;
    if (GetRawInputBuffer(nullptr, &next_size, header_size) == failed || next_size == 0) return;
    buffer.set_usable(batch_records * next_size);
    UINT offered = static_cast<UINT>(buffer.usable());
    const UINT count = GetRawInputBuffer(reinterpret_cast<PRAWINPUT>(buffer.data()), &offered, header_size);
    if (count == failed) return;
    walk_raw_records(buffer.data(), buffer.usable(), count, [&store](const RawRecord& record) {
      if (record.has_mouse) process_raw_mouse(store, record.mouse);
    });
  }
}

struct ThreadStart {
  std::shared_ptr<CaptureState> store;
};

DWORD WINAPI capture_thread_entry(LPVOID parameter) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  run_capture_thread(std::move(start->store));
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on; older systems keep the thread unnamed.
void name_thread(HANDLE thread, const wchar_t* name) noexcept {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  if (proc == nullptr) return;
  auto set_description = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  set_description(thread, name);
}

}  // namespace

bool register_raw_mouse(HWND window, RegisterRawInputDevicesFn register_devices) noexcept {
  RAWINPUTDEVICE device{};
  device.usUsagePage = 0x01;  // generic desktop
  device.usUsage = 0x02;      // mouse
  device.dwFlags = raw_mouse_flags_first;
  device.hwndTarget = window;
  if (register_devices(&device, 1, sizeof(device))) return true;
  device.dwFlags = raw_mouse_flags_fallback;
  return register_devices(&device, 1, sizeof(device)) != FALSE;
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) noexcept {
  if (code == HC_ACTION) {
    if (CaptureState* store = hook_capture_state.load()) {
      const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
      apply_hook_message(*store, static_cast<std::uint32_t>(wparam), event->pt.x, event->pt.y,
                         static_cast<std::uint32_t>(event->mouseData));
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

Status start_capture_with(std::shared_ptr<CaptureState> store, CreateThreadFn create_thread) {
  hook_capture_state.exchange(store.get());  // stays done even if the thread cannot start
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(store)});
  HANDLE thread = create_thread(nullptr, 0, capture_thread_entry, start.get(), 0, nullptr);
  if (thread == nullptr) {
    return Error{"failed to spawn capture thread: " + win32_error_text(GetLastError())};
  }
  start.release();  // owned by the thread now
  name_thread(thread, L"raw-input-capture");
  CloseHandle(thread);  // detached: never joined
  return Status::success();
}

}  // namespace win32

Status start_capture(std::shared_ptr<CaptureState> store) {
  return win32::start_capture_with(std::move(store), CreateThread);
}

void run_capture_thread(std::shared_ptr<CaptureState> store) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = win32::capture_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = win32::capture_class_name;
  RegisterClassExW(&window_class);

  // Never shown and never destroyed: the window, the hook, the registration and the timer live as long as
  // the process.
  HWND window = CreateWindowExW(0, win32::capture_class_name, win32::capture_class_name, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return;

  win32::register_raw_mouse(window);
  SetWindowsHookExW(WH_MOUSE_LL, win32::mouse_hook_proc, nullptr, 0);
  SetTimer(window, win32::timer_id, win32::timer_interval_ms, nullptr);

  win32::RawBuffer buffer;
  MSG message;
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(0, nullptr, FALSE, win32::wait_timeout_ms, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_INPUT) {
          win32::read_single_input(reinterpret_cast<HRAWINPUT>(message.lParam), buffer, *store);
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    win32::read_batches(buffer, *store);
  }
}

}  // namespace kestrav
