// The capture backend without a pointer source, built on every platform: for tests, and for hosts that
// have no pointer source to offer. The store it is given is never written; the backend only holds it, as a
// real backend does, until stopped.
#pragma once

#include <memory>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// Starts the thread "null-capture", which sleeps on a condition variable until its Worker's stop() wakes
// it. Error: "failed to spawn capture thread: " and the system's text.
Result<std::unique_ptr<Worker>> start_null_capture(std::shared_ptr<CaptureState> store);

}  // namespace kestrav
