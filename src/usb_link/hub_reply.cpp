/*
 * Decodes the byte replies of the Windows hub requests into link facts. The connection information
 * gives the speed and bcdUSB, and the optional V2 reply refines the speed to SuperSpeed or
 * SuperSpeed+. A walk of the configuration descriptor finds the mouse's interrupt IN endpoint and
 * its bInterval. decode_hub_replies chains the two decoders and yields nothing unless both
 * succeed, while the two path helpers turn a raw-input interface path into an instance ID and then
 * into the MI_xx number that picks the function. Multi-byte fields are read little-endian by fixed
 * offset after a size check.
 */
#include "usb_link/hub_reply.hpp"

#include "util/hex.hpp"

namespace kestrav::usb_link {
namespace {

// USB_NODE_CONNECTION_INFORMATION_EX (usbioctl.h, pshpack1): ConnectionIndex ULONG at 0, then the 18-byte
// USB_DEVICE_DESCRIPTOR at 4 (bcdUSB at +2, idVendor at +8, idProduct at +10), CurrentConfigurationValue at
// 22, Speed (USB_DEVICE_SPEED) at 23, DeviceIsHub at 24, DeviceAddress USHORT at 25, NumberOfOpenPipes ULONG
// at 27, ConnectionStatus at 31, PipeList at 35.
constexpr std::size_t ex_fixed_size = 35;
constexpr std::size_t ex_bcd_usb = 4 + 2;
constexpr std::size_t ex_vendor_id = 4 + 8;
constexpr std::size_t ex_product_id = 4 + 10;
constexpr std::size_t ex_speed = 23;
// USB_DEVICE_SPEED (usbspec.h).
constexpr std::uint8_t usb_low_speed = 0;
constexpr std::uint8_t usb_full_speed = 1;
constexpr std::uint8_t usb_high_speed = 2;
constexpr std::uint8_t usb_super_speed = 3;

// USB_NODE_CONNECTION_INFORMATION_EX_V2: ConnectionIndex ULONG, Length ULONG (the structure's size, 16),
// SupportedUsbProtocols ULONG, Flags ULONG: bit 0 DeviceIsOperatingAtSuperSpeedOrHigher, bit 2
// DeviceIsOperatingAtSuperSpeedPlusOrHigher.
constexpr std::size_t v2_size = 16;
constexpr std::size_t v2_length = 4;
constexpr std::size_t v2_flags = 12;
constexpr std::uint32_t operating_at_super_speed = 1U << 0;
constexpr std::uint32_t operating_at_super_speed_plus = 1U << 2;

// Standard descriptors (USB 2.0 §9.6): bLength at 0, bDescriptorType at 1.
constexpr std::uint8_t interface_descriptor = 4;
constexpr std::uint8_t endpoint_descriptor = 5;
// Interface: bInterfaceNumber 2, bAlternateSetting 3, bInterfaceClass 5, bInterfaceProtocol 7 (9 bytes).
constexpr std::size_t interface_size = 9;
constexpr std::uint8_t hid_class = 3;
constexpr std::uint8_t mouse_boot_protocol = 2;
// Endpoint: bEndpointAddress 2, bmAttributes 3 (transfer type in bits 0-1, 3 = interrupt), bInterval 6.
constexpr std::size_t endpoint_size = 7;
constexpr std::uint8_t interrupt_transfer = 3;
constexpr std::uint8_t direction_in = 0x80;

// Little-endian: the bytes 0x10 0x02 at bcdUSB give 0x0210, that is USB 2.1. The caller must
// already know that offset + 1 is in range.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

struct InterfaceSeen {
  std::uint8_t number;
  std::uint8_t alternate;
  std::uint8_t class_code;
  std::uint8_t protocol;
};

// The interrupt IN endpoint with the lowest address among the endpoints of the interface that `wanted`
// picks, walking the descriptors once. Nothing when the walk meets a malformed descriptor.
template <class Wanted>
std::optional<InterruptEndpoint> lowest_interrupt_in(std::span<const std::uint8_t> bytes, Wanted wanted) {
  std::optional<InterruptEndpoint> found;
  bool inside = false;
  std::uint8_t number = 0;
  std::size_t at = 0;
  // Each descriptor starts with its own length, and the walk steps by it. A length under 2 could
  // not hold a type and might never advance, and one past the end would read out of range, so
  // either ends the walk with nothing, even if an endpoint was already found.
  while (at < bytes.size()) {
    const std::size_t length = bytes[at];
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    const std::span<const std::uint8_t> item = bytes.subspan(at, length);
    if (item[1] == interface_descriptor && length >= interface_size) {
      if (found) break;  // the chosen interface ended
      const InterfaceSeen seen{item[2], item[3], item[5], item[7]};
      // Only alternate setting 0 is taken. A matching interface without an interrupt IN endpoint
      // leaves found empty, and the walk moves on to the next interface that matches. Once
      // something is found, the next interface descriptor of any kind ends the walk at the break
      // above.
      inside = seen.alternate == 0 && wanted(seen);
      number = seen.number;
    } else if (inside && item[1] == endpoint_descriptor && length >= endpoint_size) {
      const std::uint8_t address = item[2];
      const bool interrupt_in = (item[3] & 0x03) == interrupt_transfer && (address & direction_in) != 0;
      if (interrupt_in && (!found || address < found->address)) found = InterruptEndpoint{number, address, item[6]};
    }
    at += length;
  }
  return found;
}

}  // namespace

std::optional<ConnectionInfo> decode_connection_info(std::span<const std::uint8_t> ex,
                                                     std::span<const std::uint8_t> v2) {
  // Every offset read below lies inside the 35-byte fixed part, so this one check covers them all.
  if (ex.size() < ex_fixed_size) return std::nullopt;
  ConnectionInfo info;
  switch (ex[ex_speed]) {
    case usb_low_speed:
      info.speed = UsbSpeed::low;
      break;
    case usb_full_speed:
      info.speed = UsbSpeed::full;
      break;
    case usb_high_speed:
      info.speed = UsbSpeed::high;
      break;
    case usb_super_speed:
      info.speed = UsbSpeed::super;
      break;
    default:
      return std::nullopt;
  }
  info.bcd_usb = u16_at(ex, ex_bcd_usb);
  info.vendor_id = u16_at(ex, ex_vendor_id);
  info.product_id = u16_at(ex, ex_product_id);
  // The V2 reply only overrides the speed, because the EX reply says high for a SuperSpeed device.
  // Speed byte 2 with Flags 0x1 gives super, Flags 0x5 gives super_plus, and Flags 0 keeps high.
  // An empty span means there was no V2 reply; a V2 reply that is present but malformed rejects
  // the whole decode.
  if (!v2.empty()) {
    if (v2.size() < v2_size || u32_at(v2, v2_length) != v2_size) return std::nullopt;
    const std::uint32_t flags = u32_at(v2, v2_flags);
    // NOTE: Windows tells SuperSpeed+ apart, not its 10 from its 20 Gb/s: 10 is the lower bound.
    if ((flags & operating_at_super_speed_plus) != 0) {
      info.speed = UsbSpeed::super_plus;
    } else if ((flags & operating_at_super_speed) != 0) {
      info.speed = UsbSpeed::super;
    }
  }
  return info;
}

std::optional<InterruptEndpoint> find_interrupt_in(std::span<const std::uint8_t> configuration,
                                                   std::optional<std::uint8_t> interface_number) {
  // With an interface number, the interface is matched by number alone, whatever its class.
  if (interface_number) {
    return lowest_interrupt_in(configuration,
                               [&](const InterfaceSeen& seen) { return seen.number == *interface_number; });
  }
  if (auto mouse = lowest_interrupt_in(configuration, [](const InterfaceSeen& seen) {
        return seen.class_code == hid_class && seen.protocol == mouse_boot_protocol;
      })) {
    return mouse;
  }
  // Last resort: any HID interface, for a mouse whose interface does not declare the boot mouse
  // protocol.
  return lowest_interrupt_in(configuration, [](const InterfaceSeen& seen) { return seen.class_code == hid_class; });
}

std::optional<std::string> instance_id_from_interface_path(std::string_view path) {
  constexpr std::string_view prefix = "\\\\?\\";
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  // The interface class GUID is the last '#'-separated part.
  const std::size_t guid = path.rfind("#{");
  // A guid position of 0 would leave an empty ID. A path of the form \\?\A#B#{guid} keeps A#B,
  // which becomes A\B.
  if (guid == std::string_view::npos || guid == 0) return std::nullopt;
  std::string id(path.substr(0, guid));
  for (char& c : id) {
    if (c == '#') c = '\\';
  }
  return id;
}

std::optional<std::uint8_t> interface_number_from_instance_id(std::string_view instance_id) {
  // Scans every six-character window for &MI_, accepting either case of M and I, followed by two
  // hex digits: &MI_0A gives 0 * 16 + 10 = 10. The first marker decides: if its digits are not
  // hex, the result is nothing, and no later marker is looked for.
  for (std::size_t at = 0; at + 6 <= instance_id.size(); ++at) {
    const std::string_view part = instance_id.substr(at, 6);
    const bool marker = part[0] == '&' && (part[1] == 'M' || part[1] == 'm') && (part[2] == 'I' || part[2] == 'i') &&
                        part[3] == '_';
    if (!marker) continue;
    const int high = hex_digit_value(part[4]);
    const int low = hex_digit_value(part[5]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
  }
  return std::nullopt;
}

std::optional<LinkFacts> decode_hub_replies(std::span<const std::uint8_t> ex, std::span<const std::uint8_t> v2,
                                            std::span<const std::uint8_t> configuration,
                                            std::optional<std::uint8_t> interface_number) {
  const std::optional<ConnectionInfo> info = decode_connection_info(ex, v2);
  if (!info) return std::nullopt;
  const std::optional<InterruptEndpoint> endpoint = find_interrupt_in(configuration, interface_number);
  if (!endpoint) return std::nullopt;
  // The endpoint's interface number is dropped here; only its address and bInterval go into the
  // link facts.
  return LinkFacts{LinkKind::usb, UsbLink{info->speed, info->bcd_usb, endpoint->address, endpoint->b_interval}};
}

}  // namespace kestrav::usb_link
