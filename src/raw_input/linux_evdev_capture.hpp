// The evdev capture source: every mouse node (linux_evdev_devices.hpp), followed through add and remove with
// a udev monitor, read without a grab and reported through the neutral pointer interface with the kernel's
// stamps. The Linux capture thread polls its descriptors beside the X display's and calls handle() with what
// poll() found; tests drive it the same way.
//
// What evdev gives: reports (one frame each), counts, the five buttons and the wheels, per device. What it
// does not give: the screen position. Under X11 the X source reports positions; where nothing can (a
// Wayland session), this source reports the counts added up as the position, and the store is told the
// trace is in sensor space (CoordinateSpace::sensor).
//
// Thread: one (the capture thread); nothing here is shared. device_counts() copies for whoever asks on it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raw_input/capture_state.hpp"
#include "raw_input/evdev_pointer.hpp"
#include "raw_input/linux_evdev_devices.hpp"
#include "util/linux_udev.hpp"
#include "util/result.hpp"

namespace kestrav::evdev {

// What the backend has counted for one mouse node since it was opened.
struct DeviceCounts {
  std::string path;
  std::uint64_t reports = 0;  // frames with motion, buttons or wheels; resync frames are not reports
  std::uint64_t drops = 0;    // SYN_DROPPED: the kernel's buffer overflowed and reports were lost
  ClockKind clock = ClockKind::monotonic;
  TimePoint first_report;  // on the capture clock, as reported to the store
  TimePoint last_report;
};

enum class PositionSource : std::uint8_t {
  other_source,  // another source (X) reports screen positions; this one reports none
  sensor,        // this source reports the summed counts as the position
};

// Maps a kernel stamp onto the capture clock for one device. A monotonic stamp already is on it (Linux's
// steady_clock reads CLOCK_MONOTONIC) and is taken as it is, however late it is read. A realtime stamp (the
// fallback when the clock cannot be chosen) is moved by the difference of the two clocks; when it lands more
// than `max_lag` before its reading or more than `max_lead` after it (the realtime clock was set or slewed,
// or a mock invents its stamps), the device is re-anchored: that frame counts at its reading and the next
// ones keep the kernel's intervals from there. Frames read together after a re-anchoring may land up to
// `max_lead` after their reading (the store takes a report time a little ahead). `max_lag` stays below the
// store's activity window, so a stream never reads as inactive for a clock's drift.
class StampMapper {
 public:
  static constexpr std::chrono::milliseconds max_lag{100};
  static constexpr std::chrono::milliseconds max_lead{10};

  // `realtime_offset`: (steady now - realtime now) when the device opened; unused for a monotonic one.
  StampMapper(ClockKind clock, CaptureClock::duration realtime_offset) noexcept
      : m_clock(clock), m_offset(realtime_offset) {}
  TimePoint map(TimePoint stamp, TimePoint now) noexcept;

 private:
  ClockKind m_clock;
  CaptureClock::duration m_offset;
};

class EvdevCapture {
 public:
  // Lines for standard error (given without a line feed): a mouse that could not be opened, the first
  // time it is seen.
  using Notice = std::function<void(std::string_view line)>;
  // Told of each node as it opens, by its path (the recording's device lines).
  using Opened = std::function<void(const std::string& path)>;

  // Starts the udev monitor, then opens every mouse node that is readable now. Errors: "cannot start
  // libudev: ...", "cannot watch input devices: ...", and list_mouse_nodes' errors.
  static Result<std::unique_ptr<EvdevCapture>> open(PositionSource positions, Notice notice,
                                                    Opened opened = nullptr);
  ~EvdevCapture();
  EvdevCapture(const EvdevCapture&) = delete;
  EvdevCapture& operator=(const EvdevCapture&) = delete;

  // The descriptors to wait on: the monitor's, then one per open node. Appended to `fds`; hand the same
  // entries, with poll()'s revents, to handle().
  void append_poll_fds(std::vector<pollfd>& fds) const;
  // Takes what poll() found in the entries append_poll_fds gave: reads every ready node until it runs dry,
  // reports its frames to `store`, follows added and removed mice, and closes a node that went away.
  // `now` is the time of reading on the capture clock.
  void handle(std::span<const pollfd> fds, CaptureState& store, TimePoint now);

  std::size_t open_count() const noexcept { return m_devices.size(); }
  std::vector<DeviceCounts> device_counts() const;
  // SYN_DROPPED of every node, closed ones included.
  std::uint64_t total_drops() const noexcept;

 private:
  struct Device;

  EvdevCapture(PositionSource positions, Notice notice, Opened opened, UdevPtr context, UdevMonitorPtr monitor);
  void open_node(const std::string& path);
  void close_node(const std::string& path);
  void follow_monitor();
  bool read_device(Device& device, CaptureState& store, TimePoint now);

  PositionSource m_positions;
  Notice m_notice;
  Opened m_opened;
  UdevPtr m_context;
  UdevMonitorPtr m_monitor;
  std::vector<std::unique_ptr<Device>> m_devices;  // in the order opened; few, so a vector
  std::uint64_t m_closed_drops = 0;
  // The summed counts of every mouse, the position in sensor space (int64: never wraps in practice).
  std::int64_t m_sensor_x = 0;
  std::int64_t m_sensor_y = 0;
};

}  // namespace kestrav::evdev
