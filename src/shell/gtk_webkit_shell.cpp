// The shell on Linux: GTK 3 windows with a WebKitGTK 4.1 web view each, on the shared layer
// (shell_core.hpp). Only what WebKitGTK alone can do is here: the custom scheme "kestrav" (origin
// kestrav://app) that serves the shared asset responder's answers, the bridge as a script message handler
// with reply named "kestrav" carrying the shared wire format's texts, the navigation policy, automation for
// WebDriver, GTK's window signals and SIGINT/SIGTERM/SIGHUP. Everything runs on the GTK main thread.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "shell/shell_core.hpp"

namespace kestrav::shell {

namespace {

constexpr Origin app_origin{"kestrav", "app"};
constexpr const char* handler_name = "kestrav";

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

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
};

// The windows' icon, from the compiled-in image, at the sizes window managers and docks ask for: the icon
// shows whether or not the program is installed (the icon theme has it only then). A missing or unreadable
// image leaves the default icon: it is not worth failing the start for.
void set_window_icons(const AssetTable& assets, const std::string& path) {
  const Asset* asset = path.empty() ? nullptr : assets.find(path);
  if (asset == nullptr) return;
  Result<std::vector<std::uint8_t>> bytes = decompress(*asset);
  if (!bytes) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.value().data(), bytes.value().size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return;
  }
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (image == nullptr) return;
  std::vector<GObjectPtr<GdkPixbuf>> sizes;
  GList* list = nullptr;
  for (const int side : {48, 128, 256}) {
    sizes.emplace_back(gdk_pixbuf_scale_simple(image, side, side, GDK_INTERP_HYPER));
    if (sizes.back()) list = g_list_append(list, sizes.back().get());
  }
  // The default for windows made later; the windows that exist already take the list themselves (GTK does
  // not pass a new default on to them).
  gtk_window_set_default_icon_list(list);  // each takes its own references
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    gtk_window_set_icon_list(GTK_WINDOW(item->data), list);
  }
  g_list_free(toplevels);
  g_list_free(list);
}

// The one place where the web context is made: the scheme and automation are added by the caller. Settings
// that lower WebKit's memory and processor floor belong here.
GObjectPtr<WebKitWebContext> make_web_context() {
  // NOTE: "memory-pressure-settings" is construct-only (WebKitGTK 2.34+), hence a constructor rather than
  // settings applied to a context made elsewhere. With a 100 MB limit the web process (about 65 MB of
  // private memory with the page running) is above the strict threshold (half the limit), so at every
  // check (every 30 s, the default) it releases what WebKit counts as releasable, caches and JavaScript
  // garbage among it (the page makes garbage 60 times a second). Measured (bench/e2e/figures.sh): about
  // 15 MB less resident memory after 60 s and no CPU change beyond the noise; a lower limit or a 5 s check
  // saved no more.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 100);  // MB
  GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  // One local document, served from memory: no disk cache of other pages, no prefetching.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The one place where a view's settings are made.
GObjectPtr<WebKitSettings> make_web_settings(const WindowConfig& config) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), config.devtools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // The page draws on a 2D canvas, polls the bridge every animation frame and keeps its language in local
  // storage; features it never uses are off, so whatever they would set up or keep is not paid for and the
  // page cannot reach them. Measured under Xvfb, these alone change memory and CPU by less than the noise.
  // One page that is never navigated away from: a cached copy of it for "back" would never be used.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  // No 3D canvas, audio, video, camera or media streams on the page.
  webkit_settings_set_enable_webgl(settings.get(), FALSE);
  webkit_settings_set_enable_webaudio(settings.get(), FALSE);
  webkit_settings_set_enable_media(settings.get(), FALSE);
  webkit_settings_set_enable_media_stream(settings.get(), FALSE);
  webkit_settings_set_enable_mediasource(settings.get(), FALSE);
  // The page stores only its language, in local storage; it opens no HTML5 database.
  webkit_settings_set_enable_html5_database(settings.get(), FALSE);
  return settings;
}

class GtkShell;

class GtkShellWindow final : public CoreWindow {
 public:
  GtkShellWindow(GtkShell& shell, WindowConfig config);
  ~GtkShellWindow() override;

  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override;
  Result<double> scale_factor() override;
  void choose_save_path(SaveDialogRequest request, std::function<void(SaveDialogResult)> done) override;

  void create(WebKitWebContext* context, bool controlled_by_automation);
  WebKitWebView* view() const noexcept { return m_view; }

 private:
  void request_close_impl() override {
    if (m_window != nullptr) gtk_window_close(GTK_WINDOW(m_window));
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer);

  void answer(JSCValue* message, WebKitScriptMessageReply* reply);

  static void on_save_response(GtkNativeDialog*, gint response, gpointer self);
  // Ends the open save dialog with `result`: the dialog goes, then its caller hears.
  void finish_save(SaveDialogResult result) noexcept;

  // The save dialog while it is open (one at a time), and whom to tell.
  struct SaveDialog {
    GObjectPtr<GtkFileChooserNative> chooser;
    std::function<void(SaveDialogResult)> done;
    std::string extension;
  };
  std::unique_ptr<SaveDialog> m_save;

  // Owned by GTK's list of toplevels from creation until the window is destroyed.
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  GObjectPtr<WebKitUserContentManager> m_content;
  GObjectPtr<WebKitSettings> m_settings;
};

class GtkShell final : public ShellCore {
 public:
  explicit GtkShell(ShellOptions options)
      : ShellCore(std::move(options), app_origin, BridgeTransport::webkit_message_handler) {}
  ~GtkShell() override {
    for (const guint source : m_signal_sources) g_source_remove(source);
    // NOTE: removing the last source of a signal puts back its default action (end the process). Tearing the
    // windows down below takes a while (the web process goes), and a Ctrl+C meanwhile ended the program
    // before the host could close its recording (status 130, seen in the repeated-SIGINT test). Ignored
    // from here; the host holds them likewise until it has stopped its workers.
    if (!m_signal_sources.empty()) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &ignore, nullptr);
    }
    if (m_icon_source != 0) g_source_remove(m_icon_source);
    for (const guint source : std::exchange(m_posted_sources, {})) g_source_remove(source);
    release_windows();  // before the context they were made with
  }

 private:
  Status start_impl() override;
  Result<std::unique_ptr<CoreWindow>> create_window_impl(const WindowConfig& config, bool first) override;
  void run_loop_impl() override { gtk_main(); }
  void quit_impl() noexcept override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  // An idle source each: the task runs once the loop is back from the current callback.
  void post_impl(std::function<void()> task) override;
  static gboolean on_posted(gpointer posted);

  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_terminate_signal(gpointer self);
  static gboolean on_set_icon(gpointer self);

  struct PostedTask {
    GtkShell* shell;
    std::function<void()> task;
    guint source = 0;
  };
  GObjectPtr<WebKitWebContext> m_context;
  std::vector<guint> m_posted_sources;  // posted tasks not yet run; removed (unrun) with the shell
  std::vector<guint> m_signal_sources;
  guint m_icon_source = 0;
};

GtkShellWindow::GtkShellWindow(GtkShell& shell, WindowConfig config) : CoreWindow(shell, std::move(config)) {}

GtkShellWindow::~GtkShellWindow() {
  if (m_save) finish_save(Error{"the window closed"});
  if (m_window != nullptr) {
    // No events from a window the shell is taking down itself (a failed setup, the end of the shell).
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_view != nullptr) g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
  }
  if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), this);
}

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

void GtkShellWindow::choose_save_path(SaveDialogRequest request, std::function<void(SaveDialogResult)> done) {
  if (m_window == nullptr) {
    done(Error{"the window is closed"});
    return;
  }
  if (m_save) {
    done(Error{"a save dialog is open already"});
    return;
  }
  // NOTE: GtkFileChooserNative is the desktop portal's dialog inside a sandbox and GTK's own file chooser
  // elsewhere; gtk_native_dialog_show returns at once in both, and "response" comes later on this loop.
  auto save = std::make_unique<SaveDialog>();
  save->chooser.reset(gtk_file_chooser_native_new(request.title.c_str(), GTK_WINDOW(m_window),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(save->chooser.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(save->chooser.get()), TRUE);
  g_signal_connect(save->chooser.get(), "response", G_CALLBACK(on_save_response), this);
  save->done = std::move(done);
  save->extension = std::move(request.extension);
  m_save = std::move(save);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_save->chooser.get()));
}

void GtkShellWindow::on_save_response(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  guarded("save dialog", [&] {
    if (response != GTK_RESPONSE_ACCEPT) {
      window->finish_save(std::optional<std::string>());
      return;
    }
    const GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (chosen == nullptr) {
      window->finish_save(Error{"the chosen file is not a local file"});
      return;
    }
    std::string path(chosen.get());
    // The name as typed may lack the type's extension: the filter shows only files that have it.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (base.find('.') == std::string::npos) path += "." + window->m_save->extension;
    window->finish_save(std::optional<std::string>(std::move(path)));
  });
}

void GtkShellWindow::finish_save(SaveDialogResult result) noexcept {
  std::unique_ptr<SaveDialog> save = std::move(m_save);
  if (!save) return;
  g_signal_handlers_disconnect_by_data(save->chooser.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(save->chooser.get()));
  save->chooser.reset();
  guarded("save dialog answer", [&] { save->done(std::move(result)); });
}

void GtkShellWindow::create(WebKitWebContext* context, bool controlled_by_automation) {
  const WindowConfig& config = this->config();
  m_content.reset(webkit_user_content_manager_new());
  // Only pages of our own origin get the bridge script, and only in the top frame.
  const std::string allow = origin_text(app_origin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
      webkit_user_script_new(core().init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(m_content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), handler_name,
                                                                         nullptr);
  g_signal_connect(m_content.get(), "script-message-with-reply-received::kestrav",
                   G_CALLBACK(on_script_message), this);

  m_settings = make_web_settings(config);

  // The automation flag is construct-only: it must be given here.
  m_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", m_content.get(), "settings",
      m_settings.get(), "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE, nullptr));
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, TRUE);
  if (config.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);

  webkit_web_view_load_uri(m_view, core().page_uri(config).c_str());
  if (config.visible) {
    gtk_widget_show_all(m_window);
    if (config.focused) {
      gtk_window_present(window);
    }
  }
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->report_close_requested();
  return FALSE;  // never refused: the window closes after the listeners ran
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->report_destroyed();
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->report_event(WindowEventKind::moved);
  return FALSE;
}

// The page (or a WebDriver session) asked the view to close: close the window the usual way, so the close
// request reaches the listeners.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  guarded("view close", [self] { static_cast<GtkShellWindow*>(self)->request_close(); });
}

// Safe form: the view and every frame in it stay on our own origin. Navigation elsewhere (links, scripts,
// dropped files or URLs, frames of any depth) and new windows are refused.
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_on_origin(uri, app_origin)) {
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
  auto* window = static_cast<GtkShellWindow*>(self);
  if (!guarded("bridge message", [&] { window->answer(value, reply); })) {
    // The page asked: it gets an answer even when building the real one failed.
    webkit_script_message_reply_return_error_message(reply, "internal error");
  }
  return TRUE;
}

void GtkShellWindow::answer(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  // The one copy of the reply's text: into JavaScriptCore's own string. `text` is a reply buffer's or a
  // literal's view, so it ends in a NUL.
  const auto send = [&](std::string_view text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.data()));
    webkit_script_message_reply_return_value(reply, value.get());
  };
  // NOTE: the message reaches us from the view's content manager without its frame; the bridge script is
  // injected into the top frame only, and the page's policy (no frames) and on_decide_policy keep any other
  // document out of the view, so the sender is the view's top-level page.
  const char* page_uri = m_view == nullptr ? nullptr : webkit_web_view_get_uri(m_view);
  const MessageSource source{page_uri == nullptr ? std::string_view() : std::string_view(page_uri), true};
  // A message that is not a string, or whose text JavaScriptCore cannot give, is refused unread.
  const GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  if (text == nullptr) {
    std::string refusal;
    send(handle_bridge_message(app_origin, source, "", {}, refusal).reply);
    return;
  }
  // The reply reaches only the caller's Promise, so even a refusal is sent.
  send(report_message(source, text.get()).reply);
}

// Serves kestrav://app/<path> with the shared responder's answer; any other host of the scheme is an error.
void GtkShell::serve(WebKitURISchemeRequest* request, gpointer self) {
  const bool served = guarded("page request", [&] {
    const auto& shell = *static_cast<GtkShell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<AssetResponse> answer = uri == nullptr ? std::nullopt : shell.respond(uri);
    if (!answer) {
      const std::unique_ptr<GError, GErrorFree> error(
          g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    // The body belongs to the GBytes from here on, and through it to the stream.
    auto owner = std::make_unique<std::vector<std::uint8_t>>(std::move(answer->body));
    const auto length = static_cast<gint64>(owner->size());
    const std::unique_ptr<GBytes, GBytesUnref> bytes(g_bytes_new_with_free_func(
        owner->data(), owner->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owner.get()));
    owner.release();
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    const std::string reason(answer->reason);
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer->status), reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
    // The headers reach the page too: its own requests (fetch) see the type, and the policy applies.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) {
      soup_message_headers_append(headers, std::string(name).c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  });
  if (!served) {
    const std::unique_ptr<GError, GErrorFree> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  guarded("automation start", [&] {
    const auto& shell = *static_cast<GtkShell*>(self);
    const std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), shell.options().config.product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    if (std::sscanf(shell.options().config.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1) {
      webkit_application_info_set_version(info.get(), static_cast<guint64>(major),
                                          static_cast<guint64>(minor), static_cast<guint64>(micro));
    }
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  });
}

// The session asks for a browsing context: it gets the main window's view, which was created as
// controlled by automation.
WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  const auto& shell = *static_cast<GtkShell*>(self);
  return shell.windows().empty() ? nullptr : static_cast<GtkShellWindow&>(*shell.windows().front()).view();
}

// SIGINT, SIGTERM and SIGHUP close the main window as its close button does, so the host's close handler runs
// and shutdown takes its one orderly path. GLib delivers the signal here, on the main loop.
gboolean GtkShell::on_set_icon(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->m_icon_source = 0;
  set_window_icons(shell->options().assets, shell->options().config.icon);
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::on_terminate_signal(gpointer self) {
  guarded("termination signal", [self] {
    const auto& shell = *static_cast<GtkShell*>(self);
    if (!shell.windows().empty()) shell.windows().front()->request_close();
  });
  return G_SOURCE_CONTINUE;
}

void GtkShell::post_impl(std::function<void()> task) {
  auto* posted = new PostedTask{this, std::move(task), 0};
  posted->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_posted, posted,
                                   [](gpointer data) { delete static_cast<PostedTask*>(data); });
  m_posted_sources.push_back(posted->source);
}

gboolean GtkShell::on_posted(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  std::erase(posted->shell->m_posted_sources, posted->source);
  guarded("posted task", posted->task);
  return G_SOURCE_REMOVE;  // the destroy notify frees the task
}

Status GtkShell::start_impl() {
  // Safe form: WebKit opens a remote inspector whenever one of these is set, which would let anyone who can
  // set our environment reach the page and its bridge. Only a WebDriver session (--automation) keeps it.
  if (!options().automation) {
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The program name names WebKit's data folder (the page's local storage lives there) and is the Wayland
  // app ID. Both parts of the X11 WM_CLASS are the identifier too (GTK would capitalise the class), so a dock
  // matches the window to com.orvan.kestrav.desktop by its StartupWMClass or its name, whichever it reads.
  g_set_prgname(options().config.identifier.c_str());
  g_set_application_name(options().config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{"cannot open the display (is DISPLAY set?)"};
  }
  // After gtk_init, which sets the class from the program name, capitalised; a window takes the class when
  // it is created.
  gdk_set_program_class(options().config.identifier.c_str());
  // Decoding and scaling the image takes about 50 ms: done once the loop is idle, while the web process
  // starts, not before the window.
  m_icon_source = g_idle_add_full(G_PRIORITY_LOW, on_set_icon, this, nullptr);
  m_signal_sources.push_back(g_unix_signal_add(SIGINT, on_terminate_signal, this));
  m_signal_sources.push_back(g_unix_signal_add(SIGTERM, on_terminate_signal, this));
  // A closed terminal: the same orderly close.
  m_signal_sources.push_back(g_unix_signal_add(SIGHUP, on_terminate_signal, this));

  m_context = make_web_context();
  webkit_web_context_register_uri_scheme(m_context.get(), app_origin.scheme.data(), serve, this, nullptr);
  if (options().automation) {
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return Status::success();
}

Result<std::unique_ptr<CoreWindow>> GtkShell::create_window_impl(const WindowConfig& config, bool first) {
  auto window = std::make_unique<GtkShellWindow>(*this, config);
  window->create(m_context.get(), options().automation && first);
  return std::unique_ptr<CoreWindow>(std::move(window));
}

}  // namespace

void harden_process() {}

Status run_shell(ShellOptions options) {
  GtkShell shell(std::move(options));
  return shell.run();
}

}  // namespace kestrav::shell
