// The monitor loop against scripted devices: the exact log lines and DpiState after every pass.
#include "hid_dpi/dpi_monitor.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "scripted_hid.hpp"

namespace kestrav {
namespace {

using testing::Bytes;
using testing::ScriptedHid;
using Lines = std::vector<std::string>;

// The first line the monitor writes when it starts; start() expects exactly this line and nothing
// else, and the waiting test expects it at the head of its list.
const std::string started = "[HID DPI] monitor started; Nordic=0xff00/0x0002, Tamsel/Veyrin=0xff01/0x0010\n";

// Output report 0xF0 of 64 data bytes (a Veyrin receiver).
const Bytes veyrin_descriptor{0x06, 0x01, 0xFF, 0x09, 0x10, 0xA1, 0x01, 0x85,
                              0xF0, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};
// Output report 0x00 of 64 data bytes (a Tamsel receiver).
const Bytes tamsel_descriptor{0x06, 0x01, 0xFF, 0x09, 0x10, 0xA1, 0x01,
                              0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0};
// Nordic input reports that the tests expect to be logged and stored as DPI=800 and DPI=1600
// respectively.
const Bytes nordic_800{0x06, 0x00, 0x00, 0x20, 0x03};
const Bytes nordic_1600{0x06, 0x00, 0x00, 0x40, 0x06};

// Readings are built as {dpi, connected}: a missing port has no DPI and connected false.
const DpiReading disconnected{std::nullopt, false};
// The state right after a port opens and before any report from it has been decoded.
const DpiReading connected_no_dpi{std::nullopt, true};
DpiReading connected_at(std::uint16_t dpi) {
  return {dpi, true};
}

// Wires one DpiMonitor to the fixture's state, scripted HID backend, the receiving end of an event
// channel and a sink that collects every line into m_lines; the tests drive it pass by pass.
class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    auto [sender, receiver] = make_event_channel();
    m_sender = std::move(sender);
    // A zero read timeout and a 1 ms idle wait make each run_pass return at once instead of
    // blocking on a read or a hotplug wait.
    MonitorTimings fast;
    fast.read_timeout_ms = 0;
    fast.idle_wait = std::chrono::milliseconds(1);
    // Zero so a pass after the watcher is gone does not pause.
    fast.closed_channel_sleep = std::chrono::milliseconds(0);
    monitor = std::make_unique<DpiMonitor>(
        state, hid, std::move(receiver), [this](std::string_view line) { m_lines.emplace_back(line); }, fast);
  }

  // Starts the monitor and checks the start line.
  void start() {
    // Being an ASSERT inside a helper, a failure here returns from start() only, not from the
    // calling test.
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(take_lines(), Lines{started});
  }

  // One pass; the lines it wrote.
  Lines pass() {
    // run_pass returns true while the monitor keeps going; it returns false once it has seen a
    // stop request.
    EXPECT_TRUE(monitor->run_pass());
    return take_lines();
  }

  // Moves the collected lines out and leaves m_lines empty, so each pass() returns only what was
  // written since the previous take.
  Lines take_lines() { return std::exchange(m_lines, {}); }
  // Puts a marker among the monitor's lines, to show where something happened between them.
  void note(std::string marker) { m_lines.push_back(std::move(marker)); }

  void send(DeviceEventKind kind, const std::string& path) {
    // Every event carries the same vid, pid, usage page and usage whatever path it names; the
    // tests show any event brings a rescan, whichever device it names.
    ASSERT_TRUE(m_sender.send(DeviceEvent{kind, path, 0x1234, 0x5678, 0xFF00, 0x0002}));
  }

  // Prints the fixed ids from send() in decimal inside Some(...): 0x1234 gives 4660, 0x5678 gives
  // 22136, 0xFF00 gives 65280 and 0x0002 gives 2.
  static std::string hotplug_line(const char* kind, const std::string& path) {
    return std::string("[HID DPI] hotplug ") + kind +
           ": vid=Some(4660) pid=Some(22136) usage_page=Some(65280) usage=Some(2) path=" + path + "\n";
  }

  DpiState state;
  ScriptedHid hid;
  // Held by pointer so tests can destroy the monitor mid-test and check what its destruction does.
  std::unique_ptr<DpiMonitor> monitor;
  // Kept open for the test's life; assigning a default EventSender over it closes the channel.
  EventSender m_sender;

 private:
  Lines m_lines;
};

std::string nordic_opening(const std::string& path) {
  return "[HID DPI][Nordic] opening target vid=0x1234 pid=0x5678 usage_page=0xff00 usage=0x0002 path=" +
         path + "\n";
}
// The label is the detected protocol; for Tamsel/Veyrin ports it is known only after the
// descriptor has been read.
std::string opened(const char* label, const std::string& path) {
  return std::string("[HID DPI][") + label +
         "] target opened successfully; listening for IN reports on path=" + path + "\n";
}
// The combined label is used because the protocol is not yet known when the port is opened.
std::string tv_opening(const std::string& path) {
  return "[HID DPI][Tamsel/Veyrin] opening target vid=0x1234 pid=0x5678 usage_page=0xff01 usage=0x0010 "
         "path=" +
         path + "\n";
}

TEST_F(MonitorTest, MousePresentAtStartIsOpenedOnTheFirstPass) {
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  start();
  EXPECT_EQ(read_dpi_state(state), disconnected);

  // The first pass enumerates without needing a hotplug event and opens the one matching port.
  EXPECT_EQ(pass(), (Lines{nordic_opening("/dev/hidraw3"), opened("Nordic", "/dev/hidraw3")}));
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
  EXPECT_EQ(mouse->open_handles, 1);
  EXPECT_TRUE(mouse->writes.empty());  // Nordic gets no table request

  mouse->reads.push_back(nordic_800);
  // The byte count is right-aligned in three columns: 5 gives "IN   5", and 11 elsewhere gives "IN
  // 11".
  EXPECT_EQ(pass(), Lines{"[HID DPI][Nordic] IN   5 bytes: 06 00 00 20 03 | DPI=800\n"});
  EXPECT_EQ(read_dpi_state(state), connected_at(800));

  // Reports that match no layout leave no trace.
  mouse->reads.push_back(Bytes{0x07, 0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(pass(), Lines{});
  // The unmatched report leaves the last decoded DPI in place.
  EXPECT_EQ(read_dpi_state(state), connected_at(800));
  EXPECT_EQ(hid.enumerations, 1);  // no rescan without a hotplug event
}

TEST_F(MonitorTest, NothingPluggedWaitsWithoutEnumeratingAgain) {
  // Usage page 0x0001 matches neither target, so the monitor never opens it.
  hid.add("/dev/hidraw0", 0x0001, 0x0002);  // an ordinary mouse interface, not a target
  start();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pass(), Lines{});
    EXPECT_EQ(read_dpi_state(state), disconnected);
  }
  // Only the first pass enumerated; the later idle passes waited for an event instead.
  EXPECT_EQ(hid.enumerations, 1);
}

// Built without the fixture because it needs a long idle wait and a second thread.
TEST(MonitorWaiting, PlugWhileWaitingTriggersARescanOnTheNextPass) {
  ScriptedHid hid;
  DpiState state;
  auto mouse = hid.add("/dev/hidraw5", 0xFF01, 0x0010, veyrin_descriptor);
  // Hidden so the first enumeration finds no target.
  mouse->present = false;
  auto [sender, receiver] = make_event_channel();
  Lines lines;
  MonitorTimings timings;
  timings.read_timeout_ms = 0;
  timings.idle_wait = std::chrono::seconds(5);  // the event ends the wait long before this
  DpiMonitor monitor(
      state, hid, std::move(receiver), [&](std::string_view l) { lines.emplace_back(l); }, timings);
  ASSERT_TRUE(monitor.start());

  // The thread marks the device present before sending, so the rescan the event triggers can find
  // it.
  std::thread plug([&sender = sender, mouse] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mouse->present = true;
    sender.send(DeviceEvent{DeviceEventKind::Arrived, "/dev/hidraw5", 0x1234, 0x5678, 0xFF01, 0x0010});
  });
  // First pass: the rescan finds no target, then the pass waits and takes the event.
  const auto before = std::chrono::steady_clock::now();
  // This pass enumerates once, finds nothing, waits and takes the event; the event's hotplug line
  // is logged here, but the rescan is left for the next pass.
  ASSERT_TRUE(monitor.run_pass());
  plug.join();
  // A bound well under the 5 s idle wait shows that the event, not the timeout, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
  EXPECT_EQ(hid.enumerations, 1);
  EXPECT_EQ(read_dpi_state(state), disconnected);
  // The event set rescan for the next pass.
  ASSERT_TRUE(monitor.run_pass());
  EXPECT_EQ(hid.enumerations, 2);
  // The descriptor comment gives 64 data bytes while the log reports 65B: the report ID byte is
  // counted in, as in the 65-byte write checked below.
  EXPECT_EQ(lines,
            (Lines{started,
                   "[HID DPI] hotplug arrived: vid=Some(4660) pid=Some(22136) usage_page=Some(65281) "
                   "usage=Some(16) path=/dev/hidraw5\n",
                   tv_opening("/dev/hidraw5"),
                   "[HID DPI][Tamsel/Veyrin] found 1 output reports in descriptor: [0xf0(65B)]; "
                   "path=/dev/hidraw5\n",
                   "[HID DPI][Veyrin] protocol detected from Report ID=0xf0, output length=65 bytes\n",
                   opened("Veyrin", "/dev/hidraw5"),
                   "[HID DPI][Veyrin] requested current DPI table (65 bytes written, report_id=0xf0)\n"}));
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
  // The table request is 65 bytes: the report ID 0xF0 first, the four bytes set here, and zeros
  // after them.
  Bytes request(65, 0);
  request[0] = 0xF0, request[1] = 0x0E, request[2] = 0x01, request[3] = 0x00, request[4] = 0x2E;
  EXPECT_EQ(mouse->writes, std::vector<Bytes>{request});
}

TEST_F(MonitorTest, PlugEventAlreadyWaitingIsTakenAtTheStartOfAPass) {
  start();
  EXPECT_EQ(pass(), Lines{});
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  send(DeviceEventKind::Arrived, "/dev/hidraw3");
  EXPECT_EQ(pass(), (Lines{hotplug_line("arrived", "/dev/hidraw3"), nordic_opening("/dev/hidraw3"),
                           opened("Nordic", "/dev/hidraw3")}));
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
}

TEST_F(MonitorTest, UnplugNoticedByAFailedRead) {
  auto mouse = hid.add("/dev/hidraw5", 0xFF01, 0x0010, tamsel_descriptor);
  start();
  const Lines opening = pass();
  // Five lines: opening, descriptor list, protocol, opened and table request, so indices 2 and 4
  // are the protocol and the request.
  ASSERT_EQ(opening.size(), 5u);
  EXPECT_EQ(opening[2], "[HID DPI][Tamsel] protocol detected from Report ID=0x00, output length=65 bytes\n");
  EXPECT_EQ(opening[4], "[HID DPI][Tamsel] requested current DPI table (65 bytes written, report_id=0x00)\n");
  ASSERT_EQ(mouse->writes.size(), 1u);
  // Only the first ten bytes are compared; the Tamsel request leads with report ID 0x00.
  EXPECT_EQ(Bytes(mouse->writes[0].begin(), mouse->writes[0].begin() + 10),
            (Bytes{0x00, 0x55, 0x0E, 0xA5, 0x0B, 0x30, 0x01, 0x01, 0x01, 0x00}));

  // The test expects this report to decode as index=3 and DPI=3200.
  mouse->reads.push_back(Bytes{0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 4, 1});
  EXPECT_EQ(pass(),
            Lines{"[HID DPI][Tamsel] IN  11 bytes: aa fa 00 00 00 00 00 00 10 04 01 | index=3, rate=0, "
                  "DPI=3200\n"});
  EXPECT_EQ(read_dpi_state(state), connected_at(3200));

  mouse->present = false;
  mouse->readable = false;
  // The failing read alone closes the port, with no hotplug event; the error text is the one the
  // scripted device returns once it is unreadable.
  EXPECT_EQ(pass(), Lines{"[HID DPI][Tamsel] read failed; closing path=/dev/hidraw5: device disconnected\n"});
  EXPECT_EQ(read_dpi_state(state), disconnected);
  // Closing released the handle that opening took.
  EXPECT_EQ(mouse->open_handles, 0);

  // The removal event's rescan finds nothing left to close.
  send(DeviceEventKind::Removed, "/dev/hidraw5");
  // The rescan logs only the hotplug line, since the port is already closed.
  EXPECT_EQ(pass(), Lines{hotplug_line("removed", "/dev/hidraw5")});
  EXPECT_EQ(read_dpi_state(state), disconnected);
}

TEST_F(MonitorTest, UnplugNoticedByARemovalEvent) {
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  start();
  pass();
  mouse->reads.push_back(nordic_800);
  pass();
  ASSERT_EQ(read_dpi_state(state), connected_at(800));

  mouse->present = false;
  send(DeviceEventKind::Removed, "/dev/hidraw3");
  // The hotplug line comes first; the rescan then notices the missing path and closes the port
  // before any read fails.
  EXPECT_EQ(pass(), (Lines{hotplug_line("removed", "/dev/hidraw3"),
                           "[HID DPI][Nordic] target port disappeared; closing path=/dev/hidraw3\n"}));
  EXPECT_EQ(read_dpi_state(state), disconnected);
  EXPECT_EQ(mouse->open_handles, 0);
}

TEST_F(MonitorTest, TwoPortsAreBothReadAndEitherChangeClearsTheDpi) {
  auto nordic = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  auto veyrin = hid.add("/dev/hidraw4", 0xFF01, 0x0010, veyrin_descriptor);
  start();
  // Two lines for the Nordic open plus five for the Veyrin open.
  EXPECT_EQ(pass().size(), 2u + 5u);
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
  // Paths are listed in the order the ports were opened.
  EXPECT_EQ(monitor->open_paths(), (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw4"}));

  // Both read in one pass; the last report decoded wins.
  nordic->reads.push_back(nordic_800);
  veyrin->reads.push_back(Bytes{0xFA, 0, 0, 0, 0, 0, 0, 0, 6, 0});
  // Lines follow port order; the Veyrin report is decoded last, so its 12000 is what the state
  // keeps.
  EXPECT_EQ(pass(), (Lines{"[HID DPI][Nordic] IN   5 bytes: 06 00 00 20 03 | DPI=800\n",
                           "[HID DPI][Veyrin] IN  10 bytes: fa 00 00 00 00 00 00 00 06 00 | index=5, rate=0, "
                           "DPI=12000\n"}));
  EXPECT_EQ(read_dpi_state(state), connected_at(12000));

  // Closing one makes dpi absent; connected follows the list.
  nordic->readable = false;
  veyrin->reads.push_back(Bytes{0xFA, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  EXPECT_EQ(pass(), (Lines{"[HID DPI][Nordic] read failed; closing path=/dev/hidraw3: device disconnected\n",
                           "[HID DPI][Veyrin] IN  10 bytes: fa 00 00 00 00 00 00 00 01 00 | index=0, rate=0, "
                           "DPI=800\n"}));
  // Although the Veyrin report decoded to 800 later in the same pass, the state ends with no DPI,
  // so a port closing during a pass wins over that pass's reports.
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);

  veyrin->reads.push_back(Bytes{0xFA, 0, 0, 0, 0, 0, 0, 0, 2, 0});
  pass();
  // A pass with no port change stores the decoded DPI again.
  EXPECT_EQ(read_dpi_state(state), connected_at(1600));

  // Opening another port makes dpi absent too.
  nordic->readable = true;
  send(DeviceEventKind::Arrived, "/dev/hidraw3");
  const Lines reopened = pass();
  // Three lines: hotplug, opening and opened.
  EXPECT_EQ(reopened.size(), 3u);
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
  // The reopened port is added at the end of the list.
  EXPECT_EQ(monitor->open_paths(), (std::vector<std::string>{"/dev/hidraw4", "/dev/hidraw3"}));
}

TEST_F(MonitorTest, UnsupportedReportIdClosesTheInterface) {
  const Bytes descriptor{0x85, 0x05, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02};
  auto device = hid.add("/dev/hidraw6", 0xFF01, 0x0010, descriptor);
  start();
  // The port is closed right after its report list is logged, with no protocol line and no write.
  EXPECT_EQ(pass(),
            (Lines{tv_opening("/dev/hidraw6"),
                   "[HID DPI][Tamsel/Veyrin] found 1 output reports in descriptor: [0x05(8B)]; "
                   "path=/dev/hidraw6\n",
                   "[HID DPI][Tamsel/Veyrin] unsupported Report ID=0x05; closing path=/dev/hidraw6\n"}));
  EXPECT_EQ(device->open_handles, 0);
  EXPECT_EQ(read_dpi_state(state), disconnected);
}

TEST_F(MonitorTest, DescriptorWithoutOutputReportsOrUnreadableClosesTheInterface) {
  auto empty = hid.add("/dev/hidraw6", 0xFF01, 0x0010, Bytes{0x75, 0x08, 0x95, 0x04, 0x81, 0x02});
  auto unreadable = hid.add("/dev/hidraw7", 0xFF01, 0x0010, veyrin_descriptor);
  // The scripted device fails its descriptor reads that many times.
  unreadable->descriptor_failures = 2;
  start();
  EXPECT_EQ(pass(),
            (Lines{tv_opening("/dev/hidraw6"),
                   "[HID DPI][Tamsel/Veyrin] cannot read output Report ID; closing path=/dev/hidraw6\n",
                   tv_opening("/dev/hidraw7"),
                   "[HID DPI][Tamsel/Veyrin] cannot read output Report ID; closing path=/dev/hidraw7\n"}));
  // Both ports end closed, so no handle is left on either device.
  EXPECT_EQ(empty->open_handles + unreadable->open_handles, 0);
  EXPECT_EQ(read_dpi_state(state), disconnected);
}

TEST_F(MonitorTest, TableRequestFailuresKeepThePort) {
  auto refused = hid.add("/dev/hidraw5", 0xFF01, 0x0010, veyrin_descriptor);
  // Every write to this device fails with this error text.
  refused->write_error = "Broken pipe";
  // Report ID 0 with 32-bit size x 0x0FFFFFFF count: a 512 MiB request that must not be built.
  auto hostile =
      hid.add("/dev/hidraw6", 0xFF01, 0x0010, Bytes{0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0x0F, 0x91, 0x02});
  start();
  const Lines lines = pass();
  // Five lines per port.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[4], "[HID DPI][Veyrin] failed to request current DPI table: Broken pipe\n");
  // The protocol line still reports the huge length taken from the descriptor, but no write
  // follows.
  EXPECT_EQ(lines[7],
            "[HID DPI][Tamsel] protocol detected from Report ID=0x00, output length=536870909 bytes\n");
  EXPECT_EQ(lines[9], "[HID DPI][Tamsel] no writable output report found in HID descriptor\n");
  EXPECT_TRUE(hostile->writes.empty());
  // Neither failed request closes its port.
  EXPECT_EQ(monitor->open_paths().size(), 2u);
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);

  // The port still shows a DPI once the device reports on its own.
  hostile->reads.push_back(Bytes{0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 2, 0});
  pass();
  // Reports the device sends on its own are decoded as usual.
  EXPECT_EQ(read_dpi_state(state), connected_at(1600));
}

TEST_F(MonitorTest, ReadFailureOnADeviceThatStaysWaitsForAnyHotplugEvent) {
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  start();
  pass();
  // A queued error makes the next read fail with this text.
  mouse->reads.push_back(Result<Bytes>(Error{"Interrupted system call"}));
  EXPECT_EQ(pass(),
            Lines{"[HID DPI][Nordic] read failed; closing path=/dev/hidraw3: Interrupted system call\n"});
  EXPECT_EQ(read_dpi_state(state), disconnected);
  // With no event queued there is no rescan, so the closed port is not reopened.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pass(), Lines{});
  EXPECT_EQ(mouse->opens, 1);

  // Any device's event brings a rescan that opens it again.
  send(DeviceEventKind::Removed, "/dev/hidraw0");
  EXPECT_EQ(pass(), (Lines{hotplug_line("removed", "/dev/hidraw0"), nordic_opening("/dev/hidraw3"),
                           opened("Nordic", "/dev/hidraw3")}));
  // The rescan reopened the still-present device.
  EXPECT_EQ(mouse->opens, 2);
  EXPECT_EQ(read_dpi_state(state), connected_no_dpi);
}

TEST_F(MonitorTest, OneNodeListedForTwoCollectionsIsOpenedOnce) {
  auto node = hid.add("/dev/hidraw3", 0xFF00, 0x0002, veyrin_descriptor);
  // A second collection on the same node; the first match opens the node, and the second entry for
  // that path is skipped.
  node->interfaces.push_back({"/dev/hidraw3", 0x1234, 0x5678, 0xFF01, 0x0010});
  start();
  EXPECT_EQ(pass(), (Lines{nordic_opening("/dev/hidraw3"), opened("Nordic", "/dev/hidraw3")}));
  EXPECT_EQ(node->open_handles, 1);
}

TEST_F(MonitorTest, FailuresToEnumerateOrOpenAreLoggedAndPassedOver) {
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  // Opening fails with this text; nothing is added to the open ports.
  mouse->open_error = "Permission denied";
  start();
  EXPECT_EQ(pass(),
            (Lines{nordic_opening("/dev/hidraw3"),
                   "[HID DPI][Nordic] failed to open target vid=0x1234 pid=0x5678: Permission denied\n"}));
  EXPECT_EQ(read_dpi_state(state), disconnected);

  mouse->open_error.clear();
  send(DeviceEventKind::Arrived, "/dev/hidraw3");
  // The event's rescan retries the open, which now succeeds.
  pass();
  ASSERT_EQ(read_dpi_state(state), connected_no_dpi);
  mouse->reads.push_back(nordic_800);
  pass();

  // A failed enumeration leaves ports and state untouched for that pass.
  hid.enumerate_error = "udev unavailable";
  // Without the failed enumeration this would close the port; because the pass keeps its ports,
  // the DPI of 800 survives.
  mouse->present = false;
  send(DeviceEventKind::Removed, "/dev/hidraw3");
  EXPECT_EQ(pass(), (Lines{hotplug_line("removed", "/dev/hidraw3"),
                           "[HID DPI] device enumeration failed: udev unavailable\n"}));
  EXPECT_EQ(read_dpi_state(state), connected_at(800));
}

TEST_F(MonitorTest, StopEndsWithinOnePassAndClearsTheState) {
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  start();
  pass();
  mouse->reads.push_back(nordic_1600);
  pass();
  ASSERT_EQ(read_dpi_state(state), connected_at(1600));

  // Set directly on the flag; other tests use request_stop().
  state.stop_requested.store(true);
  mouse->reads.push_back(nordic_800);
  // The pass sees the stop before reading, returns false, closes the port and clears the state.
  EXPECT_FALSE(monitor->run_pass());
  EXPECT_EQ(take_lines(), Lines{"[HID DPI] monitor stopped\n"});
  EXPECT_EQ(read_dpi_state(state), disconnected);
  EXPECT_EQ(mouse->open_handles, 0);
  EXPECT_EQ(mouse->reads.size(), 1u);  // nothing read after the stop was seen
  // The receiver is gone: the watcher's sends now fail and are dropped.
  EXPECT_FALSE(m_sender.send(DeviceEvent{}));
}

// Start fails before any pass, and its line carries no "[HID DPI]" prefix.
TEST_F(MonitorTest, HidInitFailureEndsBeforeAnyPass) {
  hid.init_error = "hidraw unavailable";
  EXPECT_FALSE(monitor->start());
  EXPECT_EQ(take_lines(), Lines{"failed to initialize HID API for DPI monitoring: hidraw unavailable\n"});
  EXPECT_EQ(read_dpi_state(state), disconnected);
}

TEST_F(MonitorTest, ClosedChannelStopsRescansButNotTheMonitor) {
  start();
  // Destroys the only sender, so the channel closes.
  m_sender = EventSender();  // the watcher is gone
  auto mouse = hid.add("/dev/hidraw3", 0xFF00, 0x0002);
  // The first pass still enumerates and opens the device added after start.
  EXPECT_EQ(pass(), (Lines{nordic_opening("/dev/hidraw3"), opened("Nordic", "/dev/hidraw3")}));
  mouse->readable = false;
  // This read fails and closes the port.
  pass();
  EXPECT_EQ(pass(), Lines{});
  // A closed channel can deliver no event, so no further enumeration happens.
  EXPECT_EQ(hid.enumerations, 1);
}

TEST_F(MonitorTest, PathsThatAreNotUtf8AreLoggedWithReplacementCharacters) {
  // Byte 0xFF makes the path invalid UTF-8.
  hid.add(std::string("/dev/hid\xff"
                      "raw3"),
          0xFF00, 0x0002);
  start();
  const Lines lines = pass();
  ASSERT_EQ(lines.size(), 2u);
  // The log shows the bad byte as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(lines[1], opened("Nordic", "/dev/hid\xEF\xBF\xBDraw3"));
  // open_paths keeps the raw bytes unchanged.
  EXPECT_EQ(monitor->open_paths(), (std::vector<std::string>{std::string("/dev/hid\xff"
                                                                         "raw3")}));
}

TEST_F(MonitorTest, DescriptorIsReadOncePerOpen) {
  // Before, the Tamsel/Veyrin path read and walked the descriptor up to three times per open (the list
  // logged, the report chosen, the table request).
  struct Case {
    const char* name;
    std::uint16_t usage_page;
    std::uint16_t usage;
    Bytes descriptor;
    // How many descriptor reads one open of that device costs.
    int reads_per_open;
  };
  const std::vector<Case> cases = {
      {"Veyrin: list, choice and table request", 0xFF01, 0x0010, veyrin_descriptor, 1},
      {"Tamsel", 0xFF01, 0x0010, tamsel_descriptor, 1},
      {"unsupported Report ID, closed again", 0xFF01, 0x0010,
       Bytes{0x85, 0x05, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02}, 1},
      {"Nordic needs no descriptor", 0xFF00, 0x0002, Bytes{}, 0},
  };
  start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path, starting at /dev/hidraw10.
    const std::string path = "/dev/hidraw" + std::to_string(10 + n++);
    auto device = hid.add(path, c.usage_page, c.usage, c.descriptor);
    send(DeviceEventKind::Arrived, path);
    pass();
    EXPECT_EQ(device->descriptor_reads, c.reads_per_open);
    // Opened again after a failed read: once more per open.
    device->readable = false;
    pass();
    device->readable = true;
    // The event's rescan opens the device a second time.
    send(DeviceEventKind::Arrived, path);
    pass();
    EXPECT_EQ(device->descriptor_reads, 2 * c.reads_per_open);
    // Removed so later cases' rescans do not reopen it; its lines are discarded.
    device->present = false;
    send(DeviceEventKind::Removed, path);
    pass();
    take_lines();
  }
}

// A Worker without a thread that notes, among the monitor's lines, when it was stopped.
class NotedWorker final : public Worker {
 public:
  explicit NotedWorker(std::function<void()> note) : m_note(std::move(note)) {}
  // Takes no thread to join, so it records the call and reports stopping within its bound.
  bool stop(std::chrono::milliseconds) noexcept override {
    m_note();
    return true;
  }

 private:
  std::function<void()> m_note;
};

TEST_F(MonitorTest, StopJoinsTheWatcherBeforeTheLastLine) {
  // The monitor takes ownership and must stop the watcher before writing its last line.
  monitor->own_watcher(std::make_unique<NotedWorker>([this] { note("<watcher stopped>"); }));
  start();
  pass();
  state.request_stop();
  EXPECT_FALSE(monitor->run_pass());
  EXPECT_EQ(take_lines(), (Lines{"<watcher stopped>", "[HID DPI] monitor stopped\n"}));
  // Destroying the already stopped monitor does not stop the watcher a second time.
  monitor.reset();  // stopped once only
  EXPECT_EQ(take_lines(), Lines{});
}

TEST_F(MonitorTest, AMonitorThatCouldNotStartStillStopsItsWatcherWhenItGoes) {
  hid.init_error = "hidraw unavailable";
  monitor->own_watcher(std::make_unique<NotedWorker>([this] { note("<watcher stopped>"); }));
  EXPECT_FALSE(monitor->start());
  take_lines();
  // Even after a failed start, destroying the monitor stops the watcher it owns.
  monitor.reset();
  EXPECT_EQ(take_lines(), Lines{"<watcher stopped>"});
}

// What a monitor thread shares with the test; owned jointly, so that a thread left running past its stop
// still has everything it uses.
struct MonitorThreadShared {
  ScriptedHid hid;
  DpiState state;
  // Guards lines, which the monitor thread appends to while the test reads them.
  std::mutex lines_mutex;
  Lines lines;
  EventReceiver events;

  // The sink keeps a raw pointer to this struct; the worker's lambdas hold the shared_ptr that
  // keeps it alive.
  LogSink sink() {
    return [this](std::string_view line) {
      const std::lock_guard lock(lines_mutex);
      lines.emplace_back(line);
    };
  }
  std::string last_line() {
    const std::lock_guard lock(lines_mutex);
    // An empty string means nothing has been logged yet.
    return lines.empty() ? std::string() : lines.back();
  }
};

// Runs the monitor loop on a worker thread whose stop is the monitor's own stop path.
Result<std::unique_ptr<Worker>> start_monitor_thread(const std::shared_ptr<MonitorThreadShared>& shared,
                                                     MonitorTimings timings) {
  // The body runs the monitor loop; the stop hook only requests a stop, and the Worker's stop then
  // waits up to its bound for the body to end.
  return start_worker(
      "hid-dpi-monitor",
      [shared, timings] {
        // Moves the receiver out of the shared struct, so the body can run only once.
        run_dpi_monitor_loop(shared->state, shared->hid, std::move(shared->events), shared->sink(), timings);
      },
      [shared] { shared->state.request_stop(); });
}

TEST(MonitorShutdown, StopRequestEndsAnIdleWaitAtOnce) {
  struct Case {
    const char* name;
    bool watcher_gone;  // the idle pass pauses instead of waiting for an event
  };
  for (const Case& c :
       {Case{"waiting for a hotplug event", false}, Case{"pausing once the watcher is gone", true}}) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<MonitorThreadShared>();
    auto [sender, receiver] = make_event_channel();
    shared->events = std::move(receiver);
    if (c.watcher_gone) sender = EventSender();
    // Waits far longer than the stop's bound: only the wake can end them in time.
    MonitorTimings timings;
    // An hour for both waits, so only the stop's wake can end them within the 2 s bound.
    timings.idle_wait = std::chrono::hours(1);
    timings.closed_channel_sleep = std::chrono::hours(1);
    Result<std::unique_ptr<Worker>> thread = start_monitor_thread(shared, timings);
    ASSERT_TRUE(thread.ok()) << thread.error();
    // Gives the thread time to finish its first pass and enter the idle wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it reach its wait

    // True means the thread ended inside the 2 s bound.
    EXPECT_TRUE(thread.value()->stop(std::chrono::seconds(2)));
    EXPECT_EQ(shared->last_line(), "[HID DPI] monitor stopped\n");
  }
}

TEST(MonitorShutdown, AWriteThatBlocksOutlastsTheStopBoundWithoutHoldingTheStop) {
  auto shared = std::make_shared<MonitorThreadShared>();
  auto mouse = shared->hid.add("/dev/hidraw5", 0xFF01, 0x0010, veyrin_descriptor);
  // Any write to this device stays blocked until the gate is released.
  mouse->write_gate.block();  // the table request never completes until released
  auto [sender, receiver] = make_event_channel();
  shared->events = std::move(receiver);
  Result<std::unique_ptr<Worker>> thread = start_monitor_thread(shared, MonitorTimings{});
  ASSERT_TRUE(thread.ok()) << thread.error();
  // Waits until the monitor thread is inside the table-request write, so the stop arrives while it
  // is blocked.
  ASSERT_TRUE(mouse->write_gate.wait_entered(std::chrono::seconds(5)));

  // The host's shutdown: stop(2 s) gives up after its bound and leaves the thread to the process's exit.
  const auto before = std::chrono::steady_clock::now();
  // Returns false once its 2 s bound has passed, without waiting for the blocked write.
  EXPECT_FALSE(thread.value()->stop(std::chrono::seconds(2)));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(10));
  // The blocked thread has not yet reached its final line.
  EXPECT_NE(shared->last_line(), "[HID DPI] monitor stopped\n");

  // Once the device lets go, the monitor sees the stop at its next pass and ends as usual.
  mouse->write_gate.release();
  // Polls at most 500 times, 10 ms apart (5 s), for the final line.
  for (int i = 0; i < 500 && shared->last_line() != "[HID DPI] monitor stopped\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shared->last_line(), "[HID DPI] monitor stopped\n");
}

}  // namespace
}  // namespace kestrav
