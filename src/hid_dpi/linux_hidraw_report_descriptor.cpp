#include <string_view>

#include "hid_report_descriptor.hpp"
#include "util/posix_fd.hpp"

namespace kestrav {
namespace {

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
  return read_file_start(sysfs, buffer);
}

}  // namespace kestrav
