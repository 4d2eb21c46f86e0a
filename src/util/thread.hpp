// Threads: naming the calling thread (platform file chosen by CMake) and a short-lived thread with a stack
// of a given size.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrav {

// Names the calling thread for debuggers and process listings. `name` has at most 15 characters (the
// Linux limit); a longer one is cut there.
void set_current_thread_name(const char* name);

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it. False when the thread cannot
// be created (the body has then not run). The host builds its compiled-in context on one of 8 MiB.
bool run_on_stack_thread(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace kestrav
