// kestrav-hid-id: run by udev for each hidraw node (IMPORT{program} in 70-kestrav-hidraw.rules) with the
// node's sysfs path, e.g. /sys/devices/.../hidraw/hidraw3 or /sys/class/hidraw/hidraw3. It reads the
// interface's report descriptor from sysfs and prints the udev property KESTRAV_DPI_TARGET=1 only when the
// interface is one the DPI monitor opens and carries nothing else worth protecting (see
// dpi_target_descriptor.hpp); otherwise it prints nothing, and the rule grants nothing.
//
// It runs as root from udev: it opens one file under /sys, read-only, and nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "hid_dpi/dpi_target_descriptor.hpp"
#include "util/posix_fd.hpp"

namespace {

// HID_MAX_DESCRIPTOR_SIZE in the kernel; sysfs shows at most this much.
constexpr std::size_t max_descriptor_bytes = 4096;

// A sysfs path and nothing else: under /sys, no "..", no line feed.
bool acceptable_path(std::string_view path) {
  return path.starts_with("/sys/") && path.find("/../") == std::string_view::npos && !path.ends_with("/..") &&
         path.find('\n') == std::string_view::npos && path.size() < 4096;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !acceptable_path(argv[1])) {
    std::fputs("usage: kestrav-hid-id /sys/...path of a hidraw device\n", stderr);
    return 2;
  }
  const std::string file = std::string(argv[1]) + "/device/report_descriptor";
  const kestrav::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    std::fprintf(stderr, "kestrav-hid-id: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
    return 1;
  }
  std::array<std::uint8_t, max_descriptor_bytes + 1> bytes{};
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "kestrav-hid-id: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
      return 1;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  // Longer than any descriptor the kernel keeps: not a descriptor to trust.
  if (size > max_descriptor_bytes) return 0;
  if (kestrav::is_dpi_target_descriptor(std::span<const std::uint8_t>(bytes.data(), size))) {
    std::fputs("KESTRAV_DPI_TARGET=1\n", stdout);
  }
  return 0;
}
