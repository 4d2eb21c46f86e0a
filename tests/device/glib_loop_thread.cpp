#include "tests/device/glib_loop_thread.hpp"

#include <glib.h>

#include <future>

namespace kestrav::testing {

GlibLoopThread::GlibLoopThread() {
  m_context = g_main_context_new();
  m_loop = g_main_loop_new(m_context, FALSE);
  m_thread = std::thread([this] {
    g_main_context_push_thread_default(m_context);
    g_main_loop_run(m_loop);
    g_main_context_pop_thread_default(m_context);
  });
}

GlibLoopThread::~GlibLoopThread() {
  g_main_loop_quit(m_loop);
  g_main_context_wakeup(m_context);
  m_thread.join();
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

void GlibLoopThread::run(void (*function)(void*), void* data) {
  struct Call {
    void (*function)(void*);
    void* data;
    std::promise<void> done;
  } call{function, data, {}};
  g_main_context_invoke(
      m_context,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        c->function(c->data);
        c->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  call.done.get_future().wait();
}

}  // namespace kestrav::testing
