// The capture thread "raw-input-capture": the platform's pointer source feeding the one CaptureState
// through the neutral pointer interface (pointer_input.hpp). Implemented once per platform
// (win32_capture_thread.cpp, x11_capture_thread.cpp); null_capture.hpp is the backend without a source.
#pragma once

#include <atomic>
#include <memory>

#include "raw_input/capture_state.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// The store the hook procedure reaches; null until start_capture stores it, never cleared.
extern std::atomic<CaptureState*> hook_capture_state;

// Stores the hook pointer, then starts the thread. The thread ends by itself when the platform's capture
// cannot be set up at all (the store then stays empty); its Worker's stop() wakes it from its wait (at once
// on Windows, within one 4 ms wait on X11), lets it release what it holds and joins it. Failure: "failed to
// spawn capture thread: " and the system's text.
Result<std::unique_ptr<Worker>> start_capture(std::shared_ptr<CaptureState> store);

}  // namespace kestrav
