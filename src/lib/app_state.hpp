// The shell's managed state for the life of the process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hid_dpi/dpi_state.hpp"
#include "raw_input/capture_state.hpp"
#include "util/result.hpp"

namespace kestrav {

class SessionRecorder;

struct AppState {
  std::shared_ptr<CaptureState> capture;
  std::shared_ptr<DpiState> dpi;
  std::shared_ptr<SessionRecorder> recorder = nullptr;  // set while --record runs
  // Appends the mouse nodes with their links and reasons (the page's get_capture_devices); the host sets
  // the platform's lister, tests a stand-in; unset, the answer lists none.
  std::function<Status(std::string& out)> capture_devices = nullptr;
  // Today's date on the user's clock, "2026-12-17", for the names save_plot suggests; the host reads the
  // clock, tests give a fixed one. Unset, the names carry no date.
  std::function<std::string()> local_date = nullptr;
};

}  // namespace kestrav
