// The Windows shell on the shared layer (shell_core.hpp): one top-level window per configured window, each
// hosting a WebView2 controller. Only what WebView2 alone can do is here: finding and starting the runtime,
// serving the shared asset responder's answers on the virtual host https://kestrav.localhost through
// WebResourceRequested, carrying the bridge's texts as web messages (string in, JSON out), refusing
// navigation of the top frame and of child frames and new windows outside the origin, and the window's
// messages. Everything runs on the thread that called run_shell (an STA), which owns the windows and the
// runtime's objects. No C++ exception leaves a COM callback or the window procedure.
#include "shell/win32_webview2_shell.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "shell/shell_core.hpp"
#include "shell/win32_webview2_abi.hpp"
#include "util/hex.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav::shell {
namespace win32 {
namespace {

namespace wv = kestrav::webview2;

constexpr Origin app_origin{"https", "kestrav.localhost"};
constexpr wchar_t window_class_name[] = L"KestravWindow";
constexpr int application_icon_id = 1;  // IDI of the icon in the executable's resources
constexpr double logical_dpi = 96.0;

std::string hresult_text(HRESULT result) {
  return "HRESULT 0x" + hex_text(static_cast<std::uint32_t>(result), 8);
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
    HRESULT result = E_FAIL;
    guarded("WebView2 callback", [&] { result = static_cast<Callback*>(self)->m_fn(a, b); });
    return result;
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

class WebViewWindow final : public CoreWindow {
 public:
  WebViewWindow(WebViewShell& shell, WindowConfig config);
  ~WebViewWindow() override {
    release_web_view();
    // Released first, so the WM_DESTROY this causes no longer reaches on_message (no events at shutdown).
    if (HWND window = m_window.release()) DestroyWindow(window);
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

  Status create(HINSTANCE instance);
  void attach(wv::Controller* controller);
  void release_web_view() {
    if (m_controller) m_controller.get()->vtbl->Close(m_controller.get());
    m_webview.reset();
    m_controller.reset();
  }
  HWND handle() const { return m_window.get(); }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void request_close_impl() override {
    if (m_window != nullptr) PostMessageW(m_window.get(), WM_CLOSE, 0, 0);
  }
  void fit_web_view() {
    if (!m_controller || m_window == nullptr) return;
    RECT bounds{};
    GetClientRect(m_window.get(), &bounds);
    m_controller.get()->vtbl->put_Bounds(m_controller.get(), bounds);
  }
  WebViewShell& shell() const;
  void on_resource_requested(wv::WebResourceRequestedArgs* args);
  void on_web_message(wv::WebMessageReceivedArgs* args);

  OwnedWindow m_window;
  ComRef<wv::Controller> m_controller;
  ComRef<wv::WebView> m_webview;
};

class WebViewShell final : public ShellCore {
 public:
  explicit WebViewShell(ShellOptions options)
      : ShellCore(std::move(options), app_origin, BridgeTransport::webview2_web_message) {}
  ~WebViewShell() override {
    release_windows();  // the runtime's objects go before the environment; the runtime's DLL stays loaded
    m_environment.reset();
  }

  wv::Environment* environment() const { return m_environment.get(); }

 private:
  Status start_impl() override;
  Result<std::unique_ptr<CoreWindow>> create_window_impl(const WindowConfig& config, bool first) override;
  Status windows_created_impl() override;
  void run_loop_impl() override {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  void quit_impl() noexcept override { PostQuitMessage(0); }

  Status start_runtime(const RuntimeLocation& location);
  void on_environment(wv::Environment* environment);
  // Every failure to find or start the runtime is "no runtime", said plainly, instead of a blank window.
  Status runtime_unavailable(const std::string& detail);
  // The same for a failure the runtime reports later, from its callbacks: the windows are hidden, the
  // message is shown and the event loop ends with the error.
  void runtime_failed(const std::string& detail) {
    for (const auto& w : windows()) {
      if (const HWND handle = static_cast<WebViewWindow&>(*w).handle()) ShowWindow(handle, SW_HIDE);
    }
    fail(runtime_unavailable(detail).error());
  }

  HINSTANCE m_instance = nullptr;
  RuntimeLocation m_runtime;
  ComRef<wv::Environment> m_environment;
};

WebViewWindow::WebViewWindow(WebViewShell& shell, WindowConfig config)
    : CoreWindow(shell, std::move(config)) {}

WebViewShell& WebViewWindow::shell() const {
  return static_cast<WebViewShell&>(core());
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner == nullptr || owner->handle() != window) return DefWindowProcW(window, message, wparam, lparam);
  LRESULT result = 0;
  if (!guarded("window message", [&] { result = owner->on_message(message, wparam, lparam); })) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return result;
}

Status WebViewWindow::create(HINSTANCE instance) {
  const WindowConfig& config = this->config();
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!config.decorations) style = WS_POPUP;
  const UINT dpi = system_dpi();
  const SIZE size = outer_size(config.width, config.height, style, dpi);
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (config.centered) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - size.cx) / 2;
    y = work.top + (work.bottom - work.top - size.cy) / 2;
  }
  const std::wstring title = utf8_to_wide(config.title);
  HWND window = CreateWindowExW(0, window_class_name, title.c_str(), style, x, y, size.cx, size.cy, nullptr,
                                nullptr, instance, this);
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

void WebViewWindow::attach(wv::Controller* controller) {
  m_controller = ComRef<wv::Controller>::share(controller);
  if (FAILED(controller->vtbl->get_CoreWebView2(controller, m_webview.out())) || !m_webview) {
    m_controller.reset();
    return;
  }
  wv::WebView* webview = m_webview.get();
  const WindowConfig& config = this->config();

  ComRef<wv::Settings> settings;
  if (SUCCEEDED(webview->vtbl->get_Settings(webview, settings.out())) && settings) {
    wv::Settings* s = settings.get();
    s->vtbl->put_IsScriptEnabled(s, TRUE);
    s->vtbl->put_IsWebMessageEnabled(s, TRUE);
    s->vtbl->put_AreDefaultScriptDialogsEnabled(s, TRUE);
    s->vtbl->put_IsStatusBarEnabled(s, FALSE);
    s->vtbl->put_AreDevToolsEnabled(s, config.devtools ? TRUE : FALSE);
    s->vtbl->put_AreDefaultContextMenusEnabled(s, config.devtools ? TRUE : FALSE);
    s->vtbl->put_AreHostObjectsAllowed(s, FALSE);
    s->vtbl->put_IsZoomControlEnabled(s, FALSE);
    s->vtbl->put_IsBuiltInErrorPageEnabled(s, TRUE);
  }

  wv::EventRegistrationToken token{};
  // The bridge exists before the page's own script runs.
  webview->vtbl->AddScriptToExecuteOnDocumentCreated(webview, utf8_to_wide(core().init_script()).c_str(),
                                                     nullptr);

  const std::wstring filter = utf8_to_wide(origin_text(app_origin)) + L"/*";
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

  // Navigation anywhere but the app's origin (links, dropped files, redirects), of the top frame and of any
  // child frame, is cancelled.
  ComRef<wv::NavigationStartingHandler> navigation(
      NavigationCallback::create([](wv::WebView*, wv::NavigationStartingArgs* args) {
        wchar_t* uri = nullptr;
        const bool known = SUCCEEDED(args->vtbl->get_Uri(args, &uri));
        if (!known || !is_on_origin(wide_to_utf8(take(uri)), app_origin)) args->vtbl->put_Cancel(args, TRUE);
        return S_OK;
      }));
  webview->vtbl->add_NavigationStarting(webview, navigation.get(), &token);
  webview->vtbl->add_FrameNavigationStarting(webview, navigation.get(), &token);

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
  webview->vtbl->Navigate(webview, utf8_to_wide(core().page_uri(config)).c_str());
}

void WebViewWindow::on_resource_requested(wv::WebResourceRequestedArgs* args) {
  ComRef<wv::WebResourceRequest> request;
  if (FAILED(args->vtbl->get_Request(args, request.out())) || !request) return;
  wchar_t* raw_uri = nullptr;
  if (FAILED(request.get()->vtbl->get_Uri(request.get(), &raw_uri))) return;
  std::optional<AssetResponse> answer = core().respond(wide_to_utf8(take(raw_uri)));
  if (!answer) return;  // not ours: the filter should not have sent it

  const std::unique_ptr<IStream, StreamRelease> stream(
      SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size())));
  if (!stream) return;
  std::wstring headers;
  for (const auto& [name, value] : answer->headers) {
    if (!headers.empty()) headers += L"\r\n";
    headers += utf8_to_wide(name) + L": " + utf8_to_wide(value);
  }
  wv::Environment* environment = shell().environment();
  ComRef<wv::WebResourceResponse> response;
  if (environment == nullptr || FAILED(environment->vtbl->CreateWebResourceResponse(
                                    environment, stream.get(), answer->status,
                                    utf8_to_wide(answer->reason).c_str(), headers.c_str(), response.out()))) {
    return;
  }
  args->vtbl->put_Response(args, response.get());
}

void WebViewWindow::on_web_message(wv::WebMessageReceivedArgs* args) {
  wchar_t* raw_source = nullptr;
  if (FAILED(args->vtbl->get_Source(args, &raw_source))) return;
  const std::string source = wide_to_utf8(take(raw_source));
  // The script posts the call as a string; anything else (an object posted by other script) is not a call.
  wchar_t* raw_text = nullptr;
  const bool is_text =
      SUCCEEDED(args->vtbl->TryGetWebMessageAsString(args, &raw_text)) && raw_text != nullptr;
  const std::string text = is_text ? wide_to_utf8(take(raw_text)) : std::string();
  // NOTE: WebMessageReceived of the web view carries only the top-level document's messages (child frames
  // have their own event, which the shell does not register).
  const BridgeAnswer answer = report_message(MessageSource{source, true}, text);
  // A refusal is not posted: the reply would reach the whole foreign document.
  if (!answer.refused && m_webview) {
    m_webview.get()->vtbl->PostWebMessageAsJson(m_webview.get(), utf8_to_wide(answer.reply).c_str());
  }
}

LRESULT WebViewWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window.get();
  const WindowConfig& config = this->config();
  switch (message) {
    case WM_SIZE:
      fit_web_view();
      report_event(WindowEventKind::resized);
      return 0;
    case WM_MOVE:
      if (m_controller) m_controller.get()->vtbl->NotifyParentWindowPositionChanged(m_controller.get());
      report_event(WindowEventKind::moved);
      return 0;
    case WM_SETFOCUS:
      // Keys (Space clears the display) go to the page, not to the empty host window.
      if (m_controller) m_controller.get()->vtbl->MoveFocus(m_controller.get(), wv::move_focus_programmatic);
      report_event(WindowEventKind::focus_changed);
      return 0;
    case WM_KILLFOCUS:
      report_event(WindowEventKind::focus_changed);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE minimum =
          outer_size(config.min_width, config.min_height,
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
      report_close_requested();
      release_web_view();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      m_window.release();  // destroyed by the system already
      report_destroyed();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// NOTE: the runtime's DLL is never freed: its threads may outlive every object the shell released, and it
// is loaded once per process.
Status WebViewShell::start_runtime(const RuntimeLocation& location) {
  // Its own dependencies from its folder and System32 only, never from the program's folder or PATH.
  HMODULE module = LoadLibraryExW(location.dll_path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return Error{"cannot load " + wide_to_utf8(location.dll_path) + ": " + win32_error_text(GetLastError())};
  }
  const auto create = reinterpret_cast<wv::CreateEnvironmentInternalFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, wv::create_environment_internal_export)));
  if (create == nullptr) return Error{"the WebView2 runtime lacks its entry point"};
  const std::wstring data_folder = user_data_folder(options().config.product_name);
  ComRef<wv::EnvironmentCompletedHandler> handler(
      EnvironmentCallback::create([this](HRESULT result, wv::Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          runtime_failed("the WebView2 runtime could not start: " + hresult_text(result));
          return S_OK;
        }
        on_environment(environment);
        return S_OK;
      }));
  const HRESULT result =
      create(true, wv::runtime_type_installed, data_folder.c_str(), nullptr, handler.get());
  if (FAILED(result)) return Error{"the WebView2 runtime could not start: " + hresult_text(result)};
  return Status::success();
}

void WebViewShell::on_environment(wv::Environment* environment) {
  m_environment = ComRef<wv::Environment>::share(environment);
  for (const auto& w : windows()) {
    auto* target = static_cast<WebViewWindow*>(w.get());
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
  const std::wstring product = utf8_to_wide(options().config.product_name);
  show_fatal_message(product,
                     product +
                         L" needs the Microsoft Edge WebView2 Runtime, which was not found on this "
                         L"computer or could not be started.\n\nInstall the WebView2 Runtime and start " +
                         product + L" again.\n\n(" + utf8_to_wide(detail) + L")");
  return Error{"WebView2 runtime not available: " + detail};
}

Status WebViewShell::start_impl() {
  declare_dpi_awareness();

  Result<RuntimeLocation> runtime = find_runtime();
  if (!runtime.ok()) return runtime_unavailable(runtime.error());
  m_runtime = std::move(runtime).value();

  m_instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = m_instance;
  window_class.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(application_icon_id));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = window_class_name;
  RegisterClassExW(&window_class);
  return Status::success();
}

Result<std::unique_ptr<CoreWindow>> WebViewShell::create_window_impl(const WindowConfig& config, bool) {
  auto window = std::make_unique<WebViewWindow>(*this, config);
  if (Status created = window->create(m_instance); !created.ok()) return Error{created.error()};
  return std::unique_ptr<CoreWindow>(std::move(window));
}

// The runtime starts once the windows exist (each gets its controller) and before the setup hook runs.
Status WebViewShell::windows_created_impl() {
  if (Status started = start_runtime(m_runtime); !started.ok()) {
    release_windows();
    return runtime_unavailable(started.error());
  }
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

namespace {

constexpr wchar_t runtime_client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

std::optional<RuntimeVersion> runtime_version_of_folder(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::wstring_view name = slash == std::wstring_view::npos ? folder : folder.substr(slash + 1);
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned long value = 0;
  for (const wchar_t c : name) {
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      if (++digits > 9) return std::nullopt;
    } else if (c == L'.' && digits > 0 && part < 3) {
      version[part++] = static_cast<unsigned>(value);
      value = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  version[3] = static_cast<unsigned>(value);
  return version;
}

bool is_webview2_variable(std::wstring_view name) {
  constexpr std::wstring_view prefix = L"WEBVIEW2_";
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towupper(name[i]) != prefix[i]) return false;
  }
  return true;
}

void remove_webview2_variables() {
  std::vector<std::wstring> names;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // NAME=value entries, each ended by a null, the block by an empty one. Entries that start with '=' are
    // the shell's per-drive folders.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      const std::size_t equals = text.find(L'=', 1);
      if (equals != std::wstring_view::npos && is_webview2_variable(text.substr(0, equals))) {
        names.emplace_back(text.substr(0, equals));
      }
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

Result<RuntimeLocation> find_runtime() {
  // Safe form: the program runs elevated, so only the machine-wide registration counts (HKLM is writable by
  // administrators only); the program's folder, the user's registry and the environment are not asked.
  wchar_t folder[MAX_PATH];
  DWORD bytes = sizeof(folder);
  const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE, runtime_client_state_key, L"EBWebView",
                                    RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, folder, &bytes);
  if (read != ERROR_SUCCESS) {
    return Error{"no machine-wide WebView2 Runtime is registered (" +
                 win32_error_text(static_cast<DWORD>(read)) + ")"};
  }
  std::wstring base(folder);
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  const std::optional<RuntimeVersion> version = runtime_version_of_folder(base);
  if (!version || *version < minimum_runtime_version) {
    return Error{"the registered WebView2 Runtime (" + wide_to_utf8(base) +
                 ") is not version 86.0.616.0 or newer"};
  }
  RuntimeLocation location{base + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", base};
  // A relative path would be searched for; only a full path names one file.
  if (base.size() < 3 || base[1] != L':' || (base[2] != L'\\' && base[2] != L'/') ||
      GetFileAttributesW(location.dll_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Error{"the registered WebView2 Runtime has no " + wide_to_utf8(location.dll_path)};
  }
  return location;
}

}  // namespace win32

void harden_process() {
  // NOTE: before any library the program loads itself: System32 only, so that a DLL planted in the
  // program's folder or on PATH is never loaded into the elevated process.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // WEBVIEW2_* variables choose the runtime's folder, its command line and its data folder: an unelevated
  // process of the same user could set them.
  win32::remove_webview2_variables();
}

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
