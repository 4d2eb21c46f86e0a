/*
 * Keeps the vendor DPI interfaces open and turns their input reports into published DPI values,
 * one pass at a time. A pass checks DpiState's stop flag, drains pending hotplug events, rescans
 * the HID list when anything changed, then either reads every open port with a timeout or waits
 * for an event when none is open. Ports own their devices and per-port DPI tables, while the
 * descriptor and report buffers are shared by all ports. start() must come before the first
 * run_pass(), and own_watcher() lets the final stop join the hotplug watcher before the last log
 * line.
 */
#include "dpi_monitor.hpp"

#include <algorithm>
#include <variant>

#include "hotplug/hotplug.hpp"
#include "util/hex.hpp"
#include "util/stderr_line.hpp"
#include "util/text.hpp"

namespace kestrav {

using dpi::DpiProtocol;
using dpi::DpiTable;

namespace {

// Scratch space for read_report_descriptor; only the byte count the read returns is parsed.
constexpr std::size_t descriptor_buffer_size = 4096;
// Every read_ports read fills at most this many bytes, so a decoded report is 1 to 256 bytes long.
constexpr std::size_t report_buffer_size = 256;
// open_target compares target_label's result with this string to decide whether the descriptor
// must be parsed, so it has to equal the text target_label returns.
constexpr std::string_view tamsel_veyrin_label = "Tamsel/Veyrin";

// Formats an optional ID for the hotplug log line, e.g. 3 gives "Some(3)" and an empty value gives
// "None".
std::string optional_id(const std::optional<std::uint16_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

std::string label_of(DpiProtocol protocol) {
  return std::string(dpi::protocol_label(protocol));
}

}  // namespace

// An empty result marks an interface that is not a target; rescan keeps only interfaces with a
// non-empty label.
std::string_view target_label(std::uint16_t usage_page, std::uint16_t usage) {
  if (usage_page == dpi::nordic_usage_page && usage == dpi::nordic_usage) return "Nordic";
  if (usage_page == dpi::tamsel_veyrin_usage_page && usage == dpi::tamsel_veyrin_usage)
    return tamsel_veyrin_label;
  return {};
}

// path is the raw enumerated path that rescan compares against each new enumeration. table starts
// as the default and is replaced whenever the port decodes a table report. protocol is fixed when
// the port is opened.
struct DpiMonitor::Port {
  std::string path;
  std::unique_ptr<HidDevice> device;  // discarding the port closes the device
  DpiTable table = dpi::DEFAULT_DPI_TABLE;
  DpiProtocol protocol = DpiProtocol::Nordic;
};

DpiMonitor::DpiMonitor(DpiState& state, HidLayer& hid, EventReceiver events, LogSink log,
                       MonitorTimings timings)
    : m_state(state),
      m_hid(hid),
      m_events(std::move(events)),
      m_log(std::move(log)),
      m_timings(timings),
      m_descriptor(descriptor_buffer_size),
      m_report(report_buffer_size) {}

// The stop wake is cleared before the watcher is stopped, the same order stop() uses.
DpiMonitor::~DpiMonitor() {
  m_state.set_stop_wake({});
  stop_watcher();
}

void DpiMonitor::own_watcher(std::unique_ptr<Worker> watcher) {
  m_watcher = std::move(watcher);
}

// m_watcher is released whether or not the watcher stopped within watcher_stop_timeout; the 1 s in
// the message is that timeout.
void DpiMonitor::stop_watcher() {
  if (!m_watcher) return;
  if (!m_watcher->stop(watcher_stop_timeout))
    m_log("[HID DPI] hotplug watcher did not stop within 1 s; leaving it to end with the process\n");
  m_watcher.reset();
}

bool DpiMonitor::start() {
  if (Status init = m_hid.init(); !init) {
    m_log("failed to initialize HID API for DPI monitoring: " + init.error() + "\n");
    return false;
  }
  m_log("[HID DPI] monitor started; Nordic=0x" + hex_text(dpi::nordic_usage_page, 4) + "/0x" +
        hex_text(dpi::nordic_usage, 4) + ", Tamsel/Veyrin=0x" + hex_text(dpi::tamsel_veyrin_usage_page, 4) +
        "/0x" + hex_text(dpi::tamsel_veyrin_usage, 4) + "\n");
  // Clearing the ports and setting m_rescan makes the first pass enumerate from scratch.
  m_ports.clear();
  m_rescan = true;
  // The interrupter is captured by value, so the wake does not reach into the monitor's own
  // members.
  m_state.set_stop_wake([interrupt = m_events.interrupter()] { interrupt.interrupt(); });
  return true;
}

std::vector<std::string> DpiMonitor::open_paths() const {
  std::vector<std::string> paths;
  for (const Port& port : m_ports) paths.push_back(port.path);
  return paths;
}

void DpiMonitor::log_event(const DeviceEvent& event) {
  m_log(std::string("[HID DPI] hotplug ") + device_event_kind_text(event.kind) +
        ": vid=" + optional_id(event.vendor_id) + " pid=" + optional_id(event.product_id) +
        " usage_page=" + optional_id(event.usage_page) + " usage=" + optional_id(event.usage) +
        " path=" + printable_utf8(event.path) + "\n");
}

bool DpiMonitor::run_pass() {
  // Checked first, so a stop request seen here closes everything before any further device call.
  if (m_state.stop_requested.load(std::memory_order_relaxed)) {
    stop();
    return false;
  }
  // Events are only counted and logged; any event kind triggers a full rescan instead of being
  // applied one by one.
  while (auto event = m_events.try_take()) {
    log_event(*event);
    m_rescan = true;
  }
  if (m_rescan) rescan();

  // With no port open there is nothing to read, so the pass blocks for up to idle_wait. An event
  // that arrives here sets m_rescan, and the rescan happens on the next pass.
  if (m_ports.empty()) {
    TakeResult taken = m_events.take_for(m_timings.idle_wait);
    if (auto* event = std::get_if<DeviceEvent>(&taken)) {
      log_event(*event);
      m_rescan = true;
    } else if (std::holds_alternative<TakeClosed>(taken)) {
      m_rescan = false;
      // Without this pause a closed channel would let idle passes loop without waiting.
      m_events.pause_for(m_timings.closed_channel_sleep);
    } else {
      m_rescan = false;  // a timeout, or a stop request that the next pass sees
    }
    return true;
  }
  // m_rescan is cleared after the reads; events that arrive meanwhile are collected by the next
  // pass's try_take.
  read_ports();
  m_rescan = false;
  return true;
}

void DpiMonitor::rescan() {
  Result<std::vector<HidInterfaceInfo>> listed = m_hid.enumerate();
  // When enumeration fails, ports and the connected state are left as they are and the next pass
  // tries again only if another event arrives.
  if (!listed) {
    m_log("[HID DPI] device enumeration failed: " + listed.error() + "\n");
    return;
  }
  std::vector<HidInterfaceInfo> targets;
  for (HidInterfaceInfo& info : listed.value()) {
    if (!target_label(info.usage_page, info.usage).empty()) targets.push_back(std::move(info));
  }

  bool changed = false;
  for (auto port = m_ports.begin(); port != m_ports.end();) {
    const bool still_there = std::any_of(targets.begin(), targets.end(),
                                         [&](const HidInterfaceInfo& t) { return t.path == port->path; });
    if (still_there) {
      ++port;
      continue;
    }
    // The port is moved out before erase so its label and path are still available for the log
    // line; erase returns the next port, so the loop does not advance twice.
    Port gone = std::move(*port);
    port = m_ports.erase(port);
    m_log("[HID DPI][" + label_of(gone.protocol) +
          "] target port disappeared; closing path=" + printable_utf8(gone.path) + "\n");
    gone.device.reset();
    changed = true;
  }
  // One hidraw node can be listed once per top-level collection; the comparison with the ports opened so
  // far (this rescan's included) keeps it to one port.
  for (const HidInterfaceInfo& target : targets) {
    const bool open =
        std::any_of(m_ports.begin(), m_ports.end(), [&](const Port& p) { return p.path == target.path; });
    if (open) continue;
    // open_target reports nothing, so a change in the port count is the only sign that it added a
    // port.
    const std::size_t before = m_ports.size();
    open_target(target);
    if (m_ports.size() != before) changed = true;
  }
  // Any port opened or closed drops the published DPI until a new report arrives; the connected
  // flag is refreshed on every successful rescan.
  if (changed) m_state.set_dpi(std::nullopt);
  m_state.update_connected(!m_ports.empty());
}

// Nordic targets are opened without reading the descriptor and get no table request. Tamsel/Veyrin
// targets need a readable descriptor, a chosen output report and a supported Report ID. On any
// early return the local device is dropped, which closes it, and no port is added.
void DpiMonitor::open_target(const HidInterfaceInfo& target) {
  const std::string label(target_label(target.usage_page, target.usage));
  const std::string path = printable_utf8(target.path);
  m_log("[HID DPI][" + label + "] opening target vid=0x" + hex_text(target.vendor_id, 4) + " pid=0x" +
        hex_text(target.product_id, 4) + " usage_page=0x" + hex_text(target.usage_page, 4) + " usage=0x" +
        hex_text(target.usage, 4) + " path=" + path + "\n");
  Result<std::unique_ptr<HidDevice>> opened = m_hid.open(target.path);
  if (!opened) {
    m_log("[HID DPI][" + label + "] failed to open target vid=0x" + hex_text(target.vendor_id, 4) +
          " pid=0x" + hex_text(target.product_id, 4) + ": " + opened.error() + "\n");
    return;
  }
  std::unique_ptr<HidDevice> device = std::move(opened).value();

  DpiProtocol protocol = DpiProtocol::Nordic;
  std::optional<dpi::OutputReportInfo> chosen;
  if (label == tamsel_veyrin_label) {
    // The descriptor is read and walked once per open: the list logged, the report chosen and the table
    // request all come from this one parse.
    std::vector<dpi::OutputReportInfo> reports;
    // A failed descriptor read leaves reports empty, so choose_output_report gives nothing and the
    // target is closed below.
    if (Result<std::size_t> got = device->read_report_descriptor(m_descriptor); got) {
      reports = dpi::parse_output_reports(std::span(m_descriptor).first(got.value()));
    }
    if (!reports.empty()) {
      std::string list;
      for (const dpi::OutputReportInfo& report : reports) {
        if (!list.empty()) list += ", ";
        // Each entry reads like "0x00(9B)": Report ID, then the output length that includes the ID
        // byte.
        list += "0x" + hex_text(report.report_id, 2) + "(" + std::to_string(report.length) + "B)";
      }
      m_log("[HID DPI][Tamsel/Veyrin] found " + std::to_string(reports.size()) +
            " output reports in descriptor: [" + list + "]; path=" + path + "\n");
    }
    chosen = dpi::choose_output_report(reports);
    if (!chosen) {
      m_log("[HID DPI][Tamsel/Veyrin] cannot read output Report ID; closing path=" + path + "\n");
      return;
    }
    const std::optional<DpiProtocol> detected = dpi::protocol_for_report_id(chosen->report_id);
    if (!detected) {
      m_log("[HID DPI][Tamsel/Veyrin] unsupported Report ID=0x" + hex_text(chosen->report_id, 2) +
            "; closing path=" + path + "\n");
      return;
    }
    protocol = *detected;
    m_log("[HID DPI][" + label_of(protocol) + "] protocol detected from Report ID=0x" +
          hex_text(chosen->report_id, 2) + ", output length=" + std::to_string(chosen->length) + " bytes\n");
  }
  m_log("[HID DPI][" + label_of(protocol) +
        "] target opened successfully; listening for IN reports on path=" + path + "\n");
  // The request goes out before the port is stored; the device's reply is decoded by later
  // read_ports passes like any other input report.
  if (protocol != DpiProtocol::Nordic && chosen) request_table(*device, protocol, *chosen);
  m_ports.push_back(Port{target.path, std::move(device), dpi::DEFAULT_DPI_TABLE, protocol});
}

// Every failure here is only logged; the port is still opened and is read as usual.
void DpiMonitor::request_table(HidDevice& device, DpiProtocol protocol, const dpi::OutputReportInfo& chosen) {
  const std::string label = label_of(protocol);
  // A request longer than max_table_request_length is refused like a missing report: its length comes
  // from the device and could otherwise make us allocate and write hundreds of megabytes.
  const std::optional<std::vector<std::uint8_t>> request = dpi::build_dpi_table_request(protocol, chosen);
  if (!request) {
    m_log("[HID DPI][" + label + "] no writable output report found in HID descriptor\n");
    return;
  }
  Result<std::size_t> written = device.write(*request);
  if (!written) {
    m_log("[HID DPI][" + label + "] failed to request current DPI table: " + written.error() + "\n");
    return;
  }
  m_log("[HID DPI][" + label + "] requested current DPI table (" + std::to_string(written.value()) +
        " bytes written, report_id=0x" + hex_text(chosen.report_id, 2) + ")\n");
}

void DpiMonitor::read_ports() {
  bool closed = false;
  for (std::size_t i = 0; i < m_ports.size();) {
    Port& port = m_ports[i];
    // Zeroing before each read means no bytes from a previous report can remain in the buffer.
    std::fill(m_report.begin(), m_report.end(), std::uint8_t{0});
    Result<std::size_t> got = port.device->read(m_report, m_timings.read_timeout_ms);
    // On a failed read i is not advanced, because erasing moves the next port into slot i.
    if (!got) {
      Port gone = std::move(port);
      m_ports.erase(m_ports.begin() + static_cast<std::ptrdiff_t>(i));
      m_log("[HID DPI][" + label_of(gone.protocol) +
            "] read failed; closing path=" + printable_utf8(gone.path) + ": " + got.error() + "\n");
      gone.device.reset();
      closed = true;
      continue;  // the next port has moved into this place
    }
    // The min keeps the span inside the buffer even if the read reports more bytes than the buffer
    // holds. A count of 0 skips decoding.
    const std::size_t count = std::min(got.value(), m_report.size());
    if (count > 0) {
      const auto report = std::span<const std::uint8_t>(m_report).first(count);
      // For table reports decode_dpi_report replaces port.table in place, and later level reports
      // on the same port look their DPI up in that table.
      if (auto reading = dpi::decode_dpi_report(port.protocol, port.table, report)) {
        m_log(dpi::format_reading_line(port.protocol, report, *reading));
        m_state.set(DpiReading{reading->dpi, true});
      }
    }
    ++i;
  }
  // Closing a port clears the published DPI, as rescan does.
  if (closed) {
    m_state.set_dpi(std::nullopt);
    m_state.update_connected(!m_ports.empty());
  }
}

// The ports are closed and the event receiver is replaced with an empty one before the watcher is
// stopped.
void DpiMonitor::stop() {
  m_state.set_stop_wake({});
  m_state.update_connected(false);
  m_ports.clear();
  m_events = EventReceiver();
  // The watcher is joined before the last line, so that "monitor stopped" is the monitor's last word.
  stop_watcher();
  m_log("[HID DPI] monitor stopped\n");
}

// Here the caller supplies the HID layer and event source, and no watcher is owned, so stopping
// joins nothing.
void run_dpi_monitor_loop(DpiState& state, HidLayer& hid, EventReceiver events, LogSink log,
                          MonitorTimings timings) {
  DpiMonitor monitor(state, hid, std::move(events), std::move(log), timings);
  if (!monitor.start()) return;
  while (monitor.run_pass()) {
  }
}

LogSink stderr_log_sink() {
  return [](std::string_view line) { write_stderr_line(line); };
}

// hid is declared before monitor, so the monitor, which holds a reference to *hid, is destroyed
// first.
void run_dpi_monitor(std::shared_ptr<DpiState> state) {
  LogSink log = stderr_log_sink();
  Result<HotplugWatcher> watcher = start_hotplug_watcher();
  // If the watcher cannot start, no monitor is built and the HID layer is never initialised.
  if (!watcher) {
    log("[HID DPI] cannot start hotplug watcher: " + watcher.error() + "\n");
    return;
  }
  std::unique_ptr<HidLayer> hid = make_hidapi_layer();
  DpiMonitor monitor(*state, *hid, std::move(watcher.value().events), std::move(log));
  monitor.own_watcher(std::move(watcher.value().worker));
  if (!monitor.start()) return;  // the monitor's destructor stops the watcher
  while (monitor.run_pass()) {
  }
}

Result<std::unique_ptr<Worker>> start_dpi_monitor(std::shared_ptr<DpiState> state,
                                                  std::function<void()> on_ended) {
  // The monitor sees the flag at the start of its next pass: at once when it waits for a hotplug event,
  // else after at most one read timeout per open port (or a device call that blocks).
  auto stop = [state] { state->request_stop(); };
  // The body's copy of the shared_ptr keeps DpiState alive for the whole thread. on_ended runs
  // only after run_dpi_monitor has returned and its monitor has been destroyed.
  auto body = [state, on_ended = std::move(on_ended)] {
    run_dpi_monitor(state);
    if (on_ended) on_ended();
  };
  Result<std::unique_ptr<Worker>> worker = start_worker("hid-dpi-monitor", std::move(body), std::move(stop));
  // The worker's own error text is kept after the prefix.
  if (!worker) return Error{"failed to start HID DPI monitor: " + worker.error()};
  return worker;
}

}  // namespace kestrav
