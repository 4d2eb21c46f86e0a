// Ctrl-C for the long-running tools. SIGINT and SIGTERM are blocked in the constructing thread before any
// worker starts (threads inherit the mask), so a signal never interrupts a HID read (hidapi would take the
// EINTR for a failed read); wait() takes them through a signalfd, and a finisher's call through an eventfd.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "cli_hid.hpp"
#include "linux_cli_signals.hpp"
#include "util/posix_fd.hpp"

namespace kestrav::cli {

struct InterruptWait::State {
  UniqueFd finished = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
};

InterruptWait::InterruptWait() : m_state(std::make_shared<State>()) {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The signals stay blocked: a second Ctrl-C during the stop must not end the process before its status.
InterruptWait::~InterruptWait() = default;

std::function<void()> InterruptWait::finisher() const {
  return [state = m_state] {
    const std::uint64_t one = 1;
    const ssize_t written = ::write(state->finished.get(), &one, sizeof one);
    static_cast<void>(written);  // EAGAIN only near the counter's overflow, when it is readable already
  };
}

bool InterruptWait::wait() {
  const sigset_t set = interrupt_signals();
  const UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC));
  // No timeout: one of the two descriptors ends the wait.
  pollfd waiting[2] = {{signals.get(), POLLIN, 0}, {m_state->finished.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waiting[1].revents != 0) return false;
    if (waiting[0].revents != 0) return true;
  }
}

}  // namespace kestrav::cli
