/*
 * Turns what the system showed about a mouse node into a reason, worded for the user, for why
 * capture hears nothing from it, or into nothing when no cause is found. grab_reason looks for a
 * process that holds both the node and /dev/uinput. twin_reason compares the listen counts of
 * physical and virtual nodes. is_virtual_node classifies a node by its bus and phys, and
 * raw_input_reason covers the Windows registration. Each one depends only on its inputs.
 */
#include "usb_link/capture_diagnosis.hpp"

#include <algorithm>

#include "util/json_writer.hpp"

namespace kestrav::usb_link {
namespace {

// Exact string match against the fd link targets, so /dev/input/event3 does not match
// /dev/input/event30.
bool holds(const ProcessHolding& process, std::string_view target) {
  return std::find(process.targets.begin(), process.targets.end(), target) != process.targets.end();
}

}  // namespace

std::optional<std::string> grab_reason(std::string_view node, std::span<const ProcessHolding> processes) {
  const ProcessHolding* holder = nullptr;
  for (const ProcessHolding& process : processes) {
    if (!holds(process, node) || !holds(process, uinput_path)) continue;
    // When several processes hold the node, the lowest pid is named, so the reason does not depend
    // on the order the processes were scanned.
    if (holder == nullptr || process.pid < holder->pid) holder = &process;
  }
  if (holder == nullptr) return std::nullopt;
  std::string reason = "held by ";
  // A process names itself: quoted as JSON quotes, so a control character cannot reach a terminal.
  reason += holder->name.empty() ? std::string("a process") : json_quote(holder->name);
  reason += " (pid " + std::to_string(holder->pid) +
            "), which also holds /dev/uinput: a remapper has probably grabbed this mouse and sends its "
            "motion through a virtual one; stop or pause it to measure this node";
  return reason;
}

bool is_virtual_node(std::uint16_t bus_type, std::string_view phys) {
  return bus_type == bus_virtual || phys.find("uinput") != std::string_view::npos;
}

std::optional<std::string> twin_reason(const NodeActivity& node, std::span<const NodeActivity> nodes) {
  if (node.is_virtual || !node.listened || node.frames != 0) return std::nullopt;
  const auto twin = std::find_if(nodes.begin(), nodes.end(), [](const NodeActivity& other) {
    return other.is_virtual && other.listened && other.frames != 0;
  });
  if (twin == nodes.end()) return std::nullopt;
  return "silent while the virtual mouse " + twin->path + " (" + json_quote(twin->name) +
         ") moves: a remapper has probably grabbed this node and re-emits its motion through /dev/uinput";
}

std::optional<std::string> raw_input_reason(const RawInputRegistration& registration) {
  // Registration is checked before the foreground: a window that does not own the registration
  // gets no raw input even in the foreground, so that reason comes first.
  if (!registration.to_capture) {
    return "another window of this program took the mouse's raw-input registration (a second registration "
           "replaces the first): raw input goes there, not to capture";
  }
  if (!registration.foreground_is_ours) {
    return "the window is not in the foreground: Windows throttles raw input to a background window; click "
           "the window to measure";
  }
  return std::nullopt;
}

}  // namespace kestrav::usb_link
