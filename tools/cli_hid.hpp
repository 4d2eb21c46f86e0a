// The HID tools of kestrav-cli: dpi-decode, descriptor, device-ids, hid-list, dpi-monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace kestrav::cli {

// Bytes written as hex digit pairs; blanks, ':' and '-' may stand between bytes (not inside one).
Result<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text);

// The descriptor tool's JSON object for one report descriptor.
std::string describe_descriptor_json(std::span<const std::uint8_t> descriptor);

// Platform part (linux_cli_interrupt.cpp): runs `body` on a worker thread that does not see Ctrl-C, waits
// until Ctrl-C (or SIGTERM) or until `body` returns, calls `on_interrupt` in the first case and joins the
// worker. True when it was interrupted.
bool run_until_interrupted(const std::function<void()>& body, const std::function<void()>& on_interrupt);

}  // namespace kestrav::cli
