// Linux hotplug watcher: a libudev monitor on subsystem "hidraw". Each add or remove of a hidraw node
// becomes one DeviceEvent whose path is the node's devnode, the same path hidapi's hidraw backend
// enumerates, so the monitor's rescans compare equal. The thread waits on the monitor's socket and on an
// eventfd that a stop request writes, so a stop ends the wait at once.
#include <poll.h>
#include <sys/eventfd.h>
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
#include "util/hid_items.hpp"
#include "util/linux_udev.hpp"
#include "util/posix_fd.hpp"
#include "util/stderr_line.hpp"

namespace kestrav {
namespace {

void report_setup_failure(const char* what, int error_number) {
  write_stderr_line(std::string("[HID DPI] hotplug watcher stopped: ") + what + ": " +
                    std::strerror(error_number));
}

// Largest descriptor the kernel hands out (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t max_descriptor_size = 4096;

// The file's first max_descriptor_size bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_small_file(const std::string& path) {
  std::vector<std::uint8_t> bytes(max_descriptor_size);
  const Result<std::size_t> got = read_file_start(path, bytes);
  bytes.resize(got ? got.value() : 0);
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
  UdevEnumeratePtr listing(udev_enumerate_new(context));
  if (!listing || udev_enumerate_add_match_subsystem(listing.get(), "hidraw") < 0 ||
      udev_enumerate_scan_devices(listing.get()) < 0) {
    return present;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) present[devnode_of(device.get())] = read_ids(device.get());
  }
  return present;
}

// The watcher thread's body: sends through `sender` until `wake_fd` becomes readable.
void watch_hidraw_nodes(const EventSender& sender, int wake_fd) {
  UdevPtr context(udev_new());
  if (!context) return report_setup_failure("udev_new failed", errno);
  UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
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
    // No timeout: the wake descriptor ends the wait.
    pollfd waiting[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(waiting, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return report_setup_failure("poll on udev monitor failed", errno);
    }
    if (waiting[1].revents != 0) return;  // asked to stop
    UdevDevicePtr device(udev_monitor_receive_device(monitor.get()));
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
    sender.send(std::move(event));  // a receiver that is gone drops the event
  }
}

}  // namespace

Result<HotplugWatcherThread> prepare_hotplug_watcher(EventSender sender) {
  auto wake = std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!*wake) return Error{std::string("cannot create the hotplug watcher's wake: ") + std::strerror(errno)};
  // std::function needs a copyable body; the sender moves out when the body starts and goes with it, so
  // the receiver sees the channel closed once the thread ends.
  auto shared_sender = std::make_shared<EventSender>(std::move(sender));
  HotplugWatcherThread thread;
  thread.body = [wake, shared_sender] {
    const EventSender sender_of_thread = std::move(*shared_sender);
    watch_hidraw_nodes(sender_of_thread, wake->get());
  };
  thread.request_stop = [wake] {
    // The counter stays readable until the thread ends, so a stop that comes before the wait still ends it.
    const std::uint64_t one = 1;
    const ssize_t written = ::write(wake->get(), &one, sizeof one);
    static_cast<void>(written);  // EAGAIN only near the counter's overflow, when it is readable already
  };
  return thread;
}

}  // namespace kestrav
