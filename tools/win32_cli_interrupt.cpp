// Ctrl-C for the long-running tools on Windows: a console control handler (run by the system on a thread
// of its own) wakes wait(); a finisher's call does the same.
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "cli_hid.hpp"

namespace kestrav::cli {

struct InterruptWait::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool interrupted = false;
  bool finished = false;
};

namespace {

// The state the console handler reaches; the handler is a plain function.
std::mutex handler_mutex;
std::shared_ptr<InterruptWait::State> handler_state;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::shared_ptr<InterruptWait::State> state;
  {
    std::lock_guard lock(handler_mutex);
    state = handler_state;
  }
  if (!state) return FALSE;
  {
    std::lock_guard lock(state->mutex);
    state->interrupted = true;
  }
  state->wake.notify_all();
  return TRUE;
}

}  // namespace

InterruptWait::InterruptWait() : m_state(std::make_shared<State>()) {
  {
    std::lock_guard lock(handler_mutex);
    handler_state = m_state;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptWait::~InterruptWait() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(handler_mutex);
  handler_state.reset();
}

std::function<void()> InterruptWait::finisher() const {
  return [state = m_state] {
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
    }
    state->wake.notify_all();
  };
}

bool InterruptWait::wait() {
  std::unique_lock lock(m_state->mutex);
  m_state->wake.wait(lock, [this] { return m_state->interrupted || m_state->finished; });
  return m_state->interrupted && !m_state->finished;
}

}  // namespace kestrav::cli
