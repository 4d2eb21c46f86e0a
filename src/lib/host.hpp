// The application host: start-up, the setup step and the main window's close handling.
//
// Threads: run() is called by the entry point on the main thread, which becomes the shell's event-loop
// thread; setup_host and on_main_window_event run on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "hid_dpi/dpi_state.hpp"
#include "lib/session_recorder.hpp"
#include "raw_input/capture_state.hpp"
#include "raw_input/capture_thread.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// What run_host needs from the outside world; real_host_services() gives the program's own, tests give the
// null shell and fake workers.
struct HostServices {
  std::function<Status(shell::ShellOptions)> run_shell;
  std::function<Result<std::unique_ptr<Worker>>(std::shared_ptr<CaptureState>, const CaptureOptions&)>
      start_capture;
  std::function<Result<std::unique_ptr<Worker>>(std::shared_ptr<DpiState>)> start_dpi_monitor;
  // Writes one line (given without its line feed) to standard error.
  std::function<void(std::string_view line)> error_line;
  // Writes text (whole lines, with their line feeds) to standard output: --version and --help.
  std::function<void(std::string_view text)> output_text;
  // Called when the shell has returned, before shutdown: a request to end the process may no longer cut it
  // short (termination_signals.hpp). May be empty.
  std::function<void()> hold_termination_requests;
};
HostServices real_host_services();

struct HostExit {
  int code = 0;  // 0 after the main window closed, 101 when start-up, setup or the shell failed
  // A worker did not end within its bound (a device call is blocking); it is left to end with the process.
  bool threads_left_running = false;
};

// Creates the stores, builds the compiled-in context, runs the shell until the main window has closed, then
// shuts down (stop_host) on every path out of the shell. Messages go to `error_line`. `--version` and
// `--help` answer on `output_text` and return 0 before anything starts; an unknown option or a bad value is
// refused with one line and status 2, before any window opens. `--automation` lets a
// WebDriver session drive the main window; `--capture auto|evdev|x11` (or `--capture=...`) chooses the
// capture backend (an unknown value fails the start); `--record FILE` (or `--record=FILE`) records the
// session into FILE for `kestrav-cli replay` (a file that cannot be created fails the start).
HostExit run_host(int argc, char** argv, const HostServices& services);

// The program: hardens the process (shell::harden_process), then run_host with the real services; returns
// the exit code. When a worker was left running the process ends at once with that code (standard streams
// flushed), so no static object is torn down under a thread still inside a device call.
int run(int argc, char** argv);

// The worker threads that setup_host started; stop_host ends them. `recording` is set before setup when the
// session is recorded: setup starts its writer after the capture thread, stop_host finishes the file.
struct HostThreads {
  std::unique_ptr<Worker> capture;
  std::unique_ptr<Worker> dpi_monitor;
  std::shared_ptr<SessionRecorder> recording;
  std::unique_ptr<Worker> session_writer;
};

// The shell's setup step: the close handler on the main window, then the capture thread, then (only if that
// started) the recording's writer when there is a recording, then the DPI monitor, each from `services`.
// Returns the first thread's error.
Status setup_host(shell::Shell& shell, const std::shared_ptr<CaptureState>& capture,
                  const std::shared_ptr<DpiState>& dpi, HostThreads& threads, const HostServices& services,
                  const CaptureOptions& capture_options = {});

// How long shutdown waits for each worker thread to end.
inline constexpr std::chrono::milliseconds worker_stop_wait{2000};

// Shutdown, on every path out of the shell: capture off, the DPI monitor asked to stop, then each worker
// told to stop, woken and joined (at most worker_stop_wait each), the session writer last; then the
// recording, if any, is detached from the store, written to its end and closed. A worker that does not end
// in time is named in one line to `error_line` and left behind. True when every worker ended.
bool stop_host(CaptureState& capture, DpiState& dpi, HostThreads& threads,
               const std::function<void(std::string_view line)>& error_line);

// The main window's event listener: a close request switches recording off (resetting the store, at `now`)
// and then asks the DPI monitor to stop. Other events change nothing.
void on_main_window_event(const shell::WindowEvent& event, CaptureState& capture, DpiState& dpi,
                          TimePoint now);

}  // namespace kestrav
