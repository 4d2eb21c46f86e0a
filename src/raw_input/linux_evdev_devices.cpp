#include "raw_input/linux_evdev_devices.hpp"

#include <fcntl.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "util/linux_udev.hpp"
#include "util/text.hpp"

namespace kestrav::evdev {
namespace {

constexpr int open_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

bool property_is(udev_device* device, const char* key, std::string_view value) {
  const char* found = udev_device_get_property_value(device, key);
  return found != nullptr && value == found;
}

// The input device above an event node carries the name and the IDs: PRODUCT is "bus/vendor/product/version"
// in hexadecimal without leading zeros (drivers/input/input.c, input_add_uevent_modalias_var).
void read_identity(udev_device* node, MouseNode& out) {
  udev_device* input = udev_device_get_parent_with_subsystem_devtype(node, "input", nullptr);
  if (input == nullptr) return;  // owned by `node`
  if (const char* name = udev_device_get_sysattr_value(input, "name")) {
    out.name = printable_utf8(name);
  } else if (const char* quoted = udev_device_get_property_value(input, "NAME")) {
    std::string_view text = quoted;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    out.name = printable_utf8(text);
  }
  const char* product = udev_device_get_property_value(input, "PRODUCT");
  if (product == nullptr) return;
  std::string_view fields = product;
  std::uint16_t values[3] = {};
  for (std::uint16_t& value : values) {
    const std::size_t slash = fields.find('/');
    const std::string_view field = fields.substr(0, slash);
    std::from_chars(field.data(), field.data() + field.size(), value, 16);
    if (slash == std::string_view::npos) break;
    fields.remove_prefix(slash + 1);
  }
  out.vendor_id = values[1];
  out.product_id = values[2];
}

std::string system_text(int error_number) {
  return std::strerror(error_number);
}

}  // namespace

std::optional<std::string> mouse_devnode(udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  const char* sysname = udev_device_get_sysname(device);
  const char* devnode = udev_device_get_devnode(device);
  if (subsystem == nullptr || std::string_view(subsystem) != "input" || sysname == nullptr ||
      !std::string_view(sysname).starts_with("event") || devnode == nullptr) {
    return std::nullopt;
  }
  if (!property_is(device, "ID_INPUT_MOUSE", "1") || property_is(device, "ID_INPUT_KEYBOARD", "1")) {
    return std::nullopt;
  }
  return std::string(devnode);
}

std::string open_failure_reason(int error_number) {
  std::string reason = system_text(error_number);
  if (error_number == EACCES || error_number == EPERM) {
    reason +=
        ": install the Kestrav package, or from the source tree its mouse rule and kestrav-seat-acl "
        "(docs/user-guide.md, \"Mouse access\"; a mouse node with keys is never granted)";
  }
  return reason;
}

Result<std::vector<MouseNode>> list_mouse_nodes() {
  const UdevPtr context(udev_new());
  if (!context) return Error{"cannot start libudev: " + system_text(errno)};
  const UdevEnumeratePtr listing(udev_enumerate_new(context.get()));
  if (!listing) return Error{"cannot list input devices: " + system_text(errno)};
  udev_enumerate_add_match_subsystem(listing.get(), "input");
  udev_enumerate_add_match_sysname(listing.get(), "event*");
  udev_enumerate_add_match_property(listing.get(), "ID_INPUT_MOUSE", "1");
  if (const int failed = udev_enumerate_scan_devices(listing.get()); failed < 0) {
    return Error{"cannot list input devices: " + system_text(-failed)};
  }
  std::vector<MouseNode> nodes;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.get())) {
    const UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    std::optional<std::string> devnode = mouse_devnode(device.get());
    if (!devnode) continue;
    MouseNode node;
    node.path = std::move(*devnode);
    read_identity(device.get(), node);
    const UniqueFd fd(::open(node.path.c_str(), open_flags));
    node.readable = fd.valid();
    if (!node.readable) node.reason = open_failure_reason(errno);
    nodes.push_back(std::move(node));
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const MouseNode& a, const MouseNode& b) { return a.path < b.path; });
  return nodes;
}

std::string_view clock_label(ClockKind clock) noexcept {
  return clock == ClockKind::monotonic ? "monotonic" : "realtime";
}

Result<EvdevReader> EvdevReader::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), open_flags));
  if (!fd) return Error{"cannot open " + path + ": " + open_failure_reason(errno)};
  libevdev* raw = nullptr;
  if (const int failed = libevdev_new_from_fd(fd.get(), &raw); failed < 0) {
    return Error{"libevdev cannot take " + path + ": " + system_text(-failed)};
  }
  LibevdevPtr device(raw);
  // NOTE: the default CLOCK_REALTIME can jump when the time is set; libinput's record tool asks for the
  // monotonic clock too. umockdev does not know EVIOCSCLOCKID (ENOENT), so the fallback is tested there.
  const ClockKind clock =
      libevdev_set_clock_id(device.get(), CLOCK_MONOTONIC) == 0 ? ClockKind::monotonic : ClockKind::realtime;
  const WheelCodes wheel_codes{libevdev_has_event_code(device.get(), EV_REL, REL_WHEEL_HI_RES) == 1,
                               libevdev_has_event_code(device.get(), EV_REL, REL_HWHEEL_HI_RES) == 1};
  return EvdevReader(path, std::move(fd), std::move(device), clock, wheel_codes);
}

Status EvdevReader::read_available(const std::function<void(const Frame&)>& sink) {
  unsigned int flags = LIBEVDEV_READ_FLAG_NORMAL;
  for (;;) {
    input_event raw{};
    const int status = libevdev_next_event(m_device.get(), flags, &raw);
    if (status == -EAGAIN) {
      // The end of a resync is not the end of what is waiting: go back to normal reads.
      if (flags == LIBEVDEV_READ_FLAG_SYNC) {
        m_assembler.end_resync();
        flags = LIBEVDEV_READ_FLAG_NORMAL;
        continue;
      }
      return Status::success();
    }
    if (status < 0) return Error{"cannot read " + m_path + ": " + system_text(-status)};
    // LIBEVDEV_READ_STATUS_SYNC comes with the SYN_DROPPED event, then for every event of the resync.
    if (status == LIBEVDEV_READ_STATUS_SYNC) flags = LIBEVDEV_READ_FLAG_SYNC;
    const Event event{TimePoint{} + std::chrono::seconds(raw.input_event_sec) +
                          std::chrono::microseconds(raw.input_event_usec),
                      raw.type, raw.code, raw.value};
    if (std::optional<Frame> frame = m_assembler.feed(event)) sink(*frame);
  }
}

}  // namespace kestrav::evdev
