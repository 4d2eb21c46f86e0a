// The capture store: everything the mouse does between two polls of the page.
//
// Writers (the capture thread only): record_movement, press_button, release_button, record_wheel,
// record_report, add_dropped. Readers and resetters (command handlers, any thread): take_reading, timing,
// clear, set_enabled.
// Time is always an argument: nothing here reads a clock, so a recorded timeline replays exactly. An
// observer (a session recording) sees every operation in the store's own order.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnosis/cpi_trial_tracker.hpp"
#include "raw_input/capture_clock.hpp"
#include "raw_input/input_faults.hpp"
#include "raw_input/mouse_button.hpp"
#include "raw_input/report_history.hpp"
#include "raw_input/timing_stats.hpp"
#include "raw_input/timing_window.hpp"

namespace kestrav {

struct ButtonStates {
  bool left = false;
  bool middle = false;
  bool right = false;
  bool x1 = false;
  bool x2 = false;
  friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

struct ButtonCounts {
  std::uint64_t left_down = 0;
  std::uint64_t left_up = 0;
  std::uint64_t middle_down = 0;
  std::uint64_t middle_up = 0;
  std::uint64_t right_down = 0;
  std::uint64_t right_up = 0;
  std::uint64_t x1_down = 0;
  std::uint64_t x1_up = 0;
  std::uint64_t x2_down = 0;
  std::uint64_t x2_up = 0;
  friend bool operator==(const ButtonCounts&, const ButtonCounts&) = default;
};

struct CapturePoint {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t screen_x = 0;
  std::int32_t screen_y = 0;
  ButtonStates buttons;
  friend bool operator==(const CapturePoint&, const CapturePoint&) = default;
};

struct CaptureMetrics {
  ButtonStates buttons;
  ButtonCounts button_counts;
  std::pair<std::int32_t, std::int32_t> position{0, 0};
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
  std::int32_t wheel_delta = 0;
  std::uint64_t wheel_up_count = 0;
  std::uint64_t wheel_down_count = 0;
  std::int32_t side_wheel_delta = 0;
  std::uint64_t side_wheel_left_count = 0;
  std::uint64_t side_wheel_right_count = 0;
  friend bool operator==(const CaptureMetrics&, const CaptureMetrics&) = default;
};

// What a point's screen_x and screen_y are.
//  - physical: the pointer's position in physical screen pixels (the Windows hook, X11);
//  - sensor: the mice's relative counts added up since the start, where no screen position can be known
//    (evdev on a Wayland session). About one physical pixel a count on a desktop without acceleration.
enum class CoordinateSpace : std::uint8_t { physical, sensor };

struct CaptureReading {
  std::vector<CapturePoint> points;  // oldest first
  std::uint32_t polling_rate = 0;    // nominal reports per second, 0 when no estimate exists
  std::uint32_t observed_rate = 0;   // measured reports per second, rounded; 0 while not active
  double stability = 0.0;            // percent of nominal, one decimal, 0 to 100
  bool active = false;
  std::uint64_t clear_signal = 0;
  CaptureMetrics metrics;
  CoordinateSpace coordinate_space = CoordinateSpace::physical;
};

struct RateSample {
  std::uint64_t report_count = 0;
  TimePoint taken_at;
};

// One report's relative counts, when the backend knows them (evdev, Windows raw input).
struct MotionCounts {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// Sees each operation the store applies, in the store's order: every call is made under the store's lock
// (so capture-thread operations and readings keep one order), after the store's own checks (an operation
// refused while capture is off is not seen). Times are microseconds since the store was created. Calls
// come from the capture thread and the command thread, never two at once; each must be quick, must not
// allocate per call and must not call back into the store.
class CaptureObserver {
 public:
  virtual ~CaptureObserver() = default;
  virtual void moved(std::int32_t x, std::int32_t y) noexcept = 0;
  virtual void button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept = 0;
  virtual void wheel(std::int16_t data, bool horizontal, std::uint64_t at_us) noexcept = 0;
  // `counts` is null when the backend reports no counts (X11).
  virtual void report(std::uint64_t at_us, const MotionCounts* counts) noexcept = 0;
  virtual void cleared() noexcept = 0;
  virtual void enabled_set(bool enabled, std::uint64_t at_us) noexcept = 0;
  virtual void reading_taken(std::uint64_t at_us, CoordinateSpace space) noexcept = 0;
  // The backend counted `count` events the system dropped before they reached it.
  virtual void dropped(std::uint64_t count) noexcept = 0;
};

class CaptureState {
 public:
  static constexpr std::size_t max_pending_points = 8192;
  static constexpr std::size_t reserved_samples = 64;
  // A mouse counts as active while a movement report came within this window.
  static constexpr std::chrono::microseconds activity_window{180'000};
  static constexpr std::chrono::milliseconds sample_history{500};
  static constexpr std::chrono::milliseconds rate_update_interval{500};
  static constexpr std::chrono::milliseconds rate_span{200};
  static constexpr double min_rate_span_seconds = 0.05;
  static constexpr std::int32_t wheel_delta_limit = 9999;
  static constexpr std::int32_t wheel_notch = 120;  // the system's WHEEL_DELTA

  // `now` is the construction time: the origin of every microsecond timestamp.
  explicit CaptureState(TimePoint now);
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  // Switches the recording of movement and resets the store; `now` restarts the rate interval.
  void set_enabled(bool enabled, TimePoint now);
  // Resets everything but the coordinate space and the time source; the timing window starts again empty.
  void clear();
  // Hands over every pending point and computes the rate figures at `now`. The store keeps `spare` (emptied,
  // its room kept) as its next queue, so a caller that hands back the previous reading's vector makes the
  // steady state allocation-free.
  CaptureReading take_reading(TimePoint now, std::vector<CapturePoint> spare = {});

  // Capture-thread operations. Button operations touch atomics and the fault detector's lock only. `at` is
  // when the device made the event (the kernel's stamp on evdev, the arrival elsewhere).
  void record_movement(std::int32_t x, std::int32_t y);
  void press_button(MouseButton button, TimePoint at) noexcept;
  void release_button(MouseButton button, TimePoint at) noexcept;
  // `data` is the signed 16-bit wheel value of a raw record; one notch is 120. Counted only: the fault
  // detector hears of wheels through record_wheel_event, which a backend calls for each event the device
  // made (pointer_input.hpp does both for the backends whose events are whole records).
  void record_wheel(std::int16_t data, bool horizontal, TimePoint at);
  // One wheel event as the device made it, for the fault detector (input_faults.hpp); `event.at_us` is
  // ignored: `at` is its time.
  void record_wheel_event(WheelEvent event, TimePoint at) noexcept;
  // A report made at `now`: counted for the rate and the activity, and kept in the timing window.
  // `counts`, when the backend knows them, only reach an observer.
  void record_report(TimePoint now, std::optional<MotionCounts> counts = std::nullopt) noexcept;
  // The backend counted `count` dropped events (reports lost before they reached it), just now.
  void add_dropped(std::uint64_t count) noexcept;

  // The timing figures of the reports of the last TimingWindow::default_length seconds at `now`, computed
  // on the caller's thread from a copy (`scratch`, reused between calls). Any thread.
  LiveTiming timing(TimePoint now, TimingWindow::Copy& scratch) const;

  // Everything since the last clear that the report history holds (report_history.hpp), copied into
  // `out` (reused between calls) for the page's plots. Any thread.
  void copy_history(ReportHistory::Copy& out) const { m_history.copy(out); }

  // The live CPI trials, fed by record_report with the counts; restarted and read by the page's command.
  cpi::TrialTracker& cpi_trials() noexcept { return m_cpi_trials; }

  // Chatter and wheel blips since the last clear, as known now. Any thread.
  InputFaults input_faults() const;

  // Attaches `observer` (null detaches). Takes the lock, so no call to the previous observer is under way
  // once it returns. While none is attached the lock-free operations stay lock-free; while one is, they
  // take the lock, so that the observer sees them in the store's order.
  void set_observer(CaptureObserver* observer);

  // Set by the capture backend before it records its first point; a clear keeps it.
  void set_coordinate_space(CoordinateSpace space) noexcept {
    m_coordinate_space.store(space, std::memory_order_relaxed);
  }

  // Where the report times come from; set by the capture backend at start (default delivery).
  void set_time_source(TimeSource source) noexcept { m_time_source.store(source, std::memory_order_relaxed); }
  TimeSource time_source() const noexcept { return m_time_source.load(std::memory_order_relaxed); }

  // Set by the capture backend at start: where the button times come from (input_faults.hpp).
  void set_button_source(ButtonSource source) noexcept {
    m_button_source.store(source, std::memory_order_relaxed);
  }
  ButtonSource button_source() const noexcept { return m_button_source.load(std::memory_order_relaxed); }

  bool capture_enabled() const noexcept { return m_capture_enabled.load(std::memory_order_relaxed); }
  TimePoint started() const noexcept { return m_started; }

 private:
  struct AtomicButtons {
    std::array<std::atomic<bool>, mouse_button_count> held{};
  };
  struct AtomicCounts {
    // down and up counter per button, in MouseButton order: [2*b] down, [2*b+1] up
    std::array<std::atomic<std::uint64_t>, 2 * mouse_button_count> value{};
  };

  std::uint64_t micros_since_start(TimePoint now) const noexcept;
  // The lock and the observer to tell, for an operation that is lock-free while nothing observes the store;
  // both empty then.
  struct Observed {
    std::unique_lock<std::mutex> lock;
    CaptureObserver* observer = nullptr;
  };
  Observed observe() noexcept;
  void reset_locked() noexcept;  // the guarded part of clear
  void reset_atomics() noexcept;
  ButtonStates load_pressed() const noexcept;
  ButtonCounts load_counts() const noexcept;

  const TimePoint m_started;

  std::atomic<std::uint64_t> m_report_count{0};
  std::atomic<std::uint64_t> m_last_report_us{0};
  AtomicCounts m_button_counts;
  std::atomic<std::uint64_t> m_clear_signal{0};
  std::atomic<bool> m_capture_enabled{true};
  AtomicButtons m_pressed;
  std::atomic<bool> m_gesture_armed{false};
  std::atomic<CoordinateSpace> m_coordinate_space{CoordinateSpace::physical};
  std::atomic<CaptureObserver*> m_observer{nullptr};  // written under m_mutex
  std::atomic<TimeSource> m_time_source{TimeSource::delivery};
  std::atomic<ButtonSource> m_button_source{ButtonSource::unknown};
  TimingWindow m_timing;  // lock-free: written by record_report, copied by timing()
  // Lock-free: written by record_report, the button and wheel operations and add_dropped; copied by
  // copy_history().
  ReportHistory m_history;
  // Lock-free: written by record_report.
  cpi::TrialTracker m_cpi_trials;

  // Its own lock: taken for a button or wheel event (a few a second; a free-spinning wheel some hundreds) and
  // by input_faults(), never for a movement or a report. Taken after m_mutex where both are held.
  mutable std::mutex m_faults_mutex;
  InputFaultDetector m_faults;  // guarded by m_faults_mutex

  mutable std::mutex m_mutex;
  // Guarded by m_mutex from here on.
  std::vector<RateSample> m_rate_samples;
  // Pending points as a ring once it is full: m_pending_head is the index of the oldest point.
  std::vector<CapturePoint> m_pending_points;
  std::size_t m_pending_head = 0;
  TimePoint m_last_rate_update;
  double m_observed_rate = 0.0;
  std::uint32_t m_polling_rate = 0;
  std::pair<std::int32_t, std::int32_t> m_position{0, 0};
  bool m_has_position = false;
  std::int32_t m_max_x = 0;
  std::int32_t m_max_y = 0;
  std::int32_t m_wheel_delta = 0;
  std::uint64_t m_wheel_up_count = 0;
  std::uint64_t m_wheel_down_count = 0;
  std::int32_t m_side_wheel_delta = 0;
  std::uint64_t m_side_wheel_left_count = 0;
  std::uint64_t m_side_wheel_right_count = 0;
};

}  // namespace kestrav
