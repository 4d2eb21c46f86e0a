// A short-lived thread with a stack of a given size, joined before returning: the host builds its
// compiled-in context on one of 8 MiB.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrav::shell {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it. False when the thread cannot
// be created (the body has then not run).
bool run_on_stack_thread(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace kestrav::shell
