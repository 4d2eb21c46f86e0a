/*
 * Implements the shared shell layer. Backends report through the CoreWindow entry points, which
 * pass events to listeners one guarded call at a time. report_destroyed marks the window closed
 * and lowers ShellCore's open-window count, and the loop quits when that count reaches zero.
 * report_message counts running commands so that tasks posted during a command wait in m_posted
 * until the outermost one returns. run() starts the backend, creates the windows in order, runs
 * the setup hook, and enters the loop only if no failure has been recorded and a window is still
 * open.
 */
#include "shell/shell_core.hpp"

#include <string>
#include <utility>

#include "util/stderr_line.hpp"

namespace kestrav::shell {

void log_callback_failure(std::string_view where, std::string_view what) noexcept {
  std::string line;
  // Building the string may throw. Catching it here lets the noexcept function stay silent instead
  // of terminating the process.
  try {
    line = "Kestrav shell: " + std::string(where) + ": " + std::string(what);
  } catch (...) {
    return;
  }
  write_stderr_line(line);
}

CoreWindow::CoreWindow(ShellCore& core, WindowConfig config) : m_core(core), m_config(std::move(config)) {}

void CoreWindow::listen(std::function<void(const WindowEvent&)> listener) {
  if (listener) m_listeners.push_back(std::move(listener));
}

void CoreWindow::request_close() {
  // m_open turns false in report_destroyed, so a close request after the window is gone reaches no
  // backend.
  if (m_open) request_close_impl();
}

void CoreWindow::deliver(WindowEventKind kind) noexcept {
  const WindowEvent event{kind};
  // Each listener on its own: one that throws does not keep the others (the host's close handler) away.
  for (const auto& listener : m_listeners) {
    guarded("window event listener", [&] { listener(event); });
  }
}

void CoreWindow::report_event(WindowEventKind kind) noexcept {
  // close_requested and destroyed are only accepted through their own entry points, so a backend
  // cannot deliver destroyed twice through this path.
  if (!m_open || kind == WindowEventKind::close_requested || kind == WindowEventKind::destroyed) return;
  deliver(kind);
}

void CoreWindow::report_close_requested() noexcept {
  if (m_open) deliver(WindowEventKind::close_requested);
}

void CoreWindow::report_destroyed() noexcept {
  if (!m_open) return;
  // The flag is cleared before the listeners run. A listener that calls request_close on this
  // window is therefore ignored, and window_destroyed runs once per window.
  m_open = false;
  deliver(WindowEventKind::destroyed);
  m_core.window_destroyed();
}

BridgeAnswer CoreWindow::report_message(const MessageSource& source, std::string_view text) noexcept {
  const CommandHandler& commands = m_core.options().commands;
  // Nested calls stack up. For example, an outer command goes 0 to 1, and a nested one goes 1 to 2
  // and back to 1. Tasks stay queued until the outer command brings the count back to 0.
  ++m_core.m_commands_running;
  const BridgeAnswer answer = handle_bridge_message(
      m_core.origin(), source, text,
      [&](std::string_view command, const JsonValue& args, std::string& out) -> Status {
        // Without a handler, every command is answered with this error, which rejects the page's
        // Promise.
        if (!commands) return Error{"no command handler"};
        return commands(*this, command, args, out);
      },
      m_reply);
  if (--m_core.m_commands_running == 0) m_core.run_posted();
  return answer;
}

void CoreWindow::post(std::function<void()> task) {
  m_core.post(std::move(task));
}

void ShellCore::post(std::function<void()> task) {
  if (task) post_impl(std::move(task));
}

void ShellCore::post_impl(std::function<void()> task) {
  // While a command runs, the task is queued for run_posted. Otherwise it runs at once, inside
  // guarded.
  if (m_commands_running > 0) {
    m_posted.push_back(std::move(task));
  } else {
    guarded("posted task", task);
  }
}

void ShellCore::run_posted() noexcept {
  // A task may post again: it runs in a later round of the loop, after the ones taken here.
  while (!m_posted.empty()) {
    std::vector<std::function<void()>> tasks;
    // Swapping takes only the current batch. Tasks posted by that batch land in the now-empty
    // m_posted and run in the next round, and the loop ends once a round posts nothing.
    tasks.swap(m_posted);
    for (auto& task : tasks) guarded("posted task", task);
  }
}

ShellCore::ShellCore(ShellOptions options, Origin origin, BridgeTransport transport)
    : m_options(std::move(options)), m_origin(origin), m_init_script(create_init_script(transport)) {}

// Windows go before the rest of the backend (declared after them in the derived class, so already gone
// there: each backend's destructor releases its windows first).
ShellCore::~ShellCore() = default;

Window* ShellCore::window(std::string_view label) {
  for (const auto& window : m_windows) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::string ShellCore::page_uri(const WindowConfig& config) const {
  return origin_text(m_origin) + "/" + config.page;
}

std::optional<AssetResponse> ShellCore::respond(std::string_view uri) const noexcept {
  std::optional<AssetResponse> response;
  // If the responder throws, the page gets a 500 plain-text response. An empty result still means
  // the URI is off the origin.
  if (!guarded("page request", [&] { response = respond_to_request(m_options.assets, m_origin, uri); })) {
    AssetResponse failed;
    failed.status = 500;
    failed.reason = "Internal Server Error";
    failed.content_type = "text/plain; charset=utf-8";
    failed.headers = {{"Content-Type", failed.content_type}};
    response = std::move(failed);
  }
  return response;
}

void ShellCore::fail(std::string error) noexcept {
  // Only the first error is kept. Before the loop starts, no quit is needed, because run() checks
  // m_failure and skips the loop.
  if (!m_failure) m_failure = std::move(error);
  if (m_loop_running) quit_impl();
}

void ShellCore::window_destroyed() noexcept {
  if (m_open_windows > 0) --m_open_windows;
  if (m_open_windows == 0 && m_loop_running) quit_impl();
}

Status ShellCore::run() {
  // With no windows configured, run() returns this error before the backend is started.
  if (m_options.config.windows.empty()) return Error{"no window is configured"};
  if (Status started = start_impl(); !started.ok()) return started;
  bool first = true;
  for (const WindowConfig& config : m_options.config.windows) {
    Result<std::unique_ptr<CoreWindow>> created = create_window_impl(config, first);
    // Windows already created stay in m_windows until the backend's destructor releases them.
    if (!created.ok()) return Error{created.error()};
    first = false;
    m_windows.push_back(std::move(created).value());
    ++m_open_windows;
  }
  if (Status ready = windows_created_impl(); !ready.ok()) return ready;
  if (m_options.setup) {
    Status setup = Status::success();
    try {
      // Exceptions from the hook become errors, so run() returns a Status instead of propagating
      // them.
      setup = m_options.setup(*this);
    } catch (const std::exception& error) {
      setup = Error{std::string("setup failed: ") + error.what()};
    } catch (...) {
      setup = Error{"setup failed"};
    }
    if (!setup.ok()) return setup;
  }
  // The setup hook may have called fail() or closed every window. In either case there is nothing
  // to run.
  if (!m_failure && m_open_windows > 0) {
    // This flag is only set during run_loop_impl, so fail() and window_destroyed call quit_impl
    // only while a loop exists to end.
    m_loop_running = true;
    run_loop_impl();
    m_loop_running = false;
  }
  if (m_failure) return Error{*m_failure};
  return Status::success();
}

}  // namespace kestrav::shell
