#include <csignal>
#include <initializer_list>

#include "lib/termination_signals.hpp"

namespace kestrav {

void hold_termination_requests() noexcept {
  // NOTE: GLib puts back the default action (end the process) when the shell's signal sources go with the
  // shell, so without this a second Ctrl+C during shutdown ended the program before the recording was closed.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &ignore, nullptr);
}

}  // namespace kestrav
