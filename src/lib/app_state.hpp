// The shell's managed state for the life of the process.
#pragma once

#include <memory>

#include "hid_dpi/dpi_state.hpp"
#include "raw_input/capture_state.hpp"

namespace kestrav {

class SessionRecorder;

struct AppState {
  std::shared_ptr<CaptureState> capture;
  std::shared_ptr<DpiState> dpi;
  std::shared_ptr<SessionRecorder> recorder = nullptr;  // set while --record runs
};

}  // namespace kestrav
