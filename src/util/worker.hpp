// A worker thread that the host starts at setup and ends at shutdown: told to stop, woken from any wait,
// and joined within a bound, so that no path out of the program leaves a thread mid-write or sleeping in
// an unbounded wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "util/result.hpp"

namespace kestrav {

class Worker {
 public:
  virtual ~Worker() = default;
  // Asks the thread to end, wakes it and waits at most `timeout` for it. True when it ended (it is then
  // joined); false when it did not end in time: it is then left to end with the process. Call once, from
  // the thread that started the worker.
  virtual bool stop(std::chrono::milliseconds timeout) noexcept = 0;
};

// Starts `body` on a new thread named `thread_name` (at most 15 characters). stop() calls `request_stop`
// on the caller's thread: it must make `body` return soon (set the body's flag, wake its wait) and must not
// block. Error: the system's text when the thread cannot be created.
Result<std::unique_ptr<Worker>> start_worker(const char* thread_name, std::function<void()> body,
                                             std::function<void()> request_stop);

}  // namespace kestrav
