// Scripted HID devices behind the monitor's HID layer: each read takes the next scripted outcome (a report,
// a failure) or times out, a device can vanish from enumeration, and its writes can block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid_dpi/hid_layer.hpp"

namespace kestrav::testing {

using Bytes = std::vector<std::uint8_t>;

// Holds writes while blocking, as a device (or driver) that never takes the report; the test releases it.
class WriteGate {
 public:
  void block() {
    std::lock_guard lock(m_mutex);
    m_blocking = true;
  }
  void release() {
    {
      std::lock_guard lock(m_mutex);
      m_blocking = false;
    }
    m_changed.notify_all();
  }
  // True once a write has reached the gate (within `timeout`).
  bool wait_entered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_entered; });
  }
  // Called by each write: returns at once unless blocking, else when released.
  void pass() {
    std::unique_lock lock(m_mutex);
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_blocking; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_blocking = false;
  bool m_entered = false;
};

struct ScriptedDevice {
  std::vector<HidInterfaceInfo> interfaces;  // one per top-level collection, all with the same path
  Bytes descriptor;
  std::atomic<bool> present{true};  // listed by enumeration (a test thread may plug it in)
  bool readable = true;             // false: every read fails ("device disconnected")
  std::string open_error;           // non-empty: opening fails with this text
  int descriptor_failures = 0;      // the next N descriptor reads fail
  std::string write_error;          // non-empty: writes fail with this text
  std::deque<Result<Bytes>> reads;  // consumed one per read; empty: the read times out
  std::vector<Bytes> writes;
  WriteGate write_gate;
  int open_handles = 0;
  int opens = 0;
  int descriptor_reads = 0;  // every call, failed or not
};

class ScriptedHid final : public HidLayer {
 public:
  std::shared_ptr<ScriptedDevice> add(const std::string& path, std::uint16_t usage_page, std::uint16_t usage,
                                      Bytes descriptor = {}, std::uint16_t vid = 0x1234,
                                      std::uint16_t pid = 0x5678) {
    auto device = std::make_shared<ScriptedDevice>();
    device->interfaces.push_back({path, vid, pid, usage_page, usage});
    device->descriptor = std::move(descriptor);
    m_devices.emplace_back(path, device);
    return device;
  }

  Status init() override {
    if (!init_error.empty()) return Error{init_error};
    return Status::success();
  }

  Result<std::vector<HidInterfaceInfo>> enumerate() override {
    ++enumerations;
    if (!enumerate_error.empty()) return Error{enumerate_error};
    std::vector<HidInterfaceInfo> list;
    for (const auto& [path, device] : m_devices) {
      if (!device->present) continue;
      list.insert(list.end(), device->interfaces.begin(), device->interfaces.end());
    }
    return list;
  }

  Result<std::unique_ptr<HidDevice>> open(const std::string& path) override;

  std::string init_error;
  std::string enumerate_error;
  int enumerations = 0;

 private:
  std::vector<std::pair<std::string, std::shared_ptr<ScriptedDevice>>> m_devices;
};

class ScriptedHandle final : public HidDevice {
 public:
  explicit ScriptedHandle(std::shared_ptr<ScriptedDevice> device) : m_device(std::move(device)) {
    ++m_device->open_handles;
    ++m_device->opens;
  }
  ~ScriptedHandle() override { --m_device->open_handles; }

  Result<std::size_t> read_report_descriptor(std::span<std::uint8_t> buffer) override {
    ++m_device->descriptor_reads;
    if (m_device->descriptor_failures > 0) {
      --m_device->descriptor_failures;
      return Error{"descriptor unreadable"};
    }
    const std::size_t count = std::min(buffer.size(), m_device->descriptor.size());
    std::copy_n(m_device->descriptor.begin(), count, buffer.begin());
    return count;
  }
  Result<std::size_t> write(std::span<const std::uint8_t> report) override {
    m_device->write_gate.pass();
    if (!m_device->write_error.empty()) return Error{m_device->write_error};
    m_device->writes.emplace_back(report.begin(), report.end());
    return report.size();
  }
  Result<std::size_t> read(std::span<std::uint8_t> buffer, int /*timeout_ms*/) override {
    if (!m_device->readable) return Error{"device disconnected"};
    if (m_device->reads.empty()) return std::size_t{0};
    Result<Bytes> next = std::move(m_device->reads.front());
    m_device->reads.pop_front();
    if (!next) return Error{next.error()};
    const std::size_t count = std::min(buffer.size(), next.value().size());
    std::copy_n(next.value().begin(), count, buffer.begin());
    return count;
  }

 private:
  std::shared_ptr<ScriptedDevice> m_device;
};

inline Result<std::unique_ptr<HidDevice>> ScriptedHid::open(const std::string& path) {
  for (const auto& [known, device] : m_devices) {
    if (known != path || !device->present) continue;
    if (!device->open_error.empty()) return Error{device->open_error};
    return std::unique_ptr<HidDevice>(std::make_unique<ScriptedHandle>(device));
  }
  return Error{"no such device"};
}

}  // namespace kestrav::testing
