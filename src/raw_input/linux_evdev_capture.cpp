#include "raw_input/linux_evdev_capture.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include "raw_input/pointer_input.hpp"

namespace kestrav::evdev {

struct EvdevCapture::Device {
  EvdevReader reader;
  StampMapper stamps;
  WheelRemainder wheel;
  DeviceCounts counts;
};

namespace {

std::int32_t clamp_to_int32(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// What a realtime stamp must be moved by to land on the capture clock, read now.
CaptureClock::duration realtime_offset() noexcept {
  const auto steady = CaptureClock::now().time_since_epoch();
  const auto realtime = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<CaptureClock::duration>(steady - realtime);
}

}  // namespace

TimePoint StampMapper::map(TimePoint stamp, TimePoint now) noexcept {
  if (m_clock == ClockKind::monotonic) return stamp;
  const TimePoint mapped = stamp + m_offset;
  if (mapped < now - max_lag || mapped > now + max_lead) {
    m_offset = now - stamp;
    return now;
  }
  return mapped;
}

Result<std::unique_ptr<EvdevCapture>> EvdevCapture::open(PositionSource positions, Notice notice, Opened opened) {
  UdevPtr context(udev_new());
  if (!context) return Error{"cannot start libudev: " + std::string(std::strerror(errno))};
  UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor) return Error{"cannot watch input devices: " + std::string(std::strerror(errno))};
  if (const int rc = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "input", nullptr);
      rc < 0) {
    return Error{"cannot watch input devices: " + std::string(std::strerror(-rc))};
  }
  if (const int rc = udev_monitor_enable_receiving(monitor.get()); rc < 0) {
    return Error{"cannot watch input devices: " + std::string(std::strerror(-rc))};
  }
  std::unique_ptr<EvdevCapture> capture(
      new EvdevCapture(positions, std::move(notice), std::move(opened), std::move(context), std::move(monitor)));
  // Listed after the monitor is live, so that a mouse added in between is not missed (opening it twice
  // is harmless: open_node skips a path already open).
  Result<std::vector<MouseNode>> nodes = list_mouse_nodes();
  if (!nodes) return Error{nodes.error()};
  for (const MouseNode& node : nodes.value()) {
    if (node.readable) {
      capture->open_node(node.path);
    } else if (capture->m_notice) {
      capture->m_notice("cannot read " + node.path + " (" + node.name + "): " + node.reason);
    }
  }
  return capture;
}

EvdevCapture::EvdevCapture(PositionSource positions, Notice notice, Opened opened, UdevPtr context,
                           UdevMonitorPtr monitor)
    : m_positions(positions),
      m_notice(std::move(notice)),
      m_opened(std::move(opened)),
      m_context(std::move(context)),
      m_monitor(std::move(monitor)) {}

EvdevCapture::~EvdevCapture() = default;

void EvdevCapture::open_node(const std::string& path) {
  for (const std::unique_ptr<Device>& device : m_devices) {
    if (device->counts.path == path) return;
  }
  Result<EvdevReader> reader = EvdevReader::open(path);
  if (!reader) {
    if (m_notice) m_notice(reader.error());
    return;
  }
  const ClockKind clock = reader.value().clock();
  const StampMapper stamps(clock, realtime_offset());
  DeviceCounts counts;
  counts.path = path;
  counts.clock = clock;
  m_devices.push_back(
      std::make_unique<Device>(Device{std::move(reader).value(), stamps, {}, std::move(counts)}));
  if (m_opened) m_opened(path);
}

void EvdevCapture::close_node(const std::string& path) {
  const auto found =
      std::find_if(m_devices.begin(), m_devices.end(),
                   [&path](const std::unique_ptr<Device>& d) { return d->counts.path == path; });
  if (found == m_devices.end()) return;
  m_closed_drops += (*found)->reader.drops();
  m_devices.erase(found);
}

void EvdevCapture::follow_monitor() {
  // Every event queued on the socket: the monitor's descriptor is non-blocking, so the loop ends on empty.
  while (const UdevDevicePtr device{udev_monitor_receive_device(m_monitor.get())}) {
    const char* action = udev_device_get_action(device.get());
    if (action == nullptr) continue;
    const std::string_view what = action;
    if (what == "remove") {
      // NOTE: a removed node's properties may be incomplete; its path is enough to close it.
      if (const char* devnode = udev_device_get_devnode(device.get())) close_node(devnode);
    } else if (what == "add" || what == "change") {
      if (std::optional<std::string> devnode = mouse_devnode(device.get())) open_node(*devnode);
    }
  }
}

void EvdevCapture::append_poll_fds(std::vector<pollfd>& fds) const {
  fds.push_back(pollfd{udev_monitor_get_fd(m_monitor.get()), POLLIN, 0});
  for (const std::unique_ptr<Device>& device : m_devices) {
    fds.push_back(pollfd{device->reader.fd(), POLLIN, 0});
  }
}

bool EvdevCapture::read_device(Device& device, CaptureState& store, TimePoint now) {
  struct Sink {
    EvdevCapture& capture;
    Device& device;
    CaptureState& store;
    TimePoint now;
  } sink{*this, device, store, now};
  // One pointer captured: std::function keeps it inline, so the hot path does not allocate.
  const Status read = device.reader.read_available([s = &sink](const Frame& raw) {
    if (raw.resync) {
      // Brings the button state back to the device's; no report of the device.
      report_frame(s->store, raw, s->device.wheel);
      return;
    }
    Frame frame = raw;
    frame.time = s->device.stamps.map(raw.time, s->now);
    report_frame(s->store, frame, s->device.wheel);
    DeviceCounts& counts = s->device.counts;
    if (counts.reports == 0) counts.first_report = frame.time;
    ++counts.reports;
    counts.last_report = frame.time;
    if (s->capture.m_positions == PositionSource::sensor &&
        (frame.dx != 0 || frame.dy != 0 || frame.button_change_count != 0)) {
      // The state first (report_frame), then the point, so that a click without motion is a point with
      // the new state, as on the other backends.
      s->capture.m_sensor_x += frame.dx;
      s->capture.m_sensor_y += frame.dy;
      input_position(s->store, clamp_to_int32(s->capture.m_sensor_x), clamp_to_int32(s->capture.m_sensor_y));
    }
  });
  // The store dates new drops after this read's frames; they came somewhere among them.
  const std::uint64_t drops = device.reader.drops();
  if (drops > device.counts.drops) store.add_dropped(drops - device.counts.drops);
  device.counts.drops = drops;
  if (!read.ok() && m_notice && read.error().find(std::strerror(ENODEV)) == std::string::npos) {
    // ENODEV is a mouse unplugged, which needs no word; anything else stops a device the user is watching.
    m_notice("capture: " + read.error() + "; that mouse is no longer read");
  }
  return read.ok();  // ENODEV: the mouse went away; any other error leaves the node unusable too
}

void EvdevCapture::handle(std::span<const pollfd> fds, CaptureState& store, TimePoint now) {
  if (fds.empty()) return;
  // Read the nodes first: a mouse that was removed still hands over what it sent before.
  std::vector<std::string> gone;
  for (const pollfd& entry : fds.subspan(1)) {
    if (entry.revents == 0) continue;
    const auto found =
        std::find_if(m_devices.begin(), m_devices.end(),
                     [&entry](const std::unique_ptr<Device>& d) { return d->reader.fd() == entry.fd; });
    if (found == m_devices.end()) continue;
    Device& device = **found;
    const bool readable = (entry.revents & POLLIN) != 0 ? read_device(device, store, now) : true;
    if (!readable || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      gone.push_back(device.counts.path);
  }
  for (const std::string& path : gone) close_node(path);
  if ((fds[0].revents & POLLIN) != 0) follow_monitor();
}

std::vector<DeviceCounts> EvdevCapture::device_counts() const {
  std::vector<DeviceCounts> counts;
  counts.reserve(m_devices.size());
  for (const std::unique_ptr<Device>& device : m_devices) counts.push_back(device->counts);
  return counts;
}

std::uint64_t EvdevCapture::total_drops() const noexcept {
  std::uint64_t drops = m_closed_drops;
  for (const std::unique_ptr<Device>& device : m_devices) drops += device->reader.drops();
  return drops;
}

}  // namespace kestrav::evdev
