#include "shell/win32_host_window.hpp"

#include <string>
#include <utility>

#include "shell/shell_core.hpp"
#include "shell/win32_dpi_awareness.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::shell::win32 {
namespace {

constexpr wchar_t window_class_name[] = L"KestravWindow";
constexpr int application_icon_id = 1;  // IDI of the icon in the executable's resources

DWORD window_style(const WindowConfig& config) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.decorations) style = WS_POPUP;
  return style;
}

// Where a window of outer size `size` starts: centred on the primary monitor's work area, or wherever the
// system puts new windows.
POINT initial_position(const WindowConfig& config, SIZE size) {
  if (!config.centered) return {CW_USEDEFAULT, CW_USEDEFAULT};
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return {work.left + (work.right - work.left - size.cx) / 2,
          work.top + (work.bottom - work.top - size.cy) / 2};
}

}  // namespace

void HostWindow::register_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(application_icon_id));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = window_class_name;
  RegisterClassExW(&window_class);
}

Status HostWindow::create(HINSTANCE instance, const WindowConfig& config) {
  const DWORD style = window_style(config);
  const SIZE size = outer_size(config.width, config.height, style, system_dpi());
  const POINT position = initial_position(config, size);
  m_min_width = config.min_width;
  m_min_height = config.min_height;
  const std::wstring title = utf8_to_wide(config.title);
  HWND window = CreateWindowExW(0, window_class_name, title.c_str(), style, position.x, position.y, size.cx,
                                size.cy, nullptr, nullptr, instance, this);
  if (window == nullptr) return Error{"CreateWindowExW failed: " + win32_error_text(GetLastError())};
  m_window.reset(window);
  // WM_NCCREATE stored `this` before the handle was known here; the messages since then went to
  // DefWindowProcW, which is what they need.
  if (config.visible) {
    ShowWindow(window, config.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    UpdateWindow(window);
  }
  return Status::success();
}

Result<std::pair<std::int32_t, std::int32_t>> HostWindow::inner_position() const {
  POINT origin{0, 0};
  if (m_window == nullptr || !ClientToScreen(m_window.get(), &origin)) {
    return Error{"ClientToScreen failed: " + win32_error_text(GetLastError())};
  }
  return std::pair<std::int32_t, std::int32_t>{origin.x, origin.y};
}

Result<double> HostWindow::scale_factor() const {
  if (m_window == nullptr || !IsWindow(m_window.get())) return Error{"the window no longer exists"};
  return static_cast<double>(dpi_of_window(m_window.get())) / static_cast<double>(logical_dpi);
}

void HostWindow::post(std::function<void()> task) {
  m_tasks.push_back(std::move(task));
  if (m_window == nullptr) {
    run_next_task();
    return;
  }
  // NOTE: posting fails only when the thread's queue is full (10 000 messages); the task then runs at the
  // window's end at the latest.
  PostMessageW(m_window.get(), posted_task_message, 0, 0);
}

void HostWindow::run_next_task() {
  if (m_tasks.empty()) return;
  std::function<void()> task = std::move(m_tasks.front());
  m_tasks.pop_front();
  guarded("posted task", task);
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner == nullptr || owner->handle() != window) return DefWindowProcW(window, message, wparam, lparam);
  LRESULT result = 0;
  if (!guarded("window message", [&] { result = owner->on_message(message, wparam, lparam); })) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return result;
}

LRESULT HostWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window.get();
  switch (message) {
    case WM_SIZE:
      m_events.resized();
      return 0;
    case WM_MOVE:
      m_events.moved();
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      m_events.focus_changed(message == WM_SETFOCUS);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE minimum =
          outer_size(m_min_width, m_min_height, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                     dpi_of_window(window));
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // The close request is never refused: the owner hears of it, then the window goes.
      m_events.closing();
      DestroyWindow(window);
      return 0;
    case posted_task_message:
      run_next_task();
      return 0;
    case WM_DESTROY:
      m_window.release();  // destroyed by the system already
      m_events.destroyed();
      // The messages of tasks still waiting go with the window: the tasks run now, and see no window.
      while (!m_tasks.empty()) run_next_task();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace kestrav::shell::win32
