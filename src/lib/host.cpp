#include "lib/host.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "hid_dpi/dpi_monitor.hpp"
#include "lib/app_config.hpp"
#include "lib/commands.hpp"
#include "raw_input/capture_thread.hpp"
#include "util/thread.hpp"

namespace kestrav {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// At shutdown, how long the host waits for each worker thread to end. The DPI monitor ends within one pass
// (at most 200 ms while idle, 50 ms per open port while reading); a device write that blocks longer is left
// behind and ends with the process.
constexpr std::chrono::milliseconds worker_stop_wait{2000};
constexpr int failure_exit_code = 101;

// The main window's geometry as the snapshot command asks for it.
class ShellWindowGeometry final : public WindowGeometry {
 public:
  explicit ShellWindowGeometry(shell::Window& window) : m_window(window) {}
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    return m_window.inner_position();
  }
  Result<double> scale_factor() override { return m_window.scale_factor(); }

 private:
  shell::Window& m_window;
};

// The compiled-in application context: configuration and assets. Fails when the assets lack the page.
Result<shell::ShellOptions> build_context() {
  shell::ShellOptions options;
  options.config = app_config();
  options.assets = shell::embedded_assets();
  if (options.assets.find("/index.html") == nullptr) {
    return Error{"the compiled-in assets have no /index.html"};
  }
  return options;
}

void fail(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace

void on_main_window_event(const shell::WindowEvent& event, CaptureState& capture, DpiState& dpi,
                          TimePoint now) {
  if (event.kind != shell::WindowEventKind::close_requested) {
    return;
  }
  capture.set_enabled(false, now);
  dpi.stop_requested.store(true, std::memory_order_relaxed);
}

Status setup_host(shell::Shell& shell, const std::shared_ptr<CaptureState>& capture,
                  const std::shared_ptr<DpiState>& dpi, HostThreads& threads) {
  if (shell::Window* main = shell.window(main_window_label)) {
    main->listen([capture, dpi](const shell::WindowEvent& event) {
      on_main_window_event(event, *capture, *dpi, CaptureClock::now());
    });
  }
  Result<std::unique_ptr<Worker>> capture_thread = start_capture(capture);
  if (!capture_thread) {
    return Error{capture_thread.error()};
  }
  threads.capture = std::move(capture_thread).value();
  Result<std::unique_ptr<Worker>> monitor = start_dpi_monitor(dpi);
  if (!monitor) {
    return Error{monitor.error()};
  }
  threads.dpi_monitor = std::move(monitor).value();
  return Status::success();
}

void stop_host(CaptureState& capture, DpiState& dpi, HostThreads& threads) {
  capture.set_enabled(false, CaptureClock::now());
  dpi.stop_requested.store(true, std::memory_order_relaxed);
  if (threads.capture) threads.capture->stop(worker_stop_wait);
  if (threads.dpi_monitor) threads.dpi_monitor->stop(worker_stop_wait);
  threads = {};
}

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") {
      automation = true;
    }
  }

  auto capture = std::make_shared<CaptureState>(CaptureClock::now());
  auto dpi = std::make_shared<DpiState>();

  std::optional<Result<shell::ShellOptions>> context;
  if (!run_on_stack_thread(context_stack_bytes, [&context] { context.emplace(build_context()); })) {
    fail("unable to create thread with 8MiB stack");
    return failure_exit_code;
  }
  if (!context || !context->ok()) {
    fail(context ? context->error() : "failed to build the application context");
    return failure_exit_code;
  }
  shell::ShellOptions options = std::move(*context).value();
  context.reset();

  // The shell's managed state: every command gets it, with buffers reused from one snapshot to the next.
  options.commands = [state = AppState{capture, dpi}, buffers = SnapshotBuffers{}](
                         shell::Window& window, std::string_view command,
                         std::string_view args_json) mutable -> shell::CommandReply {
    ShellWindowGeometry geometry(window);
    CommandResult result = route_command(state, geometry, command, args_json, CaptureClock::now(), buffers);
    if (!result.ok) {
      return Error{std::move(result.error)};
    }
    return std::string(result.json);
  };
  HostThreads threads;
  options.setup = [capture, dpi, &threads](shell::Shell& shell) {
    return setup_host(shell, capture, dpi, threads);
  };
  options.automation = automation;

  const Status status = shell::run_shell(std::move(options));
  // Whatever ended the shell, the workers are stopped and joined before the process ends, so the monitor's
  // ports are closed and its last line is written.
  stop_host(*capture, *dpi, threads);
  if (!status.ok()) {
    fail("error while running Kestrav: " + status.error());
    return failure_exit_code;
  }
  return 0;
}

}  // namespace kestrav
