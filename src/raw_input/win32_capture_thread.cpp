// Windows capture thread "raw-input-capture": a hidden window that receives raw input for all mice, the
// low-level mouse hook, and a message loop that wakes at least every 4 ms, and at once when stopped.
// Everything received becomes calls on the Windows mouse messages layer (windows_mouse_messages.hpp, over
// the neutral pointer interface); this file only unpacks the system's structures.
//
// The project's headers come before <windows.h>: windows_mouse_messages.hpp names its constants as Windows
// does, and <windows.h> defines those names as macros.
#include "raw_input/capture_thread.hpp"
#include "raw_input/windows_mouse_messages.hpp"
//
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "raw_input/win32_raw_input.hpp"
#include "util/thread.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"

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

// The window and the hook are owned by the capture thread and released on it (both calls belong to the
// thread that made the handle).

// Ends the raw input registration before its target window goes.
struct RawMouseRegistration {
  RawMouseRegistration() = default;
  RawMouseRegistration(const RawMouseRegistration&) = delete;
  RawMouseRegistration& operator=(const RawMouseRegistration&) = delete;
  ~RawMouseRegistration() {
    if (!registered) return;
    RAWINPUTDEVICE device{};
    device.usUsagePage = 0x01;
    device.usUsage = 0x02;
    device.dwFlags = RIDEV_REMOVE;
    device.hwndTarget = nullptr;  // RIDEV_REMOVE requires no target
    RegisterRawInputDevices(&device, 1, sizeof(device));
  }
  bool registered = false;
};

// The stop event is shared: the worker sets it, the thread waits on it, and whichever lets go last closes
// it, so a thread left running past its stop never waits on a closed handle.
using SharedEvent = std::shared_ptr<void>;

struct ThreadStart {
  std::shared_ptr<CaptureState> store;
  SharedEvent stop_event;
};

DWORD WINAPI capture_thread_entry(LPVOID parameter) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  set_current_thread_name("raw-input-capture");
  run_capture_thread(std::move(start->store), start->stop_event.get());
  return 0;
}

class CaptureWorker final : public Worker {
 public:
  CaptureWorker(OwnedHandle thread, SharedEvent stop_event)
      : m_thread(std::move(thread)), m_stop_event(std::move(stop_event)) {}
  CaptureWorker(const CaptureWorker&) = delete;
  CaptureWorker& operator=(const CaptureWorker&) = delete;
  ~CaptureWorker() override {
    if (m_thread) stop(std::chrono::milliseconds{0});
  }

  bool stop(std::chrono::milliseconds timeout) noexcept override {
    if (!m_thread) return true;
    SetEvent(m_stop_event.get());
    const auto wait_ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
        timeout.count(), 0, static_cast<std::chrono::milliseconds::rep>(INFINITE - 1)));
    const bool ended = WaitForSingleObject(m_thread.get(), wait_ms) == WAIT_OBJECT_0;
    m_thread.reset();  // joined when it ended; otherwise left to end with the process
    return ended;
  }

 private:
  OwnedHandle m_thread;
  SharedEvent m_stop_event;
};

Error spawn_failure(DWORD code) {
  return Error{"failed to spawn capture thread: " + win32_error_text(code)};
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
                         static_cast<std::uint32_t>(event->mouseData), CaptureClock::now());
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK capture_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<std::unique_ptr<Worker>> start_capture_with(std::shared_ptr<CaptureState> store,
                                                   CreateThreadFn create_thread) {
  store->set_button_source(ButtonSource::hook);
  hook_capture_state.exchange(store.get());  // stays done even if the thread cannot start
  // Manual reset: once stopped, every later wait sees it too.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return spawn_failure(GetLastError());
  SharedEvent stop_event(event, CloseHandleDeleter{});
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(store), stop_event});
  HANDLE thread = create_thread(nullptr, 0, capture_thread_entry, start.get(), 0, nullptr);
  if (thread == nullptr) return spawn_failure(GetLastError());
  start.release();  // owned by the thread now
  return std::unique_ptr<Worker>(std::make_unique<CaptureWorker>(OwnedHandle(thread), std::move(stop_event)));
}

void run_capture_thread(std::shared_ptr<CaptureState> store, HANDLE stop_event) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  HINSTANCE instance = GetModuleHandleW(nullptr);

  // The class stays registered for the process; a later start finds it there and registering fails
  // harmlessly.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = capture_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = capture_class_name;
  RegisterClassExW(&window_class);

  // Never shown. Released in reverse order when the loop ends: the hook, the raw input registration, then
  // the window with its timer.
  const OwnedWindow window(CreateWindowExW(0, capture_class_name, capture_class_name, WS_OVERLAPPEDWINDOW,
                                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                           nullptr, nullptr, instance, nullptr));
  if (!window) return;
  RawMouseRegistration registration;
  registration.registered = register_raw_mouse(window.get());
  const OwnedHook hook(SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, nullptr, 0));
  SetTimer(window.get(), timer_id, timer_interval_ms, nullptr);

  RawBuffer buffer;
  MSG message;
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &stop_event, FALSE, wait_timeout_ms, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return;  // stopped
    if (woke == WAIT_OBJECT_0 + 1) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return;
        if (message.message == WM_INPUT) {
          read_single_input(reinterpret_cast<HRAWINPUT>(message.lParam), buffer, *store);
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } else if (woke == WAIT_FAILED) {
      return;  // the stop event is gone: nothing could stop this loop any more
    }
    read_batches(buffer, *store);
  }
}

}  // namespace win32

Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store,
                                              const CaptureOptions& options) {
  // One backend here: raw input with the hook. Asking for a Linux one is an error, not a silent swap.
  if (options.backend == CaptureBackend::evdev) return Error{"--capture evdev is available on Linux only"};
  if (options.backend == CaptureBackend::x11) return Error{"--capture x11 is available on Linux only"};
  if (options.chosen) options.chosen({"windows", "raw_input", "qpc", "delivery"});
  return win32::start_capture_with(std::move(store), CreateThread);
}

}  // namespace kestrav
