// HidLayer over hidapi. hidapi's headers are portable; the build links its platform backend (hidraw on
// Linux, the Windows backend there).
#include <hidapi.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "hid_layer.hpp"
#include "hid_report_descriptor.hpp"
#include "util/text.hpp"

namespace kestrav {
namespace {

struct HidClose {
  void operator()(hid_device* device) const { hid_close(device); }
};
struct HidFreeEnumeration {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

std::string last_error(hid_device* device) {
  std::string text = wide_to_utf8(hid_error(device));
  return text.empty() ? std::string("unknown hidapi error") : text;
}

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(std::unique_ptr<hid_device, HidClose> device, std::string path)
      : m_device(std::move(device)), m_path(std::move(path)) {}

  Result<std::size_t> read_report_descriptor(std::span<std::uint8_t> buffer) override {
    return read_hid_report_descriptor(m_device.get(), m_path, buffer);
  }

  Result<std::size_t> write(std::span<const std::uint8_t> report) override {
    const int written = hid_write(m_device.get(), report.data(), report.size());
    if (written < 0) return Error{last_error(m_device.get())};
    return static_cast<std::size_t>(written);
  }

  Result<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
    const int got = hid_read_timeout(m_device.get(), buffer.data(), buffer.size(), timeout_ms);
    if (got < 0) return Error{last_error(m_device.get())};
    return static_cast<std::size_t>(got);
  }

 private:
  std::unique_ptr<hid_device, HidClose> m_device;
  std::string m_path;
};

class HidapiLayer final : public HidLayer {
 public:
  Status init() override {
    if (hid_init() != 0) return Error{last_error(nullptr)};
    return Status::success();
  }

  Result<std::vector<HidInterfaceInfo>> enumerate() override {
    // NOTE: hidapi 0.13 returns null both for "no device" and for a failure, with an error text either
    // way; an empty system is the common case (the last mouse unplugged), so null counts as an empty list.
    std::unique_ptr<hid_device_info, HidFreeEnumeration> list(hid_enumerate(0, 0));
    std::vector<HidInterfaceInfo> interfaces;
    for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
      HidInterfaceInfo entry;
      entry.path = info->path != nullptr ? info->path : "";
      entry.vendor_id = info->vendor_id;
      entry.product_id = info->product_id;
      entry.usage_page = info->usage_page;
      entry.usage = info->usage;
      interfaces.push_back(std::move(entry));
    }
    return interfaces;
  }

  Result<std::unique_ptr<HidDevice>> open(const std::string& path) override {
    errno = 0;
    std::unique_ptr<hid_device, HidClose> device(hid_open_path(path.c_str()));
    if (!device) {
      const int open_errno = errno;
      std::string text = wide_to_utf8(hid_error(nullptr));
      // NOTE: hidapi 0.13's hidraw backend files the reason of a failed HIDIOCGRDESCSIZE on the device it
      // has just freed, so the global text reads "Success"; the errno of the failed call is still there.
      if ((text.empty() || text == "Success") && open_errno != 0) text = std::strerror(open_errno);
      return Error{text.empty() ? std::string("unknown hidapi error") : text};
    }
    return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(std::move(device), path));
  }
};

}  // namespace

std::unique_ptr<HidLayer> make_hidapi_layer() {
  return std::make_unique<HidapiLayer>();
}

}  // namespace kestrav
