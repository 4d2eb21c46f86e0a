#include "lib/host.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "hid_dpi/dpi_monitor.hpp"
#include "lib/app_config.hpp"
#include "lib/commands.hpp"
#include "lib/termination_signals.hpp"
#include "raw_input/capture_thread.hpp"
#include "usb_link/capture_devices.hpp"
#include "util/stderr_line.hpp"
#include "util/text.hpp"
#include "util/thread.hpp"

namespace kestrav {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr int failure_exit_code = 101;
constexpr int usage_exit_code = 2;
// The window closed as usual, but the recording does not hold the whole session.
constexpr int recording_incomplete_exit_code = 3;

// The page's get_capture_devices: the platform's mouse nodes, never listened to (the capture thread reads
// them meanwhile), with their links and reasons.
Status list_capture_devices(std::string& out) {
  const Result<std::vector<usb_link::MouseReport>> reports =
      usb_link::list_mouse_reports({std::chrono::microseconds(0), "/proc", /*raw_input_diagnosis=*/true});
  if (!reports) return Error{reports.error()};
  usb_link::append_mouse_reports_json(out, reports.value(), usb_link::host_rules());
  return Status::success();
}

constexpr std::string_view help_text =
    "usage: kestrav [OPTION...]\n"
    "Shows live what a mouse sends: movement, report rate, buttons, wheels and the DPI step.\n"
    "\n"
    "  --capture auto|evdev|x11  where the pointer is read from on Linux (default auto: evdev when a mouse\n"
    "                            node is readable, else X11); Windows has auto only\n"
    "  --record FILE             write the session as it happens, for kestrav-cli replay and analyze; FILE\n"
    "                            must not exist yet (a link is never followed)\n"
    "  --force                   with --record: replace FILE when it is an existing regular file\n"
    "  --automation              let a WebDriver session drive the window (tests)\n"
    "  --version                 print the version and exit\n"
    "  --help                    print this help and exit\n";
// NOTE: the DPI monitor ends within one pass (at most 200 ms while idle, 50 ms per open port while reading);
// only a device write that blocks in the driver holds it longer than worker_stop_wait.
constexpr std::string_view monitor_left_behind =
    "[HID DPI] monitor did not stop within 2 s (a device call is blocking); exiting without waiting for it";
constexpr std::string_view capture_left_behind =
    "capture thread did not stop within 2 s; exiting without waiting for it";
constexpr std::string_view writer_left_behind =
    "session writer did not stop within 2 s (a file write is blocking); exiting without waiting for it";

// What this thread hands the store as "now": whole microseconds, as a recording holds times.
TimePoint store_now(const CaptureState& store) {
  return whole_microseconds(store, CaptureClock::now());
}

// The main window's geometry as the snapshot command asks for it.
class ShellWindowGeometry final : public WindowGeometry {
 public:
  explicit ShellWindowGeometry(shell::Window& window) : m_window(window) {}
  Result<std::pair<std::int32_t, std::int32_t>> inner_position() override {
    return m_window.inner_position();
  }
  Result<double> scale_factor() override { return m_window.scale_factor(); }
  // Through the loop: the command returns (and its reply goes) before the dialog opens.
  void choose_save_path(shell::SaveDialogRequest request,
                        std::function<void(shell::SaveDialogResult)> done) override {
    m_window.post([&window = m_window, request = std::move(request), done = std::move(done)]() mutable {
      window.choose_save_path(std::move(request), std::move(done));
    });
  }

 private:
  shell::Window& m_window;
};

// Today on the user's clock, "2026-12-17" (the names of saved plots). Called on the event-loop thread only,
// so std::localtime's shared result is not raced.
std::string local_date() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char text[16] = {};
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", local) == 0) return {};
  return text;
}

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

}  // namespace

void on_main_window_event(const shell::WindowEvent& event, CaptureState& capture, DpiState& dpi,
                          TimePoint now) {
  if (event.kind != shell::WindowEventKind::close_requested) {
    return;
  }
  capture.set_enabled(false, now);
  dpi.request_stop();  // the flag, and the monitor's idle wait ends at once
}

Status setup_host(shell::Shell& shell, const std::shared_ptr<CaptureState>& capture,
                  const std::shared_ptr<DpiState>& dpi, HostThreads& threads, const HostServices& services,
                  const CaptureOptions& capture_options) {
  if (shell::Window* main = shell.window(main_window_label)) {
    main->listen([capture, dpi](const shell::WindowEvent& event) {
      on_main_window_event(event, *capture, *dpi, store_now(*capture));
    });
  }
  Result<std::unique_ptr<Worker>> capture_thread = services.start_capture(capture, capture_options);
  if (!capture_thread) {
    return Error{capture_thread.error()};
  }
  threads.capture = std::move(capture_thread).value();
  if (threads.recording) {
    Result<std::unique_ptr<Worker>> writer = start_session_writer(threads.recording);
    if (!writer) return Error{writer.error()};
    threads.session_writer = std::move(writer).value();
  }
  Result<std::unique_ptr<Worker>> monitor = services.start_dpi_monitor(dpi);
  if (!monitor) {
    return Error{monitor.error()};
  }
  threads.dpi_monitor = std::move(monitor).value();
  return Status::success();
}

bool stop_host(CaptureState& capture, DpiState& dpi, HostThreads& threads,
               const std::function<void(std::string_view line)>& error_line) {
  capture.set_enabled(false, store_now(capture));
  dpi.request_stop();  // the flag, and the monitor's idle wait ends at once
  bool all_ended = true;
  if (threads.capture && !threads.capture->stop(worker_stop_wait)) {
    all_ended = false;
    error_line(capture_left_behind);
  }
  if (threads.dpi_monitor && !threads.dpi_monitor->stop(worker_stop_wait)) {
    all_ended = false;
    error_line(monitor_left_behind);
  }
  bool writer_ended = true;
  if (threads.session_writer && !threads.session_writer->stop(worker_stop_wait)) {
    all_ended = writer_ended = false;
    error_line(writer_left_behind);
  }
  if (threads.recording) {
    capture.set_observer(nullptr);  // takes the store's lock: no operation is being recorded after it
    if (writer_ended) threads.recording->finish();
  }
  threads = {};
  return all_ended;
}

HostServices real_host_services() {
  HostServices services;
  services.run_shell = shell::run_shell;
  services.start_capture = [](std::shared_ptr<CaptureState> store, const CaptureOptions& options) {
    return start_capture(std::move(store), options);
  };
  services.start_dpi_monitor = [](std::shared_ptr<DpiState> state) {
    return start_dpi_monitor(std::move(state));
  };
  services.error_line = write_stderr_line;
  services.hold_termination_requests = hold_termination_requests;
  services.output_text = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  return services;
}

int run(int argc, char** argv) {
  shell::harden_process();
  const HostExit exit = run_host(argc, argv, real_host_services());
  if (exit.threads_left_running) {
    std::fflush(nullptr);
    std::_Exit(exit.code);
  }
  return exit.code;
}

namespace {

// What the command line asks for when the program is to run.
struct HostArguments {
  bool automation = false;
  std::optional<std::string> record_path;
  bool replace_recording = false;  // --force
  CaptureBackend backend = CaptureBackend::automatic;
};

// The arguments, or the exit of a call that ends at once: --version, --help, a usage error (said through
// `services`).
std::variant<HostArguments, HostExit> parse_host_arguments(int argc, char** argv,
                                                           const HostServices& services) {
  const auto usage_error = [&services](std::string_view message) {
    services.error_line(message);
    return HostExit{usage_exit_code, false};
  };
  HostArguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      services.output_text("Kestrav " + app_config().version + "\n");
      return HostExit{0, false};
    }
    if (arg == "--help" || arg == "-h") {
      services.output_text(help_text);
      return HostExit{0, false};
    }
    if (arg == "--automation") {
      parsed.automation = true;
      continue;
    }
    if (arg == "--force") {
      parsed.replace_recording = true;
      continue;
    }
    if (arg == "--record" || arg.starts_with("--record=")) {
      if (arg == "--record" && i + 1 >= argc) return usage_error("--record needs a file name");
      parsed.record_path = arg == "--record" ? std::string(argv[++i]) : std::string(arg.substr(9));
      if (parsed.record_path->empty()) return usage_error("--record needs a file name");
      continue;
    }
    std::string_view capture_value;
    if (arg == "--capture") {
      if (i + 1 >= argc) return usage_error("--capture needs a value: auto, evdev or x11");
      capture_value = argv[++i];
    } else if (arg.starts_with("--capture=")) {
      capture_value = arg.substr(std::string_view("--capture=").size());
    } else {
      return usage_error("unknown option " + echo_input(arg) + "; kestrav --help lists the options");
    }
    const std::optional<CaptureBackend> backend = parse_capture_backend(capture_value);
    if (!backend) {
      // Quoted as JSON: a control character in the argument cannot reach the terminal as itself.
      return usage_error("unknown capture backend " + echo_input(capture_value) +
                         ": use --capture auto, evdev or x11");
    }
    parsed.backend = *backend;
  }
  if (parsed.replace_recording && !parsed.record_path) return usage_error("--force goes with --record FILE");
  return parsed;
}

// Opens the recording before anything starts: the user asked for one, so a file that cannot be made fails
// the start. From then on every path out (the shell ending, a failed setup, a failed start-up) writes the
// file to its end and closes it: stop_host, or the recorder's destructor.
Status open_recording(const std::string& path, bool replace, CaptureState& capture, HostThreads& threads,
                      CaptureOptions& capture_options, const HostServices& services) {
  Result<std::shared_ptr<SessionRecorder>> recorder =
      SessionRecorder::open(path, replace, capture.started(), CaptureClock::now, services.error_line);
  if (!recorder) return Error{recorder.error()};
  threads.recording = std::move(recorder).value();
  threads.recording->set_version(app_config().version);
  threads.recording->set_started(std::chrono::system_clock::now());
  capture_options.chosen = [recording = threads.recording](const CaptureChoice& choice) {
    recording->set_capture(choice);
  };
  // Each mouse as capture opens it, with its link: a "device" line.
  capture_options.device_opened = [recording = threads.recording](const std::string& node) {
    session::Device device{node, std::nullopt, std::nullopt, std::nullopt, usb_link::host_rules(), std::nullopt};
    if (std::optional<usb_link::MouseReport> mouse = usb_link::describe_mouse(node)) {
      device.name = std::move(mouse->name);
      device.vendor_id = mouse->vendor_id;
      device.product_id = mouse->product_id;
      device.link = std::move(mouse->link);
    }
    recording->note_device(device);
  };
  capture.set_observer(threads.recording.get());
  return Status::success();
}

}  // namespace

HostExit run_host(int argc, char** argv, const HostServices& services) {
  const auto fail = [&services](std::string_view message) {
    services.error_line(message);
    return HostExit{failure_exit_code, false};
  };
  std::variant<HostArguments, HostExit> arguments = parse_host_arguments(argc, argv, services);
  if (const HostExit* ended = std::get_if<HostExit>(&arguments)) return *ended;
  const HostArguments& asked = std::get<HostArguments>(arguments);
  CaptureOptions capture_options;
  capture_options.notice = services.error_line;
  capture_options.backend = asked.backend;

  auto capture = std::make_shared<CaptureState>(CaptureClock::now());
  auto dpi = std::make_shared<DpiState>();
  HostThreads threads;
  if (asked.record_path) {
    if (Status opened = open_recording(*asked.record_path, asked.replace_recording, *capture, threads,
                                       capture_options, services);
        !opened) {
      return fail(opened.error());
    }
  }

  std::optional<Result<shell::ShellOptions>> context;
  if (!run_on_stack_thread(context_stack_bytes, [&context] { context.emplace(build_context()); })) {
    return fail("unable to create thread with 8MiB stack");
  }
  if (!context || !context->ok()) {
    return fail(context ? context->error() : "failed to build the application context");
  }
  shell::ShellOptions options = std::move(*context).value();
  context.reset();

  // The shell's managed state: every command gets it, with buffers reused from one snapshot to the next.
  options.commands = [state = AppState{capture, dpi, threads.recording, list_capture_devices, local_date},
                      buffers = SnapshotBuffers{}](
                         shell::Window& window, std::string_view command, const JsonValue& args,
                         std::string& out) mutable -> Status {
    ShellWindowGeometry geometry(window);
    return route_command(state, geometry, command, args, store_now(*state.capture), buffers, out);
  };
  options.setup = [capture, dpi, &threads, &services, &capture_options](shell::Shell& shell) {
    return setup_host(shell, capture, dpi, threads, services, capture_options);
  };
  options.automation = asked.automation;

  Status status = Status::success();
  try {
    status = services.run_shell(std::move(options));
  } catch (const std::exception& error) {
    status = Error{error.what()};
  }
  // Whatever ended the shell (the window closed, a signal closed it, setup or the runtime failed), the
  // workers are stopped and joined before the process ends, so the monitor's ports are closed and its last
  // line is written.
  if (services.hold_termination_requests) services.hold_termination_requests();
  const std::shared_ptr<SessionRecorder> recording = threads.recording;
  const bool all_ended = stop_host(*capture, *dpi, threads, services.error_line);
  HostExit exit{0, !all_ended};
  if (!status.ok()) {
    services.error_line("error while running Kestrav: " + status.error());
    exit.code = failure_exit_code;
  }
  if (recording) {
    if (const std::optional<std::string> incomplete = recording->incomplete()) {
      services.error_line(*incomplete);
      if (exit.code == 0) exit.code = recording_incomplete_exit_code;
    }
  }
  return exit;
}

}  // namespace kestrav
