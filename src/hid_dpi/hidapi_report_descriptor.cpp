// For hidapi 0.14 and later, which reads the descriptor itself on every backend.
#include <hidapi.h>

#include "hid_report_descriptor.hpp"
#include "util/text.hpp"

namespace kestrav {

Result<std::size_t> read_hid_report_descriptor(hid_device_* device, const std::string& /*path*/,
                                               std::span<std::uint8_t> buffer) {
  const int got = hid_get_report_descriptor(device, buffer.data(), buffer.size());
  if (got < 0) return Error{wide_to_utf8(hid_error(device))};
  return static_cast<std::size_t>(got);
}

}  // namespace kestrav
