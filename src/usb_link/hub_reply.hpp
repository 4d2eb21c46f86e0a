// The link facts from a Windows hub's replies, decoded from their bytes: portable, so that captured replies
// are tested on every platform (Wine's hub driver answers none of these requests).
//
// The replies (usbioctl.h, all packed to 1 byte):
// - IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX → USB_NODE_CONNECTION_INFORMATION_EX: the device
//   descriptor (bcdUSB) and the speed, which says "high" for a SuperSpeed device;
// - IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 → USB_NODE_CONNECTION_INFORMATION_EX_V2: whether the
//   device operates at SuperSpeed or SuperSpeed+ (Windows 8 and later; older systems refuse it);
// - IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION → USB_DESCRIPTOR_REQUEST followed by the configuration
//   descriptor, which holds the mouse's interface and its endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "usb_link/usb_link.hpp"

namespace kestrav::usb_link {

// Size of USB_DESCRIPTOR_REQUEST before its Data: ConnectionIndex (4) and the setup packet (8).
inline constexpr std::size_t descriptor_request_header = 12;

struct ConnectionInfo {
  UsbSpeed speed = UsbSpeed::full;
  std::uint16_t bcd_usb = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

// USB_NODE_CONNECTION_INFORMATION_EX (its PipeList is not needed); `v2` is the _EX_V2 reply when the system
// gave one. Nothing when a reply is shorter than its fixed part, the speed is not one Windows defines, or
// the V2 reply's Length does not match.
std::optional<ConnectionInfo> decode_connection_info(std::span<const std::uint8_t> ex,
                                                     std::span<const std::uint8_t> v2 = {});

struct InterruptEndpoint {
  std::uint8_t interface_number = 0;
  std::uint8_t address = 0;  // bEndpointAddress
  std::uint8_t b_interval = 0;
};

// The interrupt IN endpoint (the lowest address if several) of interface `interface_number` in alternate
// setting 0 of a configuration descriptor (the bytes after USB_DESCRIPTOR_REQUEST's header). Without an
// interface number (a device with a single function has no MI_xx in its instance ID), the first HID
// interface with the mouse boot protocol, else the first HID interface. Nothing when no such endpoint is
// there or a descriptor runs past the bytes or claims a length under 2.
std::optional<InterruptEndpoint> find_interrupt_in(std::span<const std::uint8_t> configuration,
                                                   std::optional<std::uint8_t> interface_number);

// The device instance ID of a device interface path, as raw input names a mouse:
// "\\?\HID#VID_046D&PID_C07D&MI_00#7&1a2b3c&0&0000#{378de44c-...}" → "HID\VID_046D&PID_C07D&MI_00\7&1a2b3c&0&0000".
// Nothing when the path is not of that form.
std::optional<std::string> instance_id_from_interface_path(std::string_view path);

// The interface number of a composite device's function from an instance ID ("...&MI_01..." → 1); nothing
// for a device with one function.
std::optional<std::uint8_t> interface_number_from_instance_id(std::string_view instance_id);

// The facts the three replies give together.
std::optional<LinkFacts> decode_hub_replies(std::span<const std::uint8_t> ex, std::span<const std::uint8_t> v2,
                                            std::span<const std::uint8_t> configuration,
                                            std::optional<std::uint8_t> interface_number);

}  // namespace kestrav::usb_link
