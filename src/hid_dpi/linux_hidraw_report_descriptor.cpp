#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "hid_report_descriptor.hpp"

namespace kestrav {
namespace {

struct FdClose {
  void operator()(const int* fd) const {
    ::close(*fd);
    delete fd;
  }
};

// "hidrawN" from "/dev/hidrawN"; nothing for any other path, so that the path can steer the sysfs read
// to nothing but a hidraw node's descriptor.
std::string hidraw_name(std::string_view path) {
  constexpr std::string_view prefix = "/dev/";
  constexpr std::string_view name_prefix = "hidraw";
  if (path.substr(0, prefix.size()) != prefix) return {};
  const std::string_view name = path.substr(prefix.size());
  if (name.size() <= name_prefix.size() || name.substr(0, name_prefix.size()) != name_prefix) return {};
  for (char c : name.substr(name_prefix.size())) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(name);
}

}  // namespace

Result<std::size_t> read_hid_report_descriptor(hid_device_* /*device*/, const std::string& path,
                                               std::span<std::uint8_t> buffer) {
  const std::string name = hidraw_name(path);
  if (name.empty()) return Error{"not a hidraw node: " + path};
  const std::string sysfs = "/sys/class/hidraw/" + name + "/device/report_descriptor";
  const int fd = ::open(sysfs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"cannot open " + sysfs + ": " + std::strerror(errno)};
  std::unique_ptr<const int, FdClose> owner(new int(fd));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{"cannot read " + sysfs + ": " + std::strerror(errno)};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace kestrav
