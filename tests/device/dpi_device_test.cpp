// The monitor and the hotplug watcher against the real hidapi (hidraw backend) and libudev, with hidraw
// devices mocked by umockdev. Run under umockdev-wrapper (ctest does).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "hid_dpi/dpi_monitor.hpp"
#include "hotplug/hotplug.hpp"
#include "mock_hidraw.hpp"

namespace kestrav {
namespace {

using testing::MockHidraw;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Vendor collection 0xFF01/0x0010 with a 64-byte output report 0xF0 (a Veyrin receiver).
const Bytes veyrin_descriptor{0x06, 0x01, 0xFF, 0x09, 0x10, 0xA1, 0x01, 0x85, 0xF0, 0x75, 0x08,
                              0x95, 0x40, 0x91, 0x02, 0x85, 0xF1, 0x95, 0x40, 0x81, 0x02, 0xC0};
// Vendor collection 0xFF00/0x0002 with input report 0x06 (a Nordic receiver).
const Bytes nordic_descriptor{0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85,
                              0x06, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xC0};
// An ordinary mouse collection, not a DPI target.
const Bytes mouse_descriptor{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0};

bool in_umockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string(preload).find("umockdev") != std::string::npos;
}

// The watcher binds its (redirected) netlink socket as $UMOCKDEV_DIR/event<fd>; uevents sent before that
// are lost, so wait for it.
bool wait_for_watcher_socket() {
  const char* root = std::getenv("UMOCKDEV_DIR");
  if (root == nullptr) return false;
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (DIR* dir = opendir(root)) {
      bool found = false;
      while (dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).rfind("event", 0) == 0) found = true;
      }
      closedir(dir);
      if (found) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

void PrintTo(const DeviceEvent& e, std::ostream* out) {
  auto id = [](const std::optional<std::uint16_t>& v) {
    return v ? std::to_string(*v) : std::string("none");
  };
  *out << device_event_kind_text(e.kind) << " " << e.path << " vid=" << id(e.vendor_id)
       << " pid=" << id(e.product_id) << " usage_page=" << id(e.usage_page) << " usage=" << id(e.usage);
}

namespace {

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_umockdev()) GTEST_SKIP() << "needs umockdev-wrapper";
    bed = std::make_unique<MockHidraw>();
  }

  // Starts the real watcher and a monitor over the real hidapi, driven pass by pass on this thread.
  void start_monitor() {
    Result<HotplugWatcher> watcher = start_hotplug_watcher();
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    ASSERT_TRUE(wait_for_watcher_socket());
    hid = make_hidapi_layer();
    monitor = std::make_unique<DpiMonitor>(state, *hid, std::move(watcher.value().events),
                                           [this](std::string_view line) { lines.emplace_back(line); });
    monitor->own_watcher(std::move(watcher.value().worker));
    ASSERT_TRUE(monitor->start());
  }

  // Runs passes until `done` holds (at most 5 s).
  bool pass_until(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
      if (!monitor->run_pass()) return false;
      if (done()) return true;
    }
    return false;
  }

  std::unique_ptr<MockHidraw> bed;
  std::unique_ptr<HidLayer> hid;
  DpiState state;
  Lines lines;
  std::unique_ptr<DpiMonitor> monitor;
};

TEST_F(DeviceTest, VeyrinMouseIsOpenedAskedForItsTableAndFollowedUntilRemoved) {
  bed->plug({"hidraw3", 0x1234, 0x5678, veyrin_descriptor});
  bed->plug({"hidraw2", 0x1234, 0x5679, mouse_descriptor});
  start_monitor();

  ASSERT_TRUE(monitor->run_pass());
  EXPECT_EQ(read_dpi_state(state), (DpiReading{std::nullopt, true}));
  EXPECT_TRUE(contains(lines,
                       "[HID DPI][Tamsel/Veyrin] opening target vid=0x1234 pid=0x5678 usage_page=0xff01 "
                       "usage=0x0010 path=/dev/hidraw3\n"));
  EXPECT_TRUE(contains(lines,
                       "[HID DPI][Tamsel/Veyrin] found 1 output reports in descriptor: [0xf0(65B)]; "
                       "path=/dev/hidraw3\n"));
  EXPECT_TRUE(
      contains(lines, "[HID DPI][Veyrin] requested current DPI table (65 bytes written, report_id=0xf0)\n"));
  EXPECT_EQ(monitor->open_paths(), Lines{"/dev/hidraw3"});

  // The table request arrived at the device.
  Bytes request(65, 0);
  request[0] = 0xF0, request[1] = 0x0E, request[2] = 0x01, request[3] = 0x00, request[4] = 0x2E;
  EXPECT_EQ(bed->read_written("hidraw3", 1000), request);

  // The device answers with its table: level 2 of 400..2400.
  const Bytes table_report{0xF1, 0x0E, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 2, 0x90,
                           0x01, 0x20, 0x03, 0xB0, 0x04, 0x40, 0x06, 0xD0, 0x07, 0x60, 0x09, 0, 0, 0};
  bed->send_report("hidraw3", table_report);
  ASSERT_TRUE(pass_until([&] { return read_dpi_state(state).dpi.has_value(); }));
  EXPECT_EQ(read_dpi_state(state), (DpiReading{800, true}));
  EXPECT_TRUE(contains(lines,
                       "[HID DPI][Veyrin] IN  28 bytes: f1 0e 00 00 00 00 00 00 00 00 00 00 02 90 01 20 03 "
                       "b0 04 40 06 d0 07 60 09 00 00 00 | DPI table=[400, 800, 1200, 1600, 2000, 2400], "
                       "current index=1, DPI=800\n"));

  // A level report then reads the device's own table.
  bed->send_report("hidraw3", Bytes{0xF1, 0xFA, 0, 0, 0, 0, 0, 0, 0, 6, 1});
  ASSERT_TRUE(pass_until([&] { return read_dpi_state(state).dpi == std::optional<std::uint16_t>(2400); }));

  // The removal carries the IDs and usages the watcher read when it started (the device was there first).
  const std::string removed_line =
      "[HID DPI] hotplug removed: vid=Some(4660) pid=Some(22136) usage_page=Some(65281) usage=Some(16) "
      "path=/dev/hidraw3\n";
  bed->unplug("hidraw3");
  ASSERT_TRUE(pass_until([&] { return !read_dpi_state(state).connected && contains(lines, removed_line); }));
  EXPECT_EQ(read_dpi_state(state), (DpiReading{std::nullopt, false}));
  EXPECT_TRUE(monitor->open_paths().empty());
  const bool closed_by_rescan =
      contains(lines, "[HID DPI][Veyrin] target port disappeared; closing path=/dev/hidraw3\n");
  const bool closed_by_read = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("[HID DPI][Veyrin] read failed; closing path=/dev/hidraw3: ", 0) == 0;
  });
  EXPECT_TRUE(closed_by_rescan || closed_by_read);
}

TEST_F(DeviceTest, NordicMousePluggedWhileWaitingIsOpenedAndReportsItsDpi) {
  start_monitor();
  ASSERT_TRUE(monitor->run_pass());
  EXPECT_EQ(read_dpi_state(state), (DpiReading{std::nullopt, false}));

  bed->plug({"hidraw4", 0x046D, 0xC52B, nordic_descriptor});
  ASSERT_TRUE(pass_until([&] { return read_dpi_state(state).connected; }));
  EXPECT_TRUE(contains(lines,
                       "[HID DPI] hotplug arrived: vid=Some(1133) pid=Some(50475) usage_page=Some(65280) "
                       "usage=Some(2) path=/dev/hidraw4\n"));
  EXPECT_TRUE(contains(lines,
                       "[HID DPI][Nordic] target opened successfully; listening for IN reports on "
                       "path=/dev/hidraw4\n"));
  EXPECT_TRUE(bed->read_written("hidraw4", 100).empty());  // Nordic gets no request

  bed->send_report("hidraw4", Bytes{0x06, 0x00, 0x00, 0x40, 0x06, 0x00, 0x00, 0x00});
  ASSERT_TRUE(pass_until([&] { return read_dpi_state(state).dpi.has_value(); }));
  EXPECT_EQ(read_dpi_state(state), (DpiReading{1600, true}));
  EXPECT_TRUE(contains(lines, "[HID DPI][Nordic] IN   8 bytes: 06 00 00 40 06 00 00 00 | DPI=1600\n"));
}

TEST_F(DeviceTest, WatcherSendsArrivalAndRemovalWithIdsAndUsages) {
  Result<HotplugWatcher> started = start_hotplug_watcher();
  ASSERT_TRUE(started.ok()) << started.error();
  EventReceiver events = std::move(started.value().events);
  ASSERT_TRUE(wait_for_watcher_socket());

  bed->plug({"hidraw5", 0x1234, 0x5678, veyrin_descriptor});
  bed->plug({"hidraw6", 0x046D, 0xC077, mouse_descriptor});
  const DeviceEvent veyrin_arrived{DeviceEventKind::Arrived, "/dev/hidraw5", 0x1234, 0x5678, 0xFF01, 0x0010};
  const DeviceEvent mouse_arrived{DeviceEventKind::Arrived, "/dev/hidraw6", 0x046D, 0xC077, 0x0001, 0x0002};
  auto next = [&] {
    TakeResult taken = events.take_for(5s);
    return std::holds_alternative<DeviceEvent>(taken) ? std::get<DeviceEvent>(taken) : DeviceEvent{};
  };
  EXPECT_EQ(next(), veyrin_arrived);
  EXPECT_EQ(next(), mouse_arrived);

  bed->unplug("hidraw5");
  DeviceEvent removed = veyrin_arrived;
  removed.kind = DeviceEventKind::Removed;
  EXPECT_EQ(next(), removed);
  EXPECT_EQ(events.try_take(), std::nullopt);

  // stop() wakes the thread out of its wait on the udev socket and joins it; the channel then reads closed.
  EXPECT_TRUE(started.value().worker->stop(2s));
  EXPECT_TRUE(std::holds_alternative<TakeClosed>(events.take_for(0ms)));
}

// Records the moment its watcher's stop returned, in the monitor's own log.
class RecordedWorker final : public Worker {
 public:
  RecordedWorker(std::unique_ptr<Worker> inner, std::function<void(bool)> record)
      : m_inner(std::move(inner)), m_record(std::move(record)) {}
  bool stop(std::chrono::milliseconds timeout) noexcept override {
    const bool ended = m_inner->stop(timeout);
    m_record(ended);
    return ended;
  }

 private:
  std::unique_ptr<Worker> m_inner;
  std::function<void(bool)> m_record;
};

TEST_F(DeviceTest, StoppingAnIdleMonitorThreadWakesItAndJoinsTheWatcherFirst) {
  Result<HotplugWatcher> watcher = start_hotplug_watcher();
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  ASSERT_TRUE(wait_for_watcher_socket());
  std::mutex lines_mutex;
  auto append = [&](std::string_view line) {
    const std::lock_guard lock(lines_mutex);
    lines.emplace_back(line);
  };
  hid = make_hidapi_layer();
  // An idle wait far longer than the stop's bound: only the wake can end it in time.
  MonitorTimings timings;
  timings.idle_wait = std::chrono::hours(1);
  monitor = std::make_unique<DpiMonitor>(state, *hid, std::move(watcher.value().events), append, timings);
  monitor->own_watcher(std::make_unique<RecordedWorker>(std::move(watcher.value().worker), [&](bool ended) {
    append(ended ? "<watcher joined>" : "<watcher still running>");
  }));
  ASSERT_TRUE(monitor->start());
  Result<std::unique_ptr<Worker>> thread = start_worker(
      "hid-dpi-monitor",
      [&] {
        while (monitor->run_pass()) {
        }
      },
      [&] { state.request_stop(); });
  ASSERT_TRUE(thread.ok()) << thread.error();
  std::this_thread::sleep_for(100ms);  // let the thread reach its idle wait

  EXPECT_TRUE(thread.value()->stop(2s));
  const std::lock_guard lock(lines_mutex);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "<watcher joined>");
  EXPECT_EQ(lines.back(), "[HID DPI] monitor stopped\n");
}

TEST_F(DeviceTest, MonitorThreadPublishesTheDpiAndStopsOnRequest) {
  bed->plug({"hidraw7", 0x1234, 0x5678, nordic_descriptor});
  auto shared = std::make_shared<DpiState>();
  Result<std::unique_ptr<Worker>> monitor_thread = start_dpi_monitor(shared);
  ASSERT_TRUE(monitor_thread.ok()) << monitor_thread.error();
  auto wait_for = [&](const std::function<bool(const DpiReading&)>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
      if (done(read_dpi_state(*shared))) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  ASSERT_TRUE(wait_for([](const DpiReading& r) { return r.connected; }));
  bed->send_report("hidraw7", Bytes{0x06, 0x00, 0x00, 0x20, 0x03});
  ASSERT_TRUE(wait_for([](const DpiReading& r) { return r.dpi == std::optional<std::uint16_t>(800); }));

  // stop() sets the flag and joins: the ports are closed by the time it returns.
  EXPECT_TRUE(monitor_thread.value()->stop(2s));
  EXPECT_TRUE(shared->stop_requested.load());
  EXPECT_EQ(read_dpi_state(*shared), (DpiReading{std::nullopt, false}));
}

}  // namespace
}  // namespace kestrav
