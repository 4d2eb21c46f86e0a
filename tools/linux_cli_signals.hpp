// The signals that end a long-running tool (Ctrl-C and a polite kill), taken through a signalfd by the
// tools that wait for them. Linux only.
#pragma once

#include <signal.h>

namespace kestrav::cli {

inline sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace kestrav::cli
