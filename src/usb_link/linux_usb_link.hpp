// A mouse node's link, read from sysfs through libudev's parents (every user may read these attributes; no
// debugfs, which is root's): the event node → its usb_interface (the endpoints, ep_XX/) → its usb_device
// (speed, version).
//
// Callers: kestrav-cli's devices and measure, on their one thread.
#pragma once

#include <libudev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb_link/usb_link.hpp"
#include "util/result.hpp"

namespace kestrav::usb_link {

struct NodeLink {
  std::string path;               // /dev/input/eventN
  std::optional<LinkFacts> link;  // nothing when it could not be read
  std::string reason;             // why not; empty when `link` holds facts
  std::uint16_t bus_type = 0;     // the input device's bus (BUS_USB 0x03, BUS_BLUETOOTH 0x05, BUS_VIRTUAL 0x06)
  std::string phys;               // the input device's phys, made valid UTF-8
};

// The link of one event node: {"bus":"usb",...} with a USB interface and device above it, bluetooth for
// bus 0x05 or ID_BUS=bluetooth, otherwise nothing and the reason.
NodeLink read_node_link(udev_device* event_node);

// Every event node of subsystem input with its link, sorted by path.
// Errors: "cannot start libudev: ...", "cannot list input devices: ...".
Result<std::vector<NodeLink>> list_node_links();

}  // namespace kestrav::usb_link
