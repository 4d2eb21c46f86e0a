// The Windows shell on the shared layer (shell_core.hpp): one top-level window per configured window
// (win32_host_window.hpp), each hosting a WebView2 controller. Only what WebView2 alone can do is here:
// starting the runtime found by win32_webview2_runtime.hpp, serving the shared asset responder's answers on
// the virtual host https://kestrav.localhost through WebResourceRequested, carrying the bridge's texts as web
// messages (string in, JSON out), and refusing navigation of the top frame and of child frames and new
// windows outside the origin. Before any of that it refuses to start elevated from a place that others can
// change (win32_folder_trust.hpp). Everything runs on the thread that called run_shell (an STA), which owns
// the windows and the runtime's objects. No C++ exception leaves a COM callback or the window procedure.
#include "shell/win32_webview2_shell.hpp"

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/shell.hpp"
#include "shell/shell_core.hpp"
#include "shell/win32_com.hpp"
#include "shell/win32_dpi_awareness.hpp"
#include "shell/win32_folder_trust.hpp"
#include "shell/win32_host_window.hpp"
#include "shell/win32_save_dialog.hpp"
#include "shell/win32_webview2_abi.hpp"
#include "shell/win32_webview2_runtime.hpp"
#include "util/text.hpp"

namespace kestrav::shell {
namespace win32 {
namespace {

namespace wv = kestrav::webview2;

constexpr Origin app_origin{"https", "kestrav.localhost"};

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

// The web view's settings for a window: scripts and web messages on, host objects, zoom and the status bar
// off; developer tools and the default context menu only where the configuration allows developer tools.
void apply_settings(wv::WebView* webview, const WindowConfig& config) {
  ComRef<wv::Settings> settings;
  if (FAILED(webview->vtbl->get_Settings(webview, settings.out())) || !settings) return;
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

// Navigation anywhere but the app's origin (links, dropped files, redirects), of the top frame and of any
// child frame, is cancelled; new windows are never opened.
void refuse_leaving_the_origin(wv::WebView* webview) {
  wv::EventRegistrationToken token{};
  ComRef<wv::NavigationStartingHandler> navigation(
      NavigationCallback::create([](wv::WebView*, wv::NavigationStartingArgs* args) {
        wchar_t* uri = nullptr;
        const bool known = SUCCEEDED(args->vtbl->get_Uri(args, &uri));
        if (!known || !is_on_origin(wide_to_utf8(take(uri)), app_origin)) args->vtbl->put_Cancel(args, TRUE);
        return S_OK;
      }));
  webview->vtbl->add_NavigationStarting(webview, navigation.get(), &token);
  webview->vtbl->add_FrameNavigationStarting(webview, navigation.get(), &token);

  // Marking the request handled without giving a window refuses it.
  ComRef<wv::NewWindowRequestedHandler> new_windows(
      NewWindowCallback::create([](wv::WebView*, wv::NewWindowRequestedArgs* args) {
        args->vtbl->put_Handled(args, TRUE);
        return S_OK;
      }));
  webview->vtbl->add_NewWindowRequested(webview, new_windows.get(), &token);
}

class WebViewShell;

class WebViewWindow final : public CoreWindow, private HostWindowEvents {
 public:
  WebViewWindow(WebViewShell& shell, WindowConfig config);
  // The web view goes first; the window is destroyed after it, without events (no events at shutdown).
  ~WebViewWindow() override { release_web_view(); }

  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    return m_window.inner_position();
  }
  Result<double> scale_factor() override { return m_window.scale_factor(); }
  // The dialog opens from a message of the window, after the caller (a page's command) has returned, so no
  // command is on the stack while the dialog's modal loop runs. `done` runs once whatever happens: with the
  // outcome; with an error when the window was closed before the dialog could open or another dialog of
  // this window is still open; and with "cancelled" when the window is closed while the dialog is open
  // (request_close, or the system): the dialog goes with its owner, and `done` then runs after the window's
  // `destroyed` event.
  void choose_save_path(SaveDialogRequest request, std::function<void(SaveDialogResult)> done) override {
    m_window.post(
        [this, request = std::move(request), done = std::move(done)] { done(run_save_dialog(request)); });
  }

  Status create(HINSTANCE instance) { return m_window.create(instance, config()); }
  void attach(wv::Controller* controller);
  HWND handle() const { return m_window.handle(); }

 private:
  void request_close_impl() override { m_window.request_close(); }

  void resized() override {
    fit_web_view();
    report_event(WindowEventKind::resized);
  }
  void moved() override {
    if (m_controller) m_controller.get()->vtbl->NotifyParentWindowPositionChanged(m_controller.get());
    report_event(WindowEventKind::moved);
  }
  void focus_changed(bool gained) override {
    // Keys (Space clears the display) go to the page, not to the empty host window.
    if (gained) move_focus_to_web_view();
    report_event(WindowEventKind::focus_changed);
  }
  void closing() override {
    report_close_requested();
    release_web_view();
  }
  void destroyed() override { report_destroyed(); }

  void release_web_view() {
    if (m_controller) m_controller.get()->vtbl->Close(m_controller.get());
    m_webview.reset();
    m_controller.reset();
  }
  void fit_web_view() {
    if (!m_controller || handle() == nullptr) return;
    RECT bounds{};
    GetClientRect(handle(), &bounds);
    m_controller.get()->vtbl->put_Bounds(m_controller.get(), bounds);
  }
  void move_focus_to_web_view() {
    if (m_controller) m_controller.get()->vtbl->MoveFocus(m_controller.get(), wv::move_focus_programmatic);
  }
  SaveDialogResult run_save_dialog(const SaveDialogRequest& request) {
    if (handle() == nullptr) return Error{"the window was closed before the save dialog could open"};
    // NOTE: messages keep flowing while a dialog is open (the page still polls), so a second request can
    // arrive; dialogs nested over one window would each disable and re-enable the same owner.
    if (m_save_dialog_open) return Error{"a save dialog is already open over this window"};
    m_save_dialog_open = true;
    SaveDialogResult result = show_save_dialog(handle(), request);
    m_save_dialog_open = false;
    // NOTE: Wine 8's dialog destroyed with its owner reports success from Show and then has no result
    // (E_UNEXPECTED); nothing was chosen, whatever the dialog says.
    if (handle() == nullptr) return std::optional<std::string>();
    return result;
  }
  WebViewShell& shell() const;
  void serve_the_origin(wv::WebView* webview);
  void on_resource_requested(wv::WebResourceRequestedArgs* args);
  void on_web_message(wv::WebMessageReceivedArgs* args);

  HostWindow m_window;  // declared first: destroyed after the web view's objects
  ComRef<wv::Controller> m_controller;
  ComRef<wv::WebView> m_webview;
  // The reply in the UTF-16 the runtime takes, converted into the same room on every poll.
  std::wstring m_wide_reply;
  bool m_save_dialog_open = false;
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
  std::wstring m_data_folder;  // the runtime's (prepare_data_folder), set by start_impl
  ComRef<wv::Environment> m_environment;
};

WebViewWindow::WebViewWindow(WebViewShell& shell, WindowConfig config)
    : CoreWindow(shell, std::move(config)), m_window(*this) {}

WebViewShell& WebViewWindow::shell() const {
  return static_cast<WebViewShell&>(core());
}

void WebViewWindow::attach(wv::Controller* controller) {
  m_controller = ComRef<wv::Controller>::share(controller);
  if (FAILED(controller->vtbl->get_CoreWebView2(controller, m_webview.out())) || !m_webview) {
    m_controller.reset();
    return;
  }
  wv::WebView* webview = m_webview.get();
  apply_settings(webview, config());
  // The bridge exists before the page's own script runs.
  webview->vtbl->AddScriptToExecuteOnDocumentCreated(webview, utf8_to_wide(core().init_script()).c_str(),
                                                     nullptr);
  serve_the_origin(webview);
  refuse_leaving_the_origin(webview);

  m_controller.get()->vtbl->put_IsVisible(m_controller.get(), TRUE);
  fit_web_view();
  if (GetFocus() == handle()) move_focus_to_web_view();
  webview->vtbl->Navigate(webview, utf8_to_wide(core().page_uri(config())).c_str());
}

// The app's origin is answered from the compiled-in assets, and the page's web messages go to the bridge.
void WebViewWindow::serve_the_origin(wv::WebView* webview) {
  wv::EventRegistrationToken token{};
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
}

void WebViewWindow::on_resource_requested(wv::WebResourceRequestedArgs* args) {
  ComRef<wv::WebResourceRequest> request;
  if (FAILED(args->vtbl->get_Request(args, request.out())) || !request) return;
  wchar_t* raw_uri = nullptr;
  if (FAILED(request.get()->vtbl->get_Uri(request.get(), &raw_uri))) return;
  std::optional<AssetResponse> answer = core().respond(wide_to_utf8(take(raw_uri)));
  if (!answer) return;  // not ours: the filter should not have sent it

  const OwnedStream stream(SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size())));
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
    utf8_to_wide(answer.reply, m_wide_reply);
    m_webview.get()->vtbl->PostWebMessageAsJson(m_webview.get(), m_wide_reply.c_str());
  }
}

Status WebViewShell::start_runtime(const RuntimeLocation& location) {
  const Result<LoadedRuntime> runtime = load_runtime(location);
  if (!runtime.ok()) return Error{runtime.error()};
  ComRef<wv::EnvironmentCompletedHandler> handler(
      EnvironmentCallback::create([this](HRESULT result, wv::Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          runtime_failed("the WebView2 runtime could not start: " + hresult_text(result));
          return S_OK;
        }
        on_environment(environment);
        return S_OK;
      }));
  const HRESULT result = runtime.value().create_environment(true, wv::runtime_type_installed,
                                                            m_data_folder.c_str(), nullptr, handler.get());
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
  // Before anything is loaded or shown: an elevated program whose file or folders others can change would
  // run their code as administrator.
  const std::wstring product = utf8_to_wide(options().config.product_name);
  if (places_are_checked()) {
    if (const std::optional<UnsafePlace> unsafe = find_unsafe_place(program_path(), read_security)) {
      show_fatal_message(product, unsafe_place_message(product, *unsafe));
      return Error{
          "the program's place can be changed without administrator rights: " + wide_to_utf8(unsafe->path) +
          " (" + (unsafe->writer.empty() ? unsafe->read_error : wide_to_utf8(unsafe->writer)) + ")"};
    }
  }
  Result<std::wstring> data_folder = prepare_data_folder(options().config.product_name);
  if (!data_folder.ok()) {
    show_fatal_message(product,
                       product + L" cannot keep the web view's data: " + utf8_to_wide(data_folder.error()));
    return Error{"no data folder for the web view: " + data_folder.error()};
  }
  m_data_folder = std::move(data_folder).value();

  declare_dpi_awareness();

  Result<RuntimeLocation> runtime = find_runtime();
  if (!runtime.ok()) return runtime_unavailable(runtime.error());
  m_runtime = std::move(runtime).value();

  m_instance = GetModuleHandleW(nullptr);
  HostWindow::register_class(m_instance);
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
