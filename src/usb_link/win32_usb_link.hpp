// A raw-input mouse's USB link on Windows: from its device interface path up the device tree (CfgMgr) to
// its USB device node, whose address is its port on the parent hub; then the hub's own requests
// (IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, its _V2, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION for
// the configuration descriptor), decoded by hub_reply.hpp. Windows only.
//
// NOTE: Wine's hub driver answers none of these requests; the decoding is tested on captured bytes.
#pragma once

#include <optional>
#include <string>

#include "usb_link/usb_link.hpp"
#include "util/result.hpp"

namespace kestrav::usb_link {

struct Win32Link {
  std::optional<LinkFacts> link;  // nothing when it could not be read
  std::string reason;             // why not: "what failed: the system's own text"
};

// `interface_path` is the raw-input device name (RIDI_DEVICENAME).
Win32Link read_win32_link(const std::wstring& interface_path);

}  // namespace kestrav::usb_link
