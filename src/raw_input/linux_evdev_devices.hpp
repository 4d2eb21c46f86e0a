// Mouse nodes under /dev/input (evdev), found with libudev and read with libevdev, never grabbed.
//
// Callers: kestrav-cli's devices and measure tools, on their one thread; later the evdev capture thread.
// Errors follow the platform style: "what failed: the system's own text".
#pragma once

#include <libevdev/libevdev.h>
#include <libudev.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw_input/evdev_frames.hpp"
#include "util/posix_fd.hpp"
#include "util/result.hpp"

namespace kestrav::evdev {

struct LibevdevFree {
  void operator()(libevdev* device) const noexcept { libevdev_free(device); }
};
using LibevdevPtr = std::unique_ptr<libevdev, LibevdevFree>;

// One event node that udev calls a mouse and not a keyboard.
struct MouseNode {
  std::string path;  // /dev/input/eventN
  std::string name;  // the kernel's device name, made valid UTF-8
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool readable = false;  // opening it read-only succeeded
  std::string reason;     // why not, with the fix where we know one; empty when readable
};

// Why a node could not be opened: the system's text for `error_number`, and for a permission error the fix.
std::string open_failure_reason(int error_number);

// The node of `device` when udev calls it a mouse and not a keyboard (subsystem input, sysname event*,
// ID_INPUT_MOUSE=1, not ID_INPUT_KEYBOARD=1); nothing otherwise.
// NOTE: gaming mice often expose a keyboard node as well; a node that is both could carry key presses.
std::optional<std::string> mouse_devnode(udev_device* device);

// The mouse nodes (subsystem input, sysname event*, ID_INPUT_MOUSE=1, not ID_INPUT_KEYBOARD=1), sorted by
// path. Each is opened once to learn whether it is readable, and closed.
Result<std::vector<MouseNode>> list_mouse_nodes();

enum class ClockKind : std::uint8_t { monotonic, realtime };
std::string_view clock_label(ClockKind clock) noexcept;

// An open node: its descriptor, libevdev over it, and the frame assembler for its stream.
class EvdevReader {
 public:
  // Opens `path` O_RDONLY | O_NONBLOCK | O_CLOEXEC and asks for CLOCK_MONOTONIC stamps; when the kernel (or
  // a mock) refuses, the stamps stay on CLOCK_REALTIME and clock() says so.
  // Errors: "cannot open <path>: <reason>", "libevdev cannot take <path>: <system text>".
  static Result<EvdevReader> open(const std::string& path);

  int fd() const noexcept { return m_fd.get(); }
  ClockKind clock() const noexcept { return m_clock; }
  // SYN_DROPPED seen in the stream (the kernel's buffer overflowed: reports were lost).
  std::uint64_t drops() const noexcept { return m_assembler.drops(); }

  // Reads every event waiting (until EAGAIN), resyncing after a drop, and hands each finished frame to
  // `sink`. A frame's time is the kernel's stamp on clock(), as a TimePoint from that clock's epoch.
  // Errors: "cannot read <path>: <system text>" (ENODEV when the mouse went away).
  Status read_available(const std::function<void(const Frame&)>& sink);

 private:
  EvdevReader(std::string path, UniqueFd fd, LibevdevPtr device, ClockKind clock, WheelCodes wheel_codes)
      : m_path(std::move(path)),
        m_fd(std::move(fd)),
        m_device(std::move(device)),
        m_clock(clock),
        m_assembler(wheel_codes) {}

  std::string m_path;
  UniqueFd m_fd;  // declared before m_device: libevdev is freed first, the descriptor closed after
  LibevdevPtr m_device;
  ClockKind m_clock;
  FrameAssembler m_assembler;
};

}  // namespace kestrav::evdev
