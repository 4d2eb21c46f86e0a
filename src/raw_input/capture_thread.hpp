// The capture thread "raw-input-capture": the platform's hook and raw input feeding the one CaptureState.
// Implemented once per platform (win32_capture_thread.cpp, x11_capture_thread.cpp).
#pragma once

#include <atomic>
#include <memory>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// The store the hook procedure reaches; null until start_capture stores it, never cleared.
extern std::atomic<CaptureState*> hook_capture_state;

// Stores the hook pointer, then starts the thread; its stop() ends and joins it. Failure: "failed to spawn
// capture thread: " and the system's text.
Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store);

// The thread body; returns when `stop` is set (seen within one 4 ms wait) or when the platform's capture
// cannot be set up at all.
void run_capture_thread(std::shared_ptr<CaptureState> store, const std::atomic<bool>& stop);

}  // namespace kestrav
