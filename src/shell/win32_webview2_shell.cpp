// The Windows shell: one top-level window per configured window, each hosting a WebView2 controller. The
// page is served from the compiled-in assets on a virtual https host through WebResourceRequested; the
// bridge travels as WebMessage JSON both ways with the sender's origin checked on every message;
// navigation and new windows outside the app's origin are refused. Everything runs on the thread that
// called run_shell (an STA), which owns the windows and the runtime's objects.
#include "shell/win32_webview2_shell.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "shell/win32_webview2_abi.hpp"
#include "shell/win32_webview2_bridge.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::shell {
namespace win32 {
namespace {

namespace wv = kestrav::webview2;

constexpr wchar_t window_class_name[] = L"KestravWindow";
constexpr int application_icon_id = 1;  // IDI of the icon in the executable's resources
constexpr double logical_dpi = 96.0;

std::string hresult_text(HRESULT result) {
  char hex[16];
  wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(result));
  return std::string("HRESULT ") + hex;
}

// A function of a system DLL that older systems lack; null when absent.
template <class Fn>
Fn optional_export(const wchar_t* module_name, const char* name) {
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) module = LoadLibraryW(module_name);  // stays loaded: system DLL
  if (module == nullptr) return nullptr;
  const FARPROC proc = GetProcAddress(module, name);
  return proc == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Owner of one COM interface pointer of the declared ABI.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* adopted) : m_p(adopted) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }
  void reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->vtbl->unknown.Release(p);
  }
  static ComRef share(T* p) {
    if (p != nullptr) p->vtbl->unknown.AddRef(p);
    return ComRef(p);
  }
  T* get() const { return m_p; }
  T** out() {
    reset();
    return &m_p;
  }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

struct CoTaskFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskFree>;

std::wstring take(wchar_t* text) {
  const CoTaskString owned(text);
  return owned ? std::wstring(owned.get()) : std::wstring();
}

struct StreamRelease {
  void operator()(IStream* stream) const { stream->Release(); }
};

// A COM callback object for the two-argument Invoke of every handler interface, calling a std::function.
// Nothing escapes into the runtime: a failure inside answers E_FAIL.
template <class Iface, const GUID& Iid, class A, class B>
class Callback final : public Iface {
 public:
  using Fn = std::function<HRESULT(A, B)>;
  static Iface* create(Fn fn) { return new Callback(std::move(fn)); }

 private:
  using Vtbl = std::remove_cv_t<std::remove_pointer_t<decltype(Iface::vtbl)>>;
  explicit Callback(Fn fn) : m_fn(std::move(fn)) { this->vtbl = &table; }

  static HRESULT STDMETHODCALLTYPE query(Iface* self, REFIID iid, void** out) {
    if (IsEqualGUID(iid, Iid) || IsEqualGUID(iid, wv::iid_unknown)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) { return ++static_cast<Callback*>(self)->m_refs; }
  static ULONG STDMETHODCALLTYPE release(Iface* self) {
    auto* callback = static_cast<Callback*>(self);
    const ULONG left = --callback->m_refs;
    if (left == 0) delete callback;
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Iface* self, A a, B b) {
    try {
      return static_cast<Callback*>(self)->m_fn(a, b);
    } catch (...) {
      return E_FAIL;
    }
  }

  static constexpr Vtbl table = {{&query, &add_ref, &release}, &invoke};
  std::atomic<ULONG> m_refs{1};
  Fn m_fn;
};

using EnvironmentCallback = Callback<wv::EnvironmentCompletedHandler, wv::iid_environment_completed_handler,
                                     HRESULT, wv::Environment*>;
using ControllerCallback =
    Callback<wv::ControllerCompletedHandler, wv::iid_controller_completed_handler, HRESULT, wv::Controller*>;
using MessageCallback = Callback<wv::WebMessageReceivedHandler, wv::iid_web_message_received_handler,
                                 wv::WebView*, wv::WebMessageReceivedArgs*>;
using ResourceCallback = Callback<wv::WebResourceRequestedHandler, wv::iid_web_resource_requested_handler,
                                  wv::WebView*, wv::WebResourceRequestedArgs*>;
using NavigationCallback = Callback<wv::NavigationStartingHandler, wv::iid_navigation_starting_handler,
                                    wv::WebView*, wv::NavigationStartingArgs*>;
using NewWindowCallback = Callback<wv::NewWindowRequestedHandler, wv::iid_new_window_requested_handler,
                                   wv::WebView*, wv::NewWindowRequestedArgs*>;

struct ModuleFree {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using OwnedModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

struct WindowDestroy {
  void operator()(HWND window) const {
    if (IsWindow(window)) DestroyWindow(window);
  }
};

void default_fatal_message(const std::wstring& title, const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

UINT dpi_of_window(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = optional_export<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi != nullptr) {
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96u;
}

UINT system_dpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto get_dpi = optional_export<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
  if (get_dpi != nullptr) return get_dpi();
  return dpi_of_window(nullptr);
}

// The outer size of a window whose client area is `width` × `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, DWORD style, UINT dpi) {
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = optional_export<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust == nullptr || !adjust(&rect, style, FALSE, 0, dpi)) AdjustWindowRectEx(&rect, style, FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring user_data_folder(const std::string& product_name) {
  wchar_t base[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = GetTempPathW(MAX_PATH, base);
  std::wstring folder(base, length);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  folder += L"\\" + utf8_to_wide(product_name) + L"\\WebView2";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);  // an existing folder is fine
  return folder;
}

class WebViewShell;

class WebViewWindow final : public Window {
 public:
  WebViewWindow(WebViewShell& shell, WindowConfig config) : m_shell(shell), m_config(std::move(config)) {}
  ~WebViewWindow() override {
    release_web_view();
    // Released first, so the WM_DESTROY this causes no longer reaches on_message (no events at shutdown).
    if (HWND window = m_window.release()) DestroyWindow(window);
  }

  const std::string& label() const override { return m_config.label; }
  void listen(std::function<void(const WindowEvent&)> listener) override {
    m_listeners.push_back(std::move(listener));
  }
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    POINT origin{0, 0};
    if (m_window == nullptr || !ClientToScreen(m_window.get(), &origin)) {
      return Error{"ClientToScreen failed: " + win32_error_text(GetLastError())};
    }
    return std::pair<std::int32_t, std::int32_t>{origin.x, origin.y};
  }
  Result<double> scale_factor() override {
    if (m_window == nullptr || !IsWindow(m_window.get())) return Error{"the window no longer exists"};
    return static_cast<double>(dpi_of_window(m_window.get())) / logical_dpi;
  }
  void request_close() override {
    if (m_window != nullptr) PostMessageW(m_window.get(), WM_CLOSE, 0, 0);
  }

  Status create(HINSTANCE instance, const std::wstring& title);
  void attach(wv::Controller* controller);
  void release_web_view() {
    if (m_controller) m_controller.get()->vtbl->Close(m_controller.get());
    m_webview.reset();
    m_controller.reset();
  }
  HWND handle() const { return m_window.get(); }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void emit(WindowEventKind kind) {
    const WindowEvent event{kind};
    for (const auto& listener : m_listeners) listener(event);
  }
  void fit_web_view() {
    if (!m_controller || m_window == nullptr) return;
    RECT bounds{};
    GetClientRect(m_window.get(), &bounds);
    m_controller.get()->vtbl->put_Bounds(m_controller.get(), bounds);
  }
  void on_resource_requested(wv::WebResourceRequestedArgs* args);
  void on_web_message(wv::WebMessageReceivedArgs* args);

  WebViewShell& m_shell;
  WindowConfig m_config;
  std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroy> m_window;
  std::vector<std::function<void(const WindowEvent&)>> m_listeners;
  ComRef<wv::Controller> m_controller;
  ComRef<wv::WebView> m_webview;
};

class WebViewShell final : public Shell {
 public:
  explicit WebViewShell(ShellOptions options) : m_options(std::move(options)) {}
  ~WebViewShell() override {
    m_windows.clear();  // the runtime's objects go before the runtime's module
    m_environment.reset();
  }

  Window* window(std::string_view label) override {
    for (const auto& w : m_windows) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }
  Status run();

  const ShellOptions& options() const { return m_options; }
  wv::Environment* environment() const { return m_environment.get(); }
  void window_destroyed() {
    if (--m_open_windows == 0) PostQuitMessage(0);
  }

 private:
  Status start_runtime(const RuntimeLocation& location);
  void on_environment(wv::Environment* environment);
  // Every failure to find or start the runtime is "no runtime", said plainly, instead of a blank window.
  Status runtime_unavailable(const std::string& detail);
  // The same for a failure the runtime reports later, from its callbacks: the windows go away, the message
  // is shown and the event loop ends with the error.
  void runtime_failed(const std::string& detail) {
    for (const auto& w : m_windows) {
      if (w->handle() != nullptr) ShowWindow(w->handle(), SW_HIDE);
    }
    m_runtime_error = runtime_unavailable(detail).error();
    PostQuitMessage(0);
  }

  ShellOptions m_options;
  OwnedModule m_runtime_module;
  ComRef<wv::Environment> m_environment;
  std::vector<std::unique_ptr<WebViewWindow>> m_windows;
  int m_open_windows = 0;
  std::string m_runtime_error;
};

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner == nullptr || owner->handle() != window) return DefWindowProcW(window, message, wparam, lparam);
  return owner->on_message(message, wparam, lparam);
}

Status WebViewWindow::create(HINSTANCE instance, const std::wstring& title) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!m_config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!m_config.decorations) style = WS_POPUP;
  const UINT dpi = system_dpi();
  const SIZE size = outer_size(m_config.width, m_config.height, style, dpi);
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (m_config.centered) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - size.cx) / 2;
    y = work.top + (work.bottom - work.top - size.cy) / 2;
  }
  HWND window = CreateWindowExW(0, window_class_name, title.c_str(), style, x, y, size.cx, size.cy, nullptr,
                                nullptr, instance, this);
  if (window == nullptr) return Error{"CreateWindowExW failed: " + win32_error_text(GetLastError())};
  m_window.reset(window);
  // WM_NCCREATE stored `this` before the handle was known here; the messages since then went to
  // DefWindowProcW, which is what they need.
  if (m_config.visible) {
    ShowWindow(window, m_config.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    UpdateWindow(window);
  }
  return Status::success();
}

void WebViewWindow::attach(wv::Controller* controller) {
  m_controller = ComRef<wv::Controller>::share(controller);
  if (FAILED(controller->vtbl->get_CoreWebView2(controller, m_webview.out())) || !m_webview) {
    m_controller.reset();
    return;
  }
  wv::WebView* webview = m_webview.get();

  ComRef<wv::Settings> settings;
  if (SUCCEEDED(webview->vtbl->get_Settings(webview, settings.out())) && settings) {
    wv::Settings* s = settings.get();
    s->vtbl->put_IsScriptEnabled(s, TRUE);
    s->vtbl->put_IsWebMessageEnabled(s, TRUE);
    s->vtbl->put_AreDefaultScriptDialogsEnabled(s, TRUE);
    s->vtbl->put_IsStatusBarEnabled(s, FALSE);
    s->vtbl->put_AreDevToolsEnabled(s, m_config.devtools ? TRUE : FALSE);
    s->vtbl->put_AreDefaultContextMenusEnabled(s, m_config.devtools ? TRUE : FALSE);
    s->vtbl->put_AreHostObjectsAllowed(s, FALSE);
    s->vtbl->put_IsZoomControlEnabled(s, FALSE);
    s->vtbl->put_IsBuiltInErrorPageEnabled(s, TRUE);
  }

  wv::EventRegistrationToken token{};
  // The bridge exists before the page's own script runs.
  webview->vtbl->AddScriptToExecuteOnDocumentCreated(webview, bridge_script().c_str(), nullptr);

  const std::wstring filter = std::wstring(app_origin) + L"/*";
  webview->vtbl->AddWebResourceRequestedFilter(webview, filter.c_str(), wv::resource_context_all);
  ComRef<wv::WebResourceRequestedHandler> resources(
      ResourceCallback::create([this](wv::WebView*, wv::WebResourceRequestedArgs* args) {
        on_resource_requested(args);
        return S_OK;
      }));
  webview->vtbl->add_WebResourceRequested(webview, resources.get(), &token);

  ComRef<wv::WebMessageReceivedHandler> messages(
      MessageCallback::create([this](wv::WebView*, wv::WebMessageReceivedArgs* args) {
        on_web_message(args);
        return S_OK;
      }));
  webview->vtbl->add_WebMessageReceived(webview, messages.get(), &token);

  // Navigation anywhere but the app's origin (links, dropped files, redirects) is cancelled.
  ComRef<wv::NavigationStartingHandler> navigation(
      NavigationCallback::create([](wv::WebView*, wv::NavigationStartingArgs* args) {
        wchar_t* uri = nullptr;
        const bool known = SUCCEEDED(args->vtbl->get_Uri(args, &uri));
        if (!known || !is_app_origin(take(uri))) args->vtbl->put_Cancel(args, TRUE);
        return S_OK;
      }));
  webview->vtbl->add_NavigationStarting(webview, navigation.get(), &token);

  // New windows are never opened: marking the request handled without giving a window refuses it.
  ComRef<wv::NewWindowRequestedHandler> new_windows(
      NewWindowCallback::create([](wv::WebView*, wv::NewWindowRequestedArgs* args) {
        args->vtbl->put_Handled(args, TRUE);
        return S_OK;
      }));
  webview->vtbl->add_NewWindowRequested(webview, new_windows.get(), &token);

  m_controller.get()->vtbl->put_IsVisible(m_controller.get(), TRUE);
  fit_web_view();
  if (GetFocus() == m_window.get()) {
    m_controller.get()->vtbl->MoveFocus(m_controller.get(), wv::move_focus_programmatic);
  }
  const std::wstring page = std::wstring(app_origin) + L"/" + utf8_to_wide(m_config.page);
  webview->vtbl->Navigate(webview, page.c_str());
}

void WebViewWindow::on_resource_requested(wv::WebResourceRequestedArgs* args) {
  ComRef<wv::WebResourceRequest> request;
  if (FAILED(args->vtbl->get_Request(args, request.out())) || !request) return;
  wchar_t* raw_uri = nullptr;
  if (FAILED(request.get()->vtbl->get_Uri(request.get(), &raw_uri))) return;
  const std::optional<std::string> path = request_path_from_uri(take(raw_uri));
  if (!path) return;  // not ours: the filter should not have sent it

  int status = 200;
  const wchar_t* reason = L"OK";
  std::string mime = "text/plain; charset=utf-8";
  std::vector<std::uint8_t> body;
  const Asset* asset = m_shell.options().assets.resolve(*path);
  if (asset == nullptr) {
    status = 404;
    reason = L"Not Found";
  } else if (Result<std::vector<std::uint8_t>> content = decompress(*asset); content.ok()) {
    body = std::move(content).value();
    mime = std::string(mime_type(asset->path));
  } else {
    status = 500;
    reason = L"Internal Server Error";
  }
  const std::unique_ptr<IStream, StreamRelease> stream(
      SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
  if (!stream) return;
  const std::wstring headers =
      L"Content-Type: " + utf8_to_wide(mime) + L"\r\nX-Content-Type-Options: nosniff";
  wv::Environment* environment = m_shell.environment();
  ComRef<wv::WebResourceResponse> response;
  if (environment == nullptr ||
      FAILED(environment->vtbl->CreateWebResourceResponse(environment, stream.get(), status, reason,
                                                          headers.c_str(), response.out()))) {
    return;
  }
  args->vtbl->put_Response(args, response.get());
}

void WebViewWindow::on_web_message(wv::WebMessageReceivedArgs* args) {
  wchar_t* raw_source = nullptr;
  if (FAILED(args->vtbl->get_Source(args, &raw_source))) return;
  const std::wstring source = take(raw_source);
  if (!is_app_origin(source)) return;  // checked again below; a foreign page never costs a JSON parse
  wchar_t* raw_json = nullptr;
  if (FAILED(args->vtbl->get_WebMessageAsJson(args, &raw_json))) return;
  const std::string message = wide_to_utf8(take(raw_json));
  const CommandHandler& commands = m_shell.options().commands;
  const std::optional<std::string> reply =
      handle_bridge_message(source, message, [&](std::string_view command, std::string_view args_json) {
        if (!commands) return CommandReply(Error{"no command handler"});
        return commands(*this, command, args_json);
      });
  if (reply && m_webview) {
    m_webview.get()->vtbl->PostWebMessageAsJson(m_webview.get(), utf8_to_wide(*reply).c_str());
  }
}

LRESULT WebViewWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window.get();
  switch (message) {
    case WM_SIZE:
      fit_web_view();
      emit(WindowEventKind::resized);
      return 0;
    case WM_MOVE:
      if (m_controller) m_controller.get()->vtbl->NotifyParentWindowPositionChanged(m_controller.get());
      emit(WindowEventKind::moved);
      return 0;
    case WM_SETFOCUS:
      // Keys (Space clears the display) go to the page, not to the empty host window.
      if (m_controller) m_controller.get()->vtbl->MoveFocus(m_controller.get(), wv::move_focus_programmatic);
      emit(WindowEventKind::focus_changed);
      return 0;
    case WM_KILLFOCUS:
      emit(WindowEventKind::focus_changed);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE minimum =
          outer_size(m_config.min_width, m_config.min_height,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), dpi_of_window(window));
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
      // The close request is never refused: listeners run, then the window goes.
      emit(WindowEventKind::close_requested);
      release_web_view();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      emit(WindowEventKind::destroyed);
      m_window.release();  // destroyed by the system already
      m_shell.window_destroyed();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

Status WebViewShell::start_runtime(const RuntimeLocation& location) {
  HMODULE module = LoadLibraryW(location.dll_path.c_str());
  if (module == nullptr) {
    return Error{"cannot load " + wide_to_utf8(location.dll_path) + ": " + win32_error_text(GetLastError())};
  }
  m_runtime_module.reset(module);
  const std::wstring data_folder = user_data_folder(m_options.config.product_name);
  ComRef<wv::EnvironmentCompletedHandler> handler(
      EnvironmentCallback::create([this](HRESULT result, wv::Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          runtime_failed("the WebView2 runtime could not start: " + hresult_text(result));
          return S_OK;
        }
        on_environment(environment);
        return S_OK;
      }));
  HRESULT result = E_FAIL;
  if (location.loader) {
    const auto create = reinterpret_cast<wv::CreateEnvironmentWithOptionsFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, wv::create_environment_with_options_export)));
    if (create == nullptr) return Error{"WebView2Loader.dll lacks its entry point"};
    result = create(nullptr, data_folder.c_str(), nullptr, handler.get());
  } else {
    const auto create = reinterpret_cast<wv::CreateEnvironmentInternalFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, wv::create_environment_internal_export)));
    if (create == nullptr) return Error{"the WebView2 runtime lacks its entry point"};
    result = create(true, location.runtime_type, data_folder.c_str(), nullptr, handler.get());
  }
  if (FAILED(result)) return Error{"the WebView2 runtime could not start: " + hresult_text(result)};
  return Status::success();
}

void WebViewShell::on_environment(wv::Environment* environment) {
  m_environment = ComRef<wv::Environment>::share(environment);
  for (const auto& w : m_windows) {
    WebViewWindow* target = w.get();
    if (target->handle() == nullptr) continue;
    ComRef<wv::ControllerCompletedHandler> handler(
        ControllerCallback::create([this, target](HRESULT result, wv::Controller* controller) {
          if (FAILED(result) || controller == nullptr) {
            runtime_failed("the WebView2 controller could not be created: " + hresult_text(result));
            return S_OK;
          }
          if (target->handle() == nullptr) {  // closed while the runtime was starting
            controller->vtbl->Close(controller);
            return S_OK;
          }
          target->attach(controller);
          return S_OK;
        }));
    environment->vtbl->CreateCoreWebView2Controller(environment, target->handle(), handler.get());
  }
}

Status WebViewShell::runtime_unavailable(const std::string& detail) {
  const std::wstring product = utf8_to_wide(m_options.config.product_name);
  show_fatal_message(product,
                     product +
                         L" needs the Microsoft Edge WebView2 Runtime, which was not found on this "
                         L"computer or could not be started.\n\nInstall the WebView2 Runtime and start " +
                         product + L" again.\n\n(" + utf8_to_wide(detail) + L")");
  return Error{"WebView2 runtime not available: " + detail};
}

Status WebViewShell::run() {
  declare_dpi_awareness();

  Result<RuntimeLocation> runtime = find_runtime();
  if (!runtime.ok()) return runtime_unavailable(runtime.error());

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(application_icon_id));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = window_class_name;
  RegisterClassExW(&window_class);

  for (const WindowConfig& config : m_options.config.windows) {
    auto window = std::make_unique<WebViewWindow>(*this, config);
    if (Status created = window->create(instance, utf8_to_wide(config.title)); !created.ok()) return created;
    m_windows.push_back(std::move(window));
    ++m_open_windows;
  }
  if (m_windows.empty()) return Error{"no window is configured"};

  if (Status started = start_runtime(runtime.value()); !started.ok()) {
    m_windows.clear();
    return runtime_unavailable(started.error());
  }

  if (m_options.setup) {
    if (Status setup = m_options.setup(*this); !setup.ok()) return setup;
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!m_runtime_error.empty()) return Error{m_runtime_error};
  return Status::success();
}

}  // namespace

FatalMessageFn show_fatal_message = default_fatal_message;

DpiAwareness declare_dpi_awareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE, as the system defines them.
  const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
  const auto per_monitor_v1 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
  if (const auto set_context =
          optional_export<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set_context(per_monitor_v2)) return DpiAwareness::per_monitor_v2;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::unchanged;  // already set (manifest)
    if (set_context(per_monitor_v1)) return DpiAwareness::per_monitor_v1;
    if (GetLastError() == ERROR_ACCESS_DENIED) return DpiAwareness::unchanged;
  }
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  if (const auto set_awareness = optional_export<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    const HRESULT result = set_awareness(2);  // PROCESS_PER_MONITOR_DPI_AWARE
    if (SUCCEEDED(result)) return DpiAwareness::per_monitor_v1;
    if (result == E_ACCESSDENIED) return DpiAwareness::unchanged;
  }
  SetProcessDPIAware();
  return DpiAwareness::system_fallback;
}

Result<RuntimeLocation> find_runtime() {
  wchar_t own[MAX_PATH];
  const DWORD own_length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring exe_dir(own, own_length);
  exe_dir = exe_dir.substr(0, exe_dir.find_last_of(L"\\/") + 1);
  const std::wstring loader = exe_dir + L"WebView2Loader.dll";
  if (GetFileAttributesW(loader.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return RuntimeLocation{true, loader, {}, wv::runtime_type_installed};
  }

  // A folder counts only when the runtime's DLL is really in it.
  auto dll_in = [](const std::wstring& folder, int type) -> std::optional<RuntimeLocation> {
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    RuntimeLocation location{false, base + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", base, type};
    if (GetFileAttributesW(location.dll_path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return location;
  };

  wchar_t fixed[MAX_PATH];
  const DWORD fixed_length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed, MAX_PATH);
  if (fixed_length > 0 && fixed_length < MAX_PATH) {
    if (auto location = dll_in(std::wstring(fixed, fixed_length), wv::runtime_type_fixed_folder))
      return *location;
  }

  constexpr wchar_t key[] =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    wchar_t folder[MAX_PATH];
    DWORD bytes = sizeof(folder);
    if (RegGetValueW(root, key, L"EBWebView", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, folder,
                     &bytes) != ERROR_SUCCESS) {
      continue;
    }
    const std::wstring path(folder);
    const std::optional<RuntimeVersion> version = runtime_version_of_folder(path);
    if (!version || *version < minimum_runtime_version) continue;
    if (auto location = dll_in(path, wv::runtime_type_installed)) return *location;
  }
  return Error{
      "no WebView2Loader.dll beside the program, no WEBVIEW2_BROWSER_EXECUTABLE_FOLDER and no installed "
      "runtime of version 86.0.616.0 or newer"};
}

}  // namespace win32

Status run_shell(ShellOptions options) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error{"CoInitializeEx failed: " + win32::hresult_text(com)};
  Status status;
  {
    win32::WebViewShell shell(std::move(options));
    status = shell.run();
  }
  CoUninitialize();
  return status;
}

}  // namespace kestrav::shell
