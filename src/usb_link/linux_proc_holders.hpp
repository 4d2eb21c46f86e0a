// The processes that hold input device files, read from /proc/<pid>/fd (without root only the user's own
// processes can be seen; the others are passed over). The root is an argument so that tests hand in a
// made-up tree.
#pragma once

#include <string>
#include <vector>

#include "usb_link/capture_diagnosis.hpp"

namespace kestrav::usb_link {

inline constexpr const char* proc_root = "/proc";

// Every process under `root` (numeric directories) whose fd links point at /dev/input/* or /dev/uinput,
// with those targets and its comm. A process that went away or cannot be read is left out.
std::vector<ProcessHolding> scan_input_holders(const std::string& root);

}  // namespace kestrav::usb_link
