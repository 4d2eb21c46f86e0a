/*
 * Reads, through libudev and sysfs, the link each evdev event node sits on. list_node_links
 * enumerates the input subsystem's event* devices that have a device node and passes each one to
 * read_node_link. read_node_link takes the bus and phys from the input parent and stops at
 * Bluetooth. Otherwise it needs a USB interface parent and a USB device parent to read the speed,
 * the interrupt IN endpoint and bcdUSB. Any step that finds nothing leaves a reason instead of
 * link facts, and the result is sorted by device path.
 */
#include "usb_link/linux_usb_link.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "util/linux_udev.hpp"
#include "util/text.hpp"

namespace kestrav::usb_link {
namespace {

constexpr std::uint16_t bus_bluetooth = 0x05;  // linux/input.h

// A missing attribute reads as empty. Trailing newlines and spaces are trimmed, so a speed file
// holding 480 and a newline compares as 480.
std::string_view sysattr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  std::string_view text = value != nullptr ? value : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

std::optional<unsigned> hex_value(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Base 16 with no 0x prefix; the whole text must be consumed and must not be empty. 1a gives 26,
  // while an empty string gives nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The input device's bus from PRODUCT, "bus/vendor/product/version" in hexadecimal
// (input_add_uevent_modalias_var in drivers/input/input.c), and its phys.
void read_input_identity(udev_device* node, NodeLink& out) {
  udev_device* input = udev_device_get_parent_with_subsystem_devtype(node, "input", nullptr);
  if (input == nullptr) return;  // owned by `node`
  if (const char* product = udev_device_get_property_value(input, "PRODUCT")) {
    const std::string_view text = product;
    // The bus is the text before the first slash: PRODUCT 3/46d/c07d/111 gives bus 3. A value
    // above 0xFFFF leaves bus_type as it was.
    if (const auto bus = hex_value(text.substr(0, text.find('/'))); bus && *bus <= 0xFFFF) {
      out.bus_type = static_cast<std::uint16_t>(*bus);
    }
  }
  std::string_view phys = sysattr(input, "phys");
  // When sysfs has no phys attribute, the PHYS uevent property is used, with its surrounding
  // quotes removed.
  if (phys.empty()) {
    if (const char* quoted = udev_device_get_property_value(input, "PHYS")) {
      phys = quoted;
      if (phys.size() >= 2 && phys.front() == '"' && phys.back() == '"') phys = phys.substr(1, phys.size() - 2);
    }
  }
  out.phys = printable_utf8(phys);
}

struct Endpoint {
  std::uint8_t address;
  std::uint8_t b_interval;
};

// The interface's interrupt IN endpoint with the lowest address: ep_81 to ep_8f, each a directory with
// bEndpointAddress, bInterval (hexadecimal), type and direction (drivers/usb/core/endpoint.c).
std::optional<Endpoint> interrupt_in(udev_device* interface) {
  // Addresses are tried upward, so the first endpoint that is interrupt, in, and has a bInterval
  // fitting one byte is the lowest. An endpoint whose bInterval does not parse or exceeds 0xFF is
  // skipped.
  for (unsigned address = 0x81; address <= 0x8F; ++address) {
    char name[32];
    std::snprintf(name, sizeof name, "ep_%02x/type", address);
    if (sysattr(interface, name) != "Interrupt") continue;
    std::snprintf(name, sizeof name, "ep_%02x/direction", address);
    if (sysattr(interface, name) != "in") continue;
    std::snprintf(name, sizeof name, "ep_%02x/bInterval", address);
    const std::optional<unsigned> b_interval = hex_value(sysattr(interface, name));
    if (!b_interval || *b_interval > 0xFF) continue;
    return Endpoint{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(*b_interval)};
  }
  return std::nullopt;
}

}  // namespace

NodeLink read_node_link(udev_device* event_node) {
  NodeLink out;
  if (const char* devnode = udev_device_get_devnode(event_node)) out.path = devnode;
  read_input_identity(event_node, out);
  const char* id_bus = udev_device_get_property_value(event_node, "ID_BUS");
  // Bluetooth is recognised either by bus 0x05 from PRODUCT or by udev's ID_BUS, and it gets no
  // USB facts and no reason. This check comes before the USB parents are looked up.
  if (out.bus_type == bus_bluetooth || (id_bus != nullptr && std::string_view(id_bus) == "bluetooth")) {
    out.link = LinkFacts{LinkKind::bluetooth, {}};
    return out;
  }
  // Both parents are owned by `event_node`.
  udev_device* interface = udev_device_get_parent_with_subsystem_devtype(event_node, "usb", "usb_interface");
  udev_device* device = udev_device_get_parent_with_subsystem_devtype(event_node, "usb", "usb_device");
  if (interface == nullptr || device == nullptr) {
    out.reason = "no USB device above the node (neither USB nor Bluetooth: a virtual or built-in device)";
    return out;
  }
  const std::string_view speed_text = sysattr(device, "speed");
  const std::optional<UsbSpeed> speed = speed_from_sysfs(speed_text);
  if (!speed) {
    out.reason = "the USB device's speed " + echo_input(speed_text) + " is not one this program knows";
    return out;
  }
  const std::optional<Endpoint> endpoint = interrupt_in(interface);
  if (!endpoint) {
    out.reason = "the USB interface shows no interrupt IN endpoint";
    return out;
  }
  const std::optional<std::uint16_t> bcd_usb = bcd_usb_from_sysfs(sysattr(device, "version"));
  // A version that does not parse is recorded as bcdUSB 0 rather than failing the link.
  out.link = LinkFacts{LinkKind::usb, UsbLink{*speed, bcd_usb.value_or(0), endpoint->address, endpoint->b_interval}};
  return out;
}

Result<std::vector<NodeLink>> list_node_links() {
  const UdevPtr context(udev_new());
  if (!context) return Error{std::string("cannot start libudev: ") + std::strerror(errno)};
  const UdevEnumeratePtr listing(udev_enumerate_new(context.get()));
  if (!listing) return Error{std::string("cannot list input devices: ") + std::strerror(errno)};
  udev_enumerate_add_match_subsystem(listing.get(), "input");
  udev_enumerate_add_match_sysname(listing.get(), "event*");
  // udev_enumerate_scan_devices returns a negative errno, hence the sign flip for strerror.
  if (const int failed = udev_enumerate_scan_devices(listing.get()); failed < 0) {
    return Error{std::string("cannot list input devices: ") + std::strerror(-failed)};
  }
  std::vector<NodeLink> links;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.get())) {
    const UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    // Entries that cannot be opened, or that have no /dev node, are left out.
    if (!device || udev_device_get_devnode(device.get()) == nullptr) continue;
    links.push_back(read_node_link(device.get()));
  }
  std::sort(links.begin(), links.end(), [](const NodeLink& a, const NodeLink& b) { return a.path < b.path; });
  return links;
}

}  // namespace kestrav::usb_link
