// The application host: start-up, the setup step and the main window's close handling.
//
// Threads: run() is called by the entry point on the main thread, which becomes the shell's event-loop
// thread; setup_host and on_main_window_event run on it.
#pragma once

#include <memory>

#include "hid_dpi/dpi_state.hpp"
#include "raw_input/capture_state.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// Creates the stores, builds the compiled-in context, runs the shell until the main window has closed and
// returns the process's exit code: 0 after a normal close, 101 when start-up or the shell failed (the
// message has then been written to standard error). `--automation` lets a WebDriver session drive the main
// window.
int run(int argc, char** argv);

// The worker threads that setup_host started; stop_host ends them.
struct HostThreads {
  std::unique_ptr<Worker> capture;
  std::unique_ptr<Worker> dpi_monitor;
};

// The shell's setup step: the close handler on the main window, then the capture thread, then (only if that
// started) the DPI monitor. Returns the first thread's error.
Status setup_host(shell::Shell& shell, const std::shared_ptr<CaptureState>& capture,
                  const std::shared_ptr<DpiState>& dpi, HostThreads& threads);

// Shutdown, on every path out of the shell: recording off, the DPI monitor asked to stop, then each worker
// stopped and joined (at most 2 s each).
void stop_host(CaptureState& capture, DpiState& dpi, HostThreads& threads);

// The main window's event listener: a close request switches recording off (resetting the store, at `now`)
// and then asks the DPI monitor to stop. Other events change nothing.
void on_main_window_event(const shell::WindowEvent& event, CaptureState& capture, DpiState& dpi,
                          TimePoint now);

}  // namespace kestrav
