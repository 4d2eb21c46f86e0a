// hidraw devices mocked with umockdev for the real hidapi and libudev. The test binary runs under
// umockdev-wrapper (LD_PRELOAD of libumockdev-preload), which redirects /sys and /dev into the testbed and
// the udev netlink socket to the testbed's uevents.
//
// NOTE: hidapi's hid_open_path asks the node for HIDIOCGRDESCSIZE; the ioctl is forwarded to a handler that
// runs on a GLib main context of its own thread, because the test thread is blocked in the ioctl meanwhile.
// Reads and writes go to the PTY behind the node: the test's end is master_fd().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/glib_loop_thread.hpp"

struct _UMockdevTestbed;

namespace kestrav::testing {

struct MockHidrawDevice {
  std::string name;  // "hidraw3": the node is /dev/hidraw3
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::vector<std::uint8_t> report_descriptor;
};

class MockHidraw {
 public:
  MockHidraw();
  ~MockHidraw();
  MockHidraw(const MockHidraw&) = delete;
  MockHidraw& operator=(const MockHidraw&) = delete;

  // Adds the HID device and its hidraw node (an "add" uevent goes out).
  void plug(const MockHidrawDevice& device);
  // Sends the node's "remove" uevent and takes the device out of the testbed.
  void unplug(const std::string& name);

  // The node's sysfs path, as udev hands it to a rule's program ($sys$devpath).
  std::string node_syspath(const std::string& name) const { return m_syspaths.at(name) + "/hidraw/" + name; }

  // The test's end of the node: what the program writes arrives here, what the test writes here the
  // program reads.
  int master_fd(const std::string& name) const;
  // One write of the program, waiting at most `timeout_ms`; empty on timeout.
  std::vector<std::uint8_t> read_written(const std::string& name, int timeout_ms) const;
  // Sends one input report to the program.
  void send_report(const std::string& name, const std::vector<std::uint8_t>& report) const;
  // The testbed, for devices of other kinds beside the hidraw ones.
  _UMockdevTestbed* testbed() const { return m_testbed; }

 private:
  void run_on_handler_thread(void (*function)(void*), void* data);

  _UMockdevTestbed* m_testbed = nullptr;
  std::unique_ptr<GlibLoopThread> m_handler;
  std::map<std::string, std::string> m_syspaths;  // name -> sysfs path of the HID device
};

}  // namespace kestrav::testing
