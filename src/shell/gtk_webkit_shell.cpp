// The shell on Linux: GTK 3 windows with a WebKitGTK 4.1 web view each.
//
// The page comes from the compiled-in assets over the custom scheme "kestrav" (origin kestrav://app). The
// bridge is a script message handler with reply named "kestrav"; a user script injected at document start,
// into the top frame of our own origin only, wraps it as `window.kestrav.invoke(command, args)`.
// Everything runs on the GTK main thread.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace kestrav::shell {

namespace {

constexpr const char* scheme = "kestrav";
constexpr std::string_view origin_prefix = "kestrav://app/";
constexpr const char* handler_name = "kestrav";

// `window.kestrav.invoke(command, args)` over the message handler. The host's reply is
// {"ok":true,"value":...} or {"ok":false,"error":"..."}; an error rejects the Promise with its text.
// `window.kestrav.invoke(command, args)` over the message handler. Both ways the message is one text, which
// costs the UI process no JavaScript objects: the call is the command name as a JSON string, a line feed
// and the arguments as JSON (JSON text never holds a raw line feed); the reply is {"ok":true,"value":...}
// or {"ok":false,"error":"..."}, and an error rejects the Promise with its text.
constexpr const char* bridge_source = R"JS((() => {
  const handler = window.webkit.messageHandlers.kestrav;
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify(String(command)) + '\n' + JSON.stringify(args === undefined ? {} : args);
      return handler.postMessage(message).then((reply) => {
        const answer = JSON.parse(reply);
        return answer.ok ? answer.value : Promise.reject(answer.error);
      });
    } catch (error) {
      return Promise.reject(String(error));
    }
  };
  Object.defineProperty(window, 'kestrav', {value: Object.freeze({invoke}), enumerable: false});
})();)JS";

// `text` as a JSON string literal.
std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(hex[byte >> 4U]);
      out.push_back(hex[byte & 0xFU]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

struct ApplicationInfoUnref {
  void operator()(WebKitApplicationInfo* info) const noexcept { webkit_application_info_unref(info); }
};

struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};

bool is_own_origin(std::string_view uri) noexcept {
  return uri.substr(0, origin_prefix.size()) == origin_prefix;
}

// The web view's settings for one local page that draws on a 2D canvas, polls the bridge every animation
// frame and keeps its language in local storage. Features the page never uses are off: whatever they would
// set up or keep is not ours to pay for, and the page cannot reach them. JavaScript, the 2D canvas and local
// storage stay as they are. Measured under Xvfb, these alone change memory and CPU by less than the noise.
void apply_lean_web_settings(WebKitSettings* settings) {
  // One page that is never navigated away from: a cached copy of it for "back" would never be used.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // No 3D canvas, audio, video, camera or media streams on the page.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  // The page stores only its language, in local storage; it opens no HTML5 database.
  webkit_settings_set_enable_html5_database(settings, FALSE);
}

// A web context for the program's one local page. Returns a new reference.
WebKitWebContext* new_lean_web_context() {
  // NOTE: "memory-pressure-settings" is construct-only (WebKitGTK 2.34+), hence a constructor rather than
  // settings applied to a context made elsewhere. With a 100 MB limit the web process (about 65 MB of
  // private memory with the page running) is above the strict threshold (half the limit), so at every
  // check (every 30 s, the default) it releases what WebKit counts as releasable, caches and JavaScript
  // garbage among it (the page makes garbage 60 times a second). Measured: about 15 MB less resident
  // memory after 60 s and no CPU change beyond the noise; a lower limit or a 5 s check saved no more.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 100);  // MB
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // One local document, served from memory: no disk cache of other pages, no prefetching.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

class GtkShell;

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkShell& shell, WindowConfig config) : m_shell(shell), m_config(std::move(config)) {}

  const std::string& label() const override { return m_config.label; }
  void listen(std::function<void(const WindowEvent&)> listener) override {
    m_listeners.push_back(std::move(listener));
  }
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override;
  Result<double> scale_factor() override;
  void request_close() override {
    if (m_window != nullptr) {
      gtk_window_close(GTK_WINDOW(m_window));
    }
  }

  void create(WebKitWebContext* context, bool controlled_by_automation);
  void deliver(WindowEventKind kind) {
    const WindowEvent event{kind};
    for (const auto& listener : m_listeners) {
      listener(event);
    }
  }
  WebKitWebView* view() const noexcept { return m_view; }
  void destroy() {
    if (m_window != nullptr) {
      gtk_widget_destroy(m_window);
    }
  }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer);

  void answer(JSCValue* message, WebKitScriptMessageReply* reply);

  GtkShell& m_shell;
  WindowConfig m_config;
  std::vector<std::function<void(const WindowEvent&)>> m_listeners;
  // Owned by GTK's list of toplevels from creation until the window is destroyed.
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  GObjectPtr<WebKitUserContentManager> m_content;
  GObjectPtr<WebKitSettings> m_settings;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options) : m_options(std::move(options)) {}

  Window* window(std::string_view label) override {
    for (const auto& window : m_windows) {
      if (window->label() == label) {
        return window.get();
      }
    }
    return nullptr;
  }

  Status run();
  const AssetTable& assets() const noexcept { return m_options.assets; }
  CommandHandler& commands() noexcept { return m_options.commands; }
  void window_destroyed() {
    if (--m_open_windows == 0 && gtk_main_level() > 0) {
      gtk_main_quit();
    }
  }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  ShellOptions m_options;
  GObjectPtr<WebKitWebContext> m_context;
  std::vector<std::unique_ptr<GtkShellWindow>> m_windows;
  int m_open_windows = 0;
};

Result<std::pair<std::int32_t, std::int32_t>> GtkShellWindow::inner_position() {
  if (m_view == nullptr) {
    return Error{"the window is closed"};
  }
  GtkWidget* widget = GTK_WIDGET(m_view);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) {
    return Error{"the window is not realized"};
  }
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x += allocation.x;
    y += allocation.y;
  }
  // NOTE: GDK reports logical pixels; X itself and the capture thread work in physical ones.
  const int scale = gtk_widget_get_scale_factor(widget);
  return std::pair{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

Result<double> GtkShellWindow::scale_factor() {
  if (m_view == nullptr) {
    return Error{"the window is closed"};
  }
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(m_view)));
}

void GtkShellWindow::create(WebKitWebContext* context, bool controlled_by_automation) {
  m_content.reset(webkit_user_content_manager_new());
  // Only pages of our own origin get the bridge script.
  const std::string allow = std::string(origin_prefix) + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), handler_name,
                                                                         nullptr);
  g_signal_connect(m_content.get(), "script-message-with-reply-received::kestrav",
                   G_CALLBACK(on_script_message), this);

  m_settings.reset(webkit_settings_new());
  webkit_settings_set_enable_javascript(m_settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(m_settings.get(), m_config.devtools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(m_settings.get(), FALSE);
  apply_lean_web_settings(m_settings.get());

  // The automation flag is construct-only: it must be given here.
  m_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", m_content.get(), "settings",
      m_settings.get(), "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, m_config.title.c_str());
  gtk_window_set_default_size(window, m_config.width, m_config.height);
  GdkGeometry hints{};
  hints.min_width = m_config.min_width;
  hints.min_height = m_config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, m_config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, m_config.decorations ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, TRUE);
  if (m_config.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);

  const std::string uri = std::string(origin_prefix) + m_config.page;
  webkit_web_view_load_uri(m_view, uri.c_str());
  if (m_config.visible) {
    gtk_widget_show_all(m_window);
    if (m_config.focused) {
      gtk_window_present(window);
    }
  }
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->deliver(WindowEventKind::close_requested);
  return FALSE;  // never refused: the window closes after the listeners ran
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->deliver(WindowEventKind::destroyed);
  window->m_shell.window_destroyed();
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->deliver(WindowEventKind::moved);
  return FALSE;
}

// The page (or a WebDriver session) asked the view to close: close the window the usual way, so the close
// request reaches the listeners.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->request_close();
}

// Safe form: the view stays on our own origin. Navigation elsewhere (links, scripts, dropped files or URLs,
// frames) and new windows are refused.
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: WebKit's default (show what it can)
  }
}

gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkShellWindow*>(self)->answer(value, reply);
  return TRUE;
}

void GtkShellWindow::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  const auto send = [&](const std::string& text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  };
  const auto fail = [&](std::string_view text) { send(R"({"ok":false,"error":)" + json_string(text) + "}"); };

  // Safe form: only the page of our own origin reaches the host. The view never leaves that origin (see
  // on_decide_policy), and this check holds even if a navigation slipped through.
  const char* page_uri = m_view == nullptr ? nullptr : webkit_web_view_get_uri(m_view);
  if (page_uri == nullptr || !is_own_origin(page_uri)) {
    fail("command refused: the page is not the application's own");
    return;
  }
  if (!jsc_value_is_string(message)) {
    fail("invalid command message");
    return;
  }
  const GCharPtr text(jsc_value_to_string(message));
  const std::string_view call(text.get());
  const auto line_feed = call.find('\n');
  std::string_view name = call.substr(0, line_feed);
  if (line_feed == std::string_view::npos || name.size() < 2 || name.front() != '"' || name.back() != '"') {
    fail("invalid command message");
    return;
  }
  // Command names need no escapes; an escaped name is passed on as written and is unknown to the host.
  name = name.substr(1, name.size() - 2);
  const CommandReply result = m_shell.commands()(*this, name, call.substr(line_feed + 1));
  if (!result.ok()) {
    fail(result.error());
    return;
  }
  send(R"({"ok":true,"value":)" + result.value() + "}");
}

// Serves kestrav://app/<path> from the compiled-in assets; any other host of the scheme is an error.
void GtkShell::serve(WebKitURISchemeRequest* request, gpointer self) {
  const auto& shell = *static_cast<GtkShell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const Asset* asset = nullptr;
  if (uri != nullptr && is_own_origin(uri)) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = shell.assets().resolve(path == nullptr ? "" : path);
  }
  if (asset == nullptr) {
    std::unique_ptr<GError, GErrorFree> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto content = decompress(*asset);
  if (!content.ok()) {
    std::unique_ptr<GError, GErrorFree> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, content.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The decompressed bytes belong to the GBytes from here on, and through it to the stream.
  auto owner = std::make_unique<std::vector<std::uint8_t>>(std::move(content).value());
  const auto length = static_cast<gint64>(owner->size());
  const std::unique_ptr<GBytes, GBytesUnref> bytes(g_bytes_new_with_free_func(
      owner->data(), owner->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owner.get()));
  owner.release();
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  const std::string type(mime_type(asset->path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The same type as a header too, so that the page's own requests (fetch) see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  const auto& shell = *static_cast<GtkShell*>(self);
  const std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), shell.m_options.config.product_name.c_str());
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  if (std::sscanf(shell.m_options.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1) {
    webkit_application_info_set_version(info.get(), static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
  }
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// The session asks for a browsing context: it gets the main window's view, which was created as
// controlled by automation.
WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  return shell.m_windows.empty() ? nullptr : shell.m_windows.front()->view();
}

Status GtkShell::run() {
  // Safe form: WebKit opens a remote inspector whenever one of these is set, which would let anyone who can
  // set our environment reach the page and its bridge. Only a WebDriver session (--automation) keeps it.
  if (!m_options.automation) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The program name names WebKit's data folder (the page's local storage lives there).
  g_set_prgname(m_options.config.identifier.c_str());
  g_set_application_name(m_options.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"cannot open the display (is DISPLAY set?)"};
  }

  m_context.reset(new_lean_web_context());
  webkit_web_context_register_uri_scheme(m_context.get(), scheme, serve, this, nullptr);
  if (m_options.automation) {
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  bool first = true;
  for (const WindowConfig& config : m_options.config.windows) {
    auto window = std::make_unique<GtkShellWindow>(*this, config);
    window->create(m_context.get(), m_options.automation && first);
    first = false;
    m_windows.push_back(std::move(window));
    ++m_open_windows;
  }
  if (m_open_windows == 0) {
    return Error{"no window is configured"};
  }

  if (m_options.setup) {
    if (Status status = m_options.setup(*this); !status.ok()) {
      // A failed setup ends the application: close what was opened and report the error.
      for (const auto& window : m_windows) {
        window->destroy();
      }
      return status;
    }
  }
  gtk_main();
  return Status::success();
}

}  // namespace

Status run_shell(ShellOptions options) {
  GtkShell shell(std::move(options));
  return shell.run();
}

}  // namespace kestrav::shell
