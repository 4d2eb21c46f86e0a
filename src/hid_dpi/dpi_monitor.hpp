// The DPI device monitor: a worker thread that keeps the mouse's vendor HID interfaces open, decodes their
// DPI reports and publishes the current DPI into DpiState. It follows plug and unplug through the hotplug
// watcher's events and logs every step as one line on standard error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hid_dpi/dpi_protocol.hpp"
#include "hid_dpi/dpi_state.hpp"
#include "hid_dpi/hid_layer.hpp"
#include "hotplug/event_channel.hpp"
#include "util/result.hpp"
#include "util/worker.hpp"

namespace kestrav {

// Starts the thread "hid-dpi-monitor" running run_dpi_monitor. Called once by the host's setup step (and by
// `kestrav-cli dpi-monitor`). Its stop() calls DpiState::request_stop, which ends the monitor's idle wait at
// once, and joins the thread; the monitor has then closed its ports, stopped and joined the hotplug watcher
// and written "[HID DPI] monitor stopped". A device call that blocks (a write the device never takes) keeps
// the thread past any bound: stop() then returns false and the thread is left to end with the process.
// `on_ended`, if given, runs on the monitor thread as its last step, however it ended. Error: "failed to
// start HID DPI monitor: " and the system's text.
Result<std::unique_ptr<Worker>> start_dpi_monitor(std::shared_ptr<DpiState> state,
                                                  std::function<void()> on_ended = {});

// The monitor thread's body: starts the hotplug watcher, then runs the monitor over hidapi until
// `stop_requested` is seen at the start of a pass.
void run_dpi_monitor(std::shared_ptr<DpiState> state);

// Receives each log line whole, line feed included.
using LogSink = std::function<void(std::string_view line)>;
// Writes each line to standard error with one write, so lines of different threads never interleave.
LogSink stderr_log_sink();

struct MonitorTimings {
  int read_timeout_ms = 50;                             // per port and pass
  std::chrono::milliseconds idle_wait{200};             // wait for a hotplug event while no port is open
  std::chrono::milliseconds closed_channel_sleep{200};  // pause of an idle pass once the watcher is gone
};

// How long the monitor's stop waits for the hotplug watcher's thread (which ends at once when asked).
inline constexpr std::chrono::milliseconds watcher_stop_timeout{1000};

// One monitor, driven pass by pass. Owned and used by one thread.
class DpiMonitor {
 public:
  DpiMonitor(DpiState& state, HidLayer& hid, EventReceiver events, LogSink log, MonitorTimings timings = {});
  // Stops the owned watcher (if still running) and unregisters the stop wake.
  ~DpiMonitor();
  DpiMonitor(const DpiMonitor&) = delete;
  DpiMonitor& operator=(const DpiMonitor&) = delete;

  // The worker of the hotplug watcher that feeds `events`: stopped and joined when the monitor stops,
  // before its last line, or when the monitor goes.
  void own_watcher(std::unique_ptr<Worker> watcher);
  // Initialises the HID layer, registers the stop wake (DpiState::request_stop then ends the idle wait at
  // once) and writes the start line. False (with its message written) when the HID layer cannot be
  // initialised; the monitor must not run then.
  bool start();
  // One pass: stop check, pending events, rescan, then reading or waiting. False once the monitor has
  // stopped (ports closed, watcher joined, "monitor stopped" written); it must not be called again.
  bool run_pass();

  // Paths of the open ports, in open order.
  std::vector<std::string> open_paths() const;

 private:
  struct Port;
  void log_event(const DeviceEvent& event);
  void rescan();
  void open_target(const HidInterfaceInfo& target);
  void request_table(HidDevice& device, dpi::DpiProtocol protocol, const dpi::OutputReportInfo& chosen);
  void read_ports();
  void stop();
  void stop_watcher();

  DpiState& m_state;
  HidLayer& m_hid;
  EventReceiver m_events;
  LogSink m_log;
  MonitorTimings m_timings;
  std::vector<Port> m_ports;
  std::unique_ptr<Worker> m_watcher;
  bool m_rescan = true;
  std::vector<std::uint8_t> m_descriptor;  // 4096 bytes, reused
  std::vector<std::uint8_t> m_report;      // 256 bytes, reused
};

// start(), then passes until the monitor stops (returns at once when start() fails).
void run_dpi_monitor_loop(DpiState& state, HidLayer& hid, EventReceiver events, LogSink log,
                          MonitorTimings timings = {});

// The label of a target interface before it is opened ("Nordic", "Tamsel/Veyrin"), or empty when the
// usage page and usage are not a DPI target.
std::string_view target_label(std::uint16_t usage_page, std::uint16_t usage);

}  // namespace kestrav
