// Ctrl-C for the long-running tools on Windows: a console control handler wakes the main thread, which asks
// the worker to stop and waits for it.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli_hid.hpp"

namespace kestrav::cli {
namespace {

std::mutex wake_mutex;
std::condition_variable wake;
bool interrupted = false;
bool finished = false;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  {
    std::lock_guard lock(wake_mutex);
    interrupted = true;
  }
  wake.notify_all();
  return TRUE;
}

}  // namespace

bool run_until_interrupted(const std::function<void()>& body, const std::function<void()>& on_interrupt) {
  SetConsoleCtrlHandler(on_console_event, TRUE);
  std::thread worker([&] {
    body();
    {
      std::lock_guard lock(wake_mutex);
      finished = true;
    }
    wake.notify_all();
  });
  bool was_interrupted = false;
  {
    std::unique_lock lock(wake_mutex);
    wake.wait(lock, [] { return interrupted || finished; });
    was_interrupted = interrupted && !finished;
  }
  if (was_interrupted) on_interrupt();
  worker.join();
  SetConsoleCtrlHandler(on_console_event, FALSE);
  return was_interrupted;
}

}  // namespace kestrav::cli
