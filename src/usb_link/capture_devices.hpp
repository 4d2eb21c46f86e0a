// The platform's mouse nodes with their links and the reasons they cannot be used as they are: devices
// (kestrav-cli) and the page's get_capture_devices. Linux: linux_capture_devices.cpp (libudev, sysfs,
// /proc, libevdev for the listen); Windows: win32_capture_devices.cpp (raw input, SetupAPI, hub requests).
//
// Callers: one thread at a time (kestrav-cli's main thread, or the shell's event-loop thread). It reads
// sysfs and /proc or asks the hub driver: tens of milliseconds, plus the listen when one is asked for.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "usb_link/mouse_report.hpp"
#include "util/result.hpp"

namespace kestrav::usb_link {

// The rules this platform's controller schedules by.
HostRules host_rules() noexcept;

struct ListOptions {
  // Read every readable mouse for this long to find a silent node beside a moving virtual twin; nothing: 1 s
  // when a virtual mouse node exists, else no listening. Zero never listens.
  std::optional<std::chrono::microseconds> listen = std::nullopt;
  std::string proc_root = "/proc";  // where the processes holding input files are looked for
  // Windows, in the program: whether its raw-input registration and the foreground let capture hear the
  // mice (kestrav-cli, another process, registers nothing). Linux ignores it.
  bool raw_input_diagnosis = false;
};

// Every mouse node, sorted by path. Errors: the platform's "cannot list ...".
Result<std::vector<MouseReport>> list_mouse_reports(const ListOptions& options);

// The mouse at `path` as list_mouse_reports gives it, never listened to; nothing when it is not listed.
std::optional<MouseReport> describe_mouse(const std::string& path);

}  // namespace kestrav::usb_link
