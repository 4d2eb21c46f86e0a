// kestrav-seat-acl: lets the user at the seat read mouse event nodes, and nothing more (linux_seat_acl.hpp
// says why read-only, and which ACL entries are its own). Runs as root:
//
//   kestrav-seat-acl /sys/...         udev's RUN for an input node (70-kestrav-mouse.rules, add and change):
//                                     a read entry for the active user of the node's seat, or none
//   kestrav-seat-acl --follow-seats   kestrav-seat-acl.service: every mouse node now, then again each time
//                                     a seat changes (sd_login_monitor), so the grant follows the active
//                                     session as logind's uaccess does
//   kestrav-seat-acl --revoke-all     the package's prerm: takes every grant back, the read entries on mouse
//                                     nodes and the seat user's entries on the hidraw nodes that
//                                     70-kestrav-hidraw.rules tagged (logind stops tending a node once the
//                                     tag is gone, and leaves the entry it made)
//
// The active user comes from sd-login (sd_seat_get_active), as systemd's uaccess builtin finds it; when
// there is none, or logind cannot say, the node is left with no grant. It changes ACLs on paths udev names
// under /dev and opens no device.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <systemd/sd-login.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux_seat_acl.hpp"
#include "util/linux_udev.hpp"
#include "util/posix_fd.hpp"

namespace {

using namespace kestrav;
using namespace kestrav::seat_acl;

constexpr const char* acl_xattr = "system.posix_acl_access";
// Held while a node's grant is decided and written, so a udev event and a seat change cannot interleave
// reading the active user and writing the ACL.
constexpr const char* lock_path = "/run/kestrav-seat-acl.lock";
constexpr std::size_t max_acl_bytes = 4 + 8 * 64;

struct MonitorUnref {
  void operator()(sd_login_monitor* monitor) const noexcept { sd_login_monitor_unref(monitor); }
};
using LoginMonitorPtr = std::unique_ptr<sd_login_monitor, MonitorUnref>;

std::string_view property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value != nullptr ? value : "";
}

std::optional<std::uint32_t> active_user(std::string_view seat) {
  uid_t uid = 0;
  if (sd_seat_get_active(std::string(seat).c_str(), nullptr, &uid) < 0) return std::nullopt;
  return static_cast<std::uint32_t>(uid);
}

// The node's access ACL, from its attribute or, without one, its mode. Nothing unless it is a character
// device (udev names it; a path swapped for anything else is left alone).
std::optional<Acl> read_acl(const std::string& node) {
  struct stat st {};
  if (::lstat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  std::array<std::uint8_t, max_acl_bytes> bytes{};
  const ssize_t got = ::lgetxattr(node.c_str(), acl_xattr, bytes.data(), bytes.size());
  if (got < 0) {
    if (errno == ENODATA) return acl_from_mode(st.st_mode);
    return std::nullopt;
  }
  return decode_acl(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(got)));
}

// Writes `next` when it differs from what the node has; true when the node ends as `next` says.
bool write_acl(const std::string& node, const Acl& current, const Acl& next) {
  if (next == current) return true;
  const std::vector<std::uint8_t> bytes = encode_acl(next);
  if (::lsetxattr(node.c_str(), acl_xattr, bytes.data(), bytes.size(), 0) != 0) {
    std::fprintf(stderr, "kestrav-seat-acl: cannot set the ACL of %s: %s\n", node.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

enum class Action { follow_seat, revoke_read, revoke_all_users };

bool apply(udev_device* device, Action action) {
  const char* devnode = udev_device_get_devnode(device);
  if (devnode == nullptr) return true;
  const std::string node = devnode;
  const std::optional<Acl> current = read_acl(node);
  if (!current) return false;
  switch (action) {
    case Action::follow_seat: {
      const char* sysname = udev_device_get_sysname(device);
      const InputNode input{sysname != nullptr ? sysname : "", property(device, "ID_INPUT_MOUSE"),
                            property(device, "ID_INPUT_KEYBOARD"), property(device, "ID_INPUT_KEY")};
      const std::optional<std::uint32_t> reader =
          may_read(input) ? active_user(seat_of(property(device, "ID_SEAT"))) : std::nullopt;
      return write_acl(node, *current, with_read_grant(*current, reader));
    }
    case Action::revoke_read:
      return write_acl(node, *current, with_read_grant(*current, std::nullopt));
    case Action::revoke_all_users:
      return write_acl(node, *current, without_named_users(*current));
  }
  return false;
}

UniqueFd take_lock() {
  UniqueFd lock(::open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock && ::flock(lock.get(), LOCK_EX) != 0) lock.reset();
  return lock;  // without it the grant is still decided; only the interleaving is not excluded
}

// Applies `action` to every node of `subsystem` named `sysname` (a glob) whose `property_name` is "1".
bool for_each_node(udev* context, const char* subsystem, const char* sysname, const char* property_name,
                   Action action) {
  UdevEnumeratePtr listing(udev_enumerate_new(context));
  if (!listing || udev_enumerate_add_match_subsystem(listing.get(), subsystem) < 0 ||
      udev_enumerate_add_match_sysname(listing.get(), sysname) < 0 ||
      udev_enumerate_add_match_property(listing.get(), property_name, "1") < 0 ||
      udev_enumerate_scan_devices(listing.get()) < 0) {
    std::fprintf(stderr, "kestrav-seat-acl: cannot list %s devices\n", subsystem);
    return false;
  }
  bool all = true;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) all = apply(device.get(), action) && all;
  }
  return all;
}

bool refresh_mice(udev* context) {
  const UniqueFd lock = take_lock();
  return for_each_node(context, "input", "event*", "ID_INPUT_MOUSE", Action::follow_seat);
}

int follow_seats(udev* context) {
  sd_login_monitor* raw = nullptr;
  if (const int r = sd_login_monitor_new("seat", &raw); r < 0) {
    std::fprintf(stderr, "kestrav-seat-acl: cannot watch the seats: %s\n", std::strerror(-r));
    return 1;
  }
  const LoginMonitorPtr monitor(raw);
  refresh_mice(context);
  for (;;) {
    pollfd watched{sd_login_monitor_get_fd(monitor.get()),
                   static_cast<short>(sd_login_monitor_get_events(monitor.get())), 0};
    if (::poll(&watched, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "kestrav-seat-acl: cannot wait for the seats: %s\n", std::strerror(errno));
      return 1;
    }
    sd_login_monitor_flush(monitor.get());
    refresh_mice(context);
  }
}

// A sysfs path and nothing else: under /sys, no "..", no line feed.
bool acceptable_path(std::string_view path) {
  return path.starts_with("/sys/") && path.find("/../") == std::string_view::npos && !path.ends_with("/..") &&
         path.find('\n') == std::string_view::npos && path.size() < 4096;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode != "--follow-seats" && mode != "--revoke-all" && !acceptable_path(mode)) {
    std::fputs("usage: kestrav-seat-acl /sys/...path of an input node | --follow-seats | --revoke-all\n", stderr);
    return 2;
  }
  const UdevPtr context(udev_new());
  if (!context) {
    std::fputs("kestrav-seat-acl: cannot reach udev\n", stderr);
    return 1;
  }
  if (mode == "--follow-seats") return follow_seats(context.get());
  if (mode == "--revoke-all") {
    const UniqueFd lock = take_lock();
    const bool mice = for_each_node(context.get(), "input", "event*", "ID_INPUT_MOUSE", Action::revoke_read);
    const bool hidraw =
        for_each_node(context.get(), "hidraw", "hidraw*", "KESTRAV_DPI_TARGET", Action::revoke_all_users);
    return mice && hidraw ? 0 : 1;
  }
  const UdevDevicePtr device(udev_device_new_from_syspath(context.get(), std::string(mode).c_str()));
  if (!device) {
    std::fprintf(stderr, "kestrav-seat-acl: no device at %s\n", std::string(mode).c_str());
    return 1;
  }
  const char* subsystem = udev_device_get_subsystem(device.get());
  const char* sysname = udev_device_get_sysname(device.get());
  if (subsystem == nullptr || sysname == nullptr || std::string_view(subsystem) != "input" ||
      !std::string_view(sysname).starts_with("event")) {
    return 0;  // the rule names event nodes only; anything else is not this helper's to touch
  }
  const UniqueFd lock = take_lock();
  return apply(device.get(), Action::follow_seat) ? 0 : 1;
}
