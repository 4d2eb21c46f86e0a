// The thin layer through which the DPI monitor reaches HID devices. The hidapi implementation
// (hidapi_layer.cpp) is what runs; tests put scripted devices behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace kestrav {

// One enumerated HID interface (one top-level collection).
struct HidInterfaceInfo {
  std::string path;  // the bytes the HID library reports; compared byte for byte
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
};

// An open interface; destroying it closes the device. Used by one thread at a time.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Fills `buffer` with the report descriptor; the byte count.
  virtual Result<std::size_t> read_report_descriptor(std::span<std::uint8_t> buffer) = 0;
  // Writes one output report, Report ID first; the byte count the library reports.
  virtual Result<std::size_t> write(std::span<const std::uint8_t> report) = 0;
  // Reads one input report, waiting at most `timeout_ms`; 0 bytes on timeout.
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
};

class HidLayer {
 public:
  virtual ~HidLayer() = default;
  virtual Status init() = 0;
  // Every HID interface of the system (vendor and product ID 0).
  virtual Result<std::vector<HidInterfaceInfo>> enumerate() = 0;
  virtual Result<std::unique_ptr<HidDevice>> open(const std::string& path) = 0;
};

// The hidapi implementation; one per process is enough (hidapi's state is process-wide).
std::unique_ptr<HidLayer> make_hidapi_layer();

}  // namespace kestrav
