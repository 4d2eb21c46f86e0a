// Ctrl-C for the long-running tools. The worker runs with SIGINT and SIGTERM blocked, so the signal never
// interrupts a HID read (hidapi would take the EINTR for a failed read); the main thread takes it with
// sigwait and asks the worker to stop.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "cli_hid.hpp"

namespace kestrav::cli {

bool run_until_interrupted(const std::function<void()>& body, const std::function<void()>& on_interrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);  // the worker's "ended by itself"
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);

  const pthread_t main_thread = pthread_self();
  std::thread worker([&] {
    body();
    pthread_kill(main_thread, SIGUSR1);
  });
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  const bool interrupted = signal_number != SIGUSR1;
  if (interrupted) on_interrupt();
  worker.join();
  // A SIGUSR1 the worker sent after an interrupt is still pending; take it before unblocking.
  if (interrupted) {
    while (sigwait(&set, &signal_number) == 0 && signal_number != SIGUSR1) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return interrupted;
}

}  // namespace kestrav::cli
