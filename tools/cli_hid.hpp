// The HID tools of kestrav-cli: dpi-decode, descriptor, device-ids, hid-list, dpi-monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace kestrav::cli {

// The descriptor tool's JSON object for one report descriptor.
std::string describe_descriptor_json(std::span<const std::uint8_t> descriptor);

// Ctrl-C (and SIGTERM, or the console's close) for a long-running tool. Platform part:
// linux_cli_interrupt.cpp (the signals are blocked in the constructing thread and in the threads it starts
// afterwards, and taken through a signalfd, so a signal never interrupts a HID read),
// win32_cli_interrupt.cpp (a console control handler).
class InterruptWait {
 public:
  InterruptWait();
  ~InterruptWait();
  InterruptWait(const InterruptWait&) = delete;
  InterruptWait& operator=(const InterruptWait&) = delete;

  // Ends wait() as "not interrupted". Callable from any thread, also after this object is gone (a worker
  // left running past its stop may call it late).
  std::function<void()> finisher() const;
  // Waits for Ctrl-C or a finisher's call, whichever comes first; true for Ctrl-C.
  bool wait();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace kestrav::cli
