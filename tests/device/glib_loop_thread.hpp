// A GLib main context running on a thread of its own, for umockdev's ioctl handlers: umockdev answers an
// ioctl on the context that was the thread default when the handler was set up, while the thread that made
// the ioctl is blocked in it, so that context cannot be the test thread's.
#pragma once

#include <thread>

struct _GMainContext;
struct _GMainLoop;

namespace kestrav::testing {

class GlibLoopThread {
 public:
  GlibLoopThread();
  // Quits the loop and joins the thread.
  ~GlibLoopThread();
  GlibLoopThread(const GlibLoopThread&) = delete;
  GlibLoopThread& operator=(const GlibLoopThread&) = delete;

  // Runs `function(data)` on the loop's thread, with its context as the thread default, and waits for it.
  void run(void (*function)(void*), void* data);

 private:
  _GMainContext* m_context = nullptr;
  _GMainLoop* m_loop = nullptr;
  std::thread m_thread;
};

}  // namespace kestrav::testing
