// The top-level window that hosts one web view: its window class, its message procedure and its geometry
// (the configured client size at the system's DPI, centred on the work area; the minimum size at the
// window's DPI; the rectangle the system suggests when the DPI changes). What a message means for the web
// view and the shell is not decided here: it is reported to HostWindowEvents. Windows-only; every call on
// the thread that created the window, and no exception leaves the window procedure.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "shell/shell.hpp"
#include "util/result.hpp"
#include "util/win32_handles.hpp"

namespace kestrav::shell::win32 {

// What the owner of a HostWindow hears from it, on the window's thread.
class HostWindowEvents {
 public:
  virtual void resized() = 0;
  virtual void moved() = 0;
  virtual void focus_changed(bool gained) = 0;
  // The user, the system or request_close asks the window to close. Never refused: the window is destroyed
  // as soon as this returns.
  virtual void closing() = 0;
  // The window is gone; its handle is null from here on.
  virtual void destroyed() = 0;

 protected:
  ~HostWindowEvents() = default;
};

class HostWindow {
 public:
  explicit HostWindow(HostWindowEvents& events) : m_events(events) {}
  // Destroys a window still open without reporting it: the owner is going away.
  ~HostWindow() {
    // Released first, so the WM_DESTROY this causes no longer reaches on_message.
    if (HWND window = m_window.release()) DestroyWindow(window);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The class every host window is created with; once, before the first create.
  static void register_class(HINSTANCE instance);
  // Creates the window as `config` says (title, size, style, position, shown or not). Call once.
  Status create(HINSTANCE instance, const WindowConfig& config);

  // Null before create and after the window is gone.
  HWND handle() const { return m_window.get(); }
  // Top-left corner of the client area on the screen, in physical pixels.
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() const;
  // Physical pixels per logical pixel at the window's DPI.
  Result<double> scale_factor() const;
  // Starts the close as the close button does; nothing once the window is gone.
  void request_close() const {
    if (m_window != nullptr) PostMessageW(m_window.get(), WM_CLOSE, 0, 0);
  }
  // Runs `task` later, from a message of this window, once whatever is calling now has returned (a modal
  // loop, such as a dialog's, must not run under a caller that cannot be re-entered). Every task runs once:
  // from its message, or when the window is destroyed first (handle() is then null), or at once when there
  // is no window. Tasks still waiting when this object goes (the shell is shutting down) are dropped.
  void post(std::function<void()> task);

 private:
  // WM_APP's range is the application's own for its windows' private messages.
  static constexpr UINT posted_task_message = WM_APP + 1;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  // The oldest waiting task, if any; a throwing task is logged and the next still runs.
  void run_next_task();

  HostWindowEvents& m_events;
  int m_min_width = 0;  // logical pixels, from the configuration
  int m_min_height = 0;
  OwnedWindow m_window;
  std::deque<std::function<void()>> m_tasks;  // posted, oldest first
};

}  // namespace kestrav::shell::win32
