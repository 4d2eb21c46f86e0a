// Reading an open interface's report descriptor. hidapi has hid_get_report_descriptor only from 0.14 on,
// so the build picks an implementation: linux_hidraw_report_descriptor.cpp reads the descriptor that sysfs
// shows for the hidraw node (as hidapi's own enumeration does); hidapi_report_descriptor.cpp calls hidapi.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "util/result.hpp"

struct hid_device_;

namespace kestrav {

Result<std::size_t> read_hid_report_descriptor(hid_device_* device, const std::string& path,
                                               std::span<std::uint8_t> buffer);

}  // namespace kestrav
