// Linux hotplug watcher: a libudev monitor on subsystem "hidraw". Each add or remove of a hidraw node
// becomes one DeviceEvent whose path is the node's devnode, the same path hidapi's hidraw backend
// enumerates, so the monitor's rescans compare equal.
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_ids.hpp"
#include "hotplug.hpp"

namespace kestrav {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
};
struct UdevMonitorUnref {
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct UdevDeviceUnref {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
struct UdevEnumerateUnref {
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
struct FdClose {
  void operator()(const int* fd) const {
    ::close(*fd);
    delete fd;
  }
};

void report_setup_failure(const char* what, int error_number) {
  const std::string line =
      std::string("[HID DPI] hotplug watcher stopped: ") + what + ": " + std::strerror(error_number) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Largest descriptor the kernel hands out (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t max_descriptor_size = 4096;

std::vector<std::uint8_t> read_small_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::unique_ptr<const int, FdClose> owner(new int(fd));
  bytes.resize(max_descriptor_size);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

struct CachedIds {
  std::optional<std::uint16_t> vendor_id, product_id, usage_page, usage;
};

// IDs from the parent HID device's HID_ID property, usages from the first top-level collection of the
// report descriptor that sysfs shows for the node.
CachedIds read_ids(udev_device* hidraw) {
  CachedIds ids;
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);  // owned by child
  if (hid != nullptr) {
    if (const char* hid_id = udev_device_get_property_value(hid, "HID_ID")) {
      const PathIds parsed = parse_linux_hid_id(hid_id);
      ids.vendor_id = parsed.vendor_id;
      ids.product_id = parsed.product_id;
    }
  }
  std::vector<std::uint8_t> descriptor;
  if (const char* syspath = udev_device_get_syspath(hidraw)) {
    descriptor = read_small_file(std::string(syspath) + "/device/report_descriptor");
  }
  if (descriptor.empty() && hid != nullptr) {
    if (const char* parent_path = udev_device_get_syspath(hid)) {
      descriptor = read_small_file(std::string(parent_path) + "/report_descriptor");
    }
  }
  if (auto usage = first_top_level_usage(descriptor)) {
    ids.usage_page = usage->usage_page;
    ids.usage = usage->usage;
  }
  return ids;
}

std::string devnode_of(udev_device* device) {
  if (const char* node = udev_device_get_devnode(device)) return node;
  const char* name = udev_device_get_sysname(device);
  return std::string("/dev/") + (name != nullptr ? name : "");
}

std::map<std::string, CachedIds> list_present_nodes(udev* context) {
  std::map<std::string, CachedIds> present;
  std::unique_ptr<udev_enumerate, UdevEnumerateUnref> listing(udev_enumerate_new(context));
  if (!listing || udev_enumerate_add_match_subsystem(listing.get(), "hidraw") < 0 ||
      udev_enumerate_scan_devices(listing.get()) < 0) {
    return present;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.get())) {
    std::unique_ptr<udev_device, UdevDeviceUnref> device(
        udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) present[devnode_of(device.get())] = read_ids(device.get());
  }
  return present;
}

}  // namespace

void run_hotplug_watcher(EventSender sender) {
  event_sender_slot().fill(std::move(sender));

  std::unique_ptr<udev, UdevUnref> context(udev_new());
  if (!context) return report_setup_failure("udev_new failed", errno);
  std::unique_ptr<udev_monitor, UdevMonitorUnref> monitor(
      udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor) return report_setup_failure("cannot create udev monitor", errno);
  if (int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr); rc < 0) {
    return report_setup_failure("cannot filter udev monitor on hidraw", -rc);
  }
  if (int rc = udev_monitor_enable_receiving(monitor.get()); rc < 0) {
    return report_setup_failure("cannot enable udev monitor", -rc);
  }
  const int fd = udev_monitor_get_fd(monitor.get());
  if (fd < 0) return report_setup_failure("udev monitor has no socket", -fd);

  // NOTE: the parent HID device is gone by the time its hidraw node's "remove" arrives, so the IDs and
  // usages of a removal come from what was read at arrival. Nodes already there when the watcher starts
  // count as arrived then (listed after the monitor is live, so none is missed between list and events).
  std::map<std::string, CachedIds> seen = list_present_nodes(context.get());
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return report_setup_failure("poll on udev monitor failed", errno);
    }
    std::unique_ptr<udev_device, UdevDeviceUnref> device(udev_monitor_receive_device(monitor.get()));
    if (!device) continue;
    const char* action = udev_device_get_action(device.get());
    if (action == nullptr) continue;

    DeviceEvent event;
    event.path = devnode_of(device.get());
    CachedIds ids;
    if (std::strcmp(action, "add") == 0) {
      event.kind = DeviceEventKind::Arrived;
      ids = read_ids(device.get());
      seen[event.path] = ids;
    } else if (std::strcmp(action, "remove") == 0) {
      event.kind = DeviceEventKind::Removed;
      if (auto found = seen.find(event.path); found != seen.end()) {
        ids = found->second;
        seen.erase(found);
      }
    } else {
      continue;
    }
    event.vendor_id = ids.vendor_id;
    event.product_id = ids.product_id;
    event.usage_page = ids.usage_page;
    event.usage = ids.usage;
    event_sender_slot().send(std::move(event));
  }
}

}  // namespace kestrav
