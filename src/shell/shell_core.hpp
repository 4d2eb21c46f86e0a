// The layer every shell shares, between shell.hpp (what the host sees) and one web view backend (GTK +
// WebKitGTK, WebView2, or the null shell). After webview/webview's engine_base: public non-virtual methods
// check once and call the backend's *_impl hooks; backends only report what happened (a close request, a
// window gone, a message from the page, a request for a file) through the entry points below, and the
// shared code decides (listeners, window counting, the end of the loop, the bridge's reply, the file's
// response).
//
// Threads: everything runs on the shell's event-loop thread, the one that called ShellCore::run.
// Exceptions: every entry point a backend calls from a callback of the web view or the windowing system is
// noexcept; listener, handler and hook exceptions are caught here, answered where the page asked and logged.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_responder.hpp"
#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace kestrav::shell {

class ShellCore;

// One line on standard error for a failure met inside a callback, which has nobody to return it to.
void log_callback_failure(std::string_view where, std::string_view what) noexcept;

// Runs `body`, catching any exception (logged with `where`): for callbacks from C or COM code.
template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    log_callback_failure(where, error.what());
  } catch (...) {
    log_callback_failure(where, "unknown exception");
  }
  return false;
}

// The shared part of a window: label, configuration, listeners, the close path and the bridge.
class CoreWindow : public Window {
 public:
  CoreWindow(ShellCore& core, WindowConfig config);
  ~CoreWindow() override = default;
  CoreWindow(const CoreWindow&) = delete;
  CoreWindow& operator=(const CoreWindow&) = delete;

  const std::string& label() const final { return m_config.label; }
  void listen(std::function<void(const WindowEvent&)> listener) final;
  // Ignored once the window has gone; otherwise the backend starts the close as the close button does.
  void request_close() final;
  // The shell's post (ShellCore::post).
  void post(std::function<void()> task) final;

  const WindowConfig& config() const noexcept { return m_config; }
  bool is_open() const noexcept { return m_open; }

  // Backend entry points (event-loop thread).
  // moved, resized, focus_changed: delivered to the listeners.
  void report_event(WindowEventKind kind) noexcept;
  // The user, the system or request_close asks the window to close: listeners run; the close is never
  // refused, so the backend then destroys the window.
  void report_close_requested() noexcept;
  // The window is gone: `destroyed` is delivered once, and the shell ends its loop after the last window.
  void report_destroyed() noexcept;
  // A message from the page in this window: the reply to carry back (see BridgeAnswer), in the window's
  // reply buffer, valid until the next message.
  BridgeAnswer report_message(const MessageSource& source, std::string_view text) noexcept;

 protected:
  ShellCore& core() const noexcept { return m_core; }

 private:
  virtual void request_close_impl() = 0;
  void deliver(WindowEventKind kind) noexcept;

  ShellCore& m_core;
  WindowConfig m_config;
  // The replies to the page, built in place and reused: a steady stream of polls allocates nothing here.
  std::string m_reply;
  std::vector<std::function<void(const WindowEvent&)>> m_listeners;
  bool m_open = true;
};

class ShellCore : public Shell {
 public:
  ShellCore(ShellOptions options, Origin origin, BridgeTransport transport);
  ~ShellCore() override;
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  Window* window(std::string_view label) final;

  // Starts the backend, creates the configured windows in order, runs the setup hook once and then the
  // event loop until the last window has gone or fail() was called. A setup failure ends the shell with
  // that error (the backend's windows go with it). Call once.
  Status run();

  // Runs `task` after the command or callback under way (Window::post): post_impl's way. Event-loop thread.
  void post(std::function<void()> task);

  // A failure the backend meets while the loop runs (the web view's runtime gave up): the loop ends and
  // run() returns this error. The first failure wins.
  void fail(std::string error) noexcept;

  const ShellOptions& options() const noexcept { return m_options; }
  const Origin& origin() const noexcept { return m_origin; }
  // The bridge script for this shell's transport.
  const std::string& init_script() const noexcept { return m_init_script; }
  // The URI a window's page is loaded from: origin + "/" + the configured page.
  std::string page_uri(const WindowConfig& config) const;
  // The response for a request from a web view, or nothing when the URI is not on the shell's origin.
  std::optional<AssetResponse> respond(std::string_view uri) const noexcept;
  std::size_t open_windows() const noexcept { return m_open_windows; }
  const std::vector<std::unique_ptr<CoreWindow>>& windows() const noexcept { return m_windows; }

 protected:
  // Backend hooks, called by run() in this order.
  virtual Status start_impl() = 0;
  // `first`: the first configured window (the one a WebDriver session drives).
  virtual Result<std::unique_ptr<CoreWindow>> create_window_impl(const WindowConfig& config, bool first) = 0;
  // After every window exists, before the setup hook (WebView2 starts its runtime here).
  virtual Status windows_created_impl() { return Status::success(); }
  // Runs the event loop until quit_impl().
  virtual void run_loop_impl() = 0;
  virtual void quit_impl() noexcept = 0;
  // Runs `task` on the loop after the current callback. The default runs it at the end of the command
  // under way (report_message), or at once outside one: for a backend without a loop to post to.
  virtual void post_impl(std::function<void()> task);
  // For the backend's destructor: its windows go before the backend's own objects (the web context, the
  // runtime) they depend on.
  void release_windows() noexcept { m_windows.clear(); }

 private:
  friend class CoreWindow;
  void window_destroyed() noexcept;
  // post_impl's default: the tasks posted while a command runs, run when it has returned.
  void run_posted() noexcept;

  ShellOptions m_options;
  Origin m_origin;
  std::string m_init_script;
  std::vector<std::unique_ptr<CoreWindow>> m_windows;
  std::size_t m_open_windows = 0;
  std::optional<std::string> m_failure;
  bool m_loop_running = false;
  int m_commands_running = 0;  // nested report_message calls (a command that spins the loop)
  std::vector<std::function<void()>> m_posted;
};

}  // namespace kestrav::shell
