// Owners of libudev's reference-counted objects: each drops its reference when it goes. The including
// target links libudev.
#pragma once

#include <libudev.h>

#include <memory>

namespace kestrav {

struct UdevUnref {
  void operator()(udev* context) const noexcept { udev_unref(context); }
  void operator()(udev_monitor* monitor) const noexcept { udev_monitor_unref(monitor); }
  void operator()(udev_device* device) const noexcept { udev_device_unref(device); }
  void operator()(udev_enumerate* listing) const noexcept { udev_enumerate_unref(listing); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;

}  // namespace kestrav
