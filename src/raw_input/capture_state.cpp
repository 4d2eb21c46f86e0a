#include "raw_input/capture_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrav {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Later minus earlier, never negative.
nanoseconds saturating_elapsed(TimePoint earlier, TimePoint later) noexcept {
  return later > earlier ? later - earlier : nanoseconds::zero();
}

std::int32_t saturating_sub(std::int32_t a, std::int32_t b) noexcept {
  const std::int64_t d = std::int64_t{a} - std::int64_t{b};
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// |v|, with |INT32_MIN| saturated to INT32_MAX rather than overflowing.
std::int32_t saturating_abs(std::int32_t v) noexcept {
  if (v == std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::max();
  return v < 0 ? -v : v;
}

// Round half away from zero into 0 .. UINT32_MAX.
std::uint32_t round_to_u32(double v) noexcept {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;  // also catches NaN
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

double seconds(nanoseconds d) noexcept {
  return static_cast<double>(d.count()) / 1e9;
}

std::size_t button_index(MouseButton b) noexcept {
  return static_cast<std::size_t>(b);
}

}  // namespace

CaptureState::CaptureState(TimePoint now) : m_started(now), m_last_rate_update(now) {
  m_rate_samples.reserve(reserved_samples);
  // Room for the whole bound, not only the first 1024: growing the queue would copy thousands of points
  // under the lock on the hook's path.
  m_pending_points.reserve(max_pending_points);
}

std::uint64_t CaptureState::micros_since_start(TimePoint now) const noexcept {
  // Whole microseconds; a steady_clock duration in nanoseconds cannot exceed UINT64_MAX microseconds.
  return static_cast<std::uint64_t>(duration_cast<microseconds>(saturating_elapsed(m_started, now)).count());
}

CaptureState::Observed CaptureState::observe() noexcept {
  if (m_observer.load(std::memory_order_acquire) == nullptr) return {};
  std::unique_lock lock(m_mutex);
  // Read again under the lock: a detach may have come first.
  CaptureObserver* observer = m_observer.load(std::memory_order_relaxed);
  return {std::move(lock), observer};
}

void CaptureState::set_observer(CaptureObserver* observer) {
  std::lock_guard lock(m_mutex);
  m_observer.store(observer, std::memory_order_release);
}

void CaptureState::record_movement(std::int32_t x, std::int32_t y) {
  if (!m_capture_enabled.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(m_mutex);
  if (CaptureObserver* observer = m_observer.load(std::memory_order_relaxed)) {
    // Checked again under the lock: a set_enabled(false) between the check above and the lock comes first
    // in the observed order, so the point must not count.
    if (!m_capture_enabled.load(std::memory_order_relaxed)) return;
    observer->moved(x, y);
  }
  CapturePoint point{0, 0, x, y, {}};
  if (m_has_position) {
    point.dx = saturating_sub(x, m_position.first);
    point.dy = saturating_sub(y, m_position.second);
  }
  m_has_position = true;
  m_position = {x, y};
  m_max_x = std::max(m_max_x, saturating_abs(x));
  m_max_y = std::max(m_max_y, saturating_abs(y));
  point.buttons = load_pressed();
  if (m_pending_points.size() < max_pending_points) {
    m_pending_points.push_back(point);
  } else {
    // Full: overwrite the oldest and move the ring's start past it.
    m_pending_points[m_pending_head] = point;
    m_pending_head = (m_pending_head + 1) % max_pending_points;
  }
}

void CaptureState::press_button(MouseButton button, TimePoint at) noexcept {
  const Observed observed = observe();
  const std::uint64_t at_us = micros_since_start(at);
  if (observed.observer != nullptr) observed.observer->button(button, true, at_us);
  {
    std::lock_guard lock(m_faults_mutex);
    m_faults.button(button, true, at_us);
  }
  const std::size_t b = button_index(button);
  m_history.add_button(at, button, true);
  m_pressed.held[b].store(true, std::memory_order_relaxed);
  m_button_counts.value[2 * b].fetch_add(1, std::memory_order_relaxed);
  if (m_pressed.held[button_index(MouseButton::left)].load(std::memory_order_relaxed) &&
      m_pressed.held[button_index(MouseButton::right)].load(std::memory_order_relaxed)) {
    m_gesture_armed.store(true, std::memory_order_relaxed);
  }
}

void CaptureState::release_button(MouseButton button, TimePoint at) noexcept {
  const Observed observed = observe();
  const std::uint64_t at_us = micros_since_start(at);
  if (observed.observer != nullptr) observed.observer->button(button, false, at_us);
  {
    std::lock_guard lock(m_faults_mutex);
    m_faults.button(button, false, at_us);
  }
  const std::size_t b = button_index(button);
  m_history.add_button(at, button, false);
  m_pressed.held[b].store(false, std::memory_order_relaxed);
  m_button_counts.value[2 * b + 1].fetch_add(1, std::memory_order_relaxed);
  if (!m_pressed.held[button_index(MouseButton::left)].load(std::memory_order_relaxed) &&
      !m_pressed.held[button_index(MouseButton::right)].load(std::memory_order_relaxed)) {
    if (m_gesture_armed.exchange(false, std::memory_order_relaxed)) {
      m_clear_signal.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

void CaptureState::record_wheel(std::int16_t data, bool horizontal, TimePoint at) {
  const std::int32_t steps = data / wheel_notch;  // truncates towards zero: ±119 is no notch
  std::lock_guard lock(m_mutex);
  if (CaptureObserver* observer = m_observer.load(std::memory_order_relaxed))
    observer->wheel(data, horizontal, micros_since_start(at));
  std::int32_t& delta = horizontal ? m_side_wheel_delta : m_wheel_delta;
  std::uint64_t& positive = horizontal ? m_side_wheel_right_count : m_wheel_up_count;
  std::uint64_t& negative = horizontal ? m_side_wheel_left_count : m_wheel_down_count;
  delta = std::clamp(delta + steps, -wheel_delta_limit, wheel_delta_limit);
  if (steps > 0) positive += static_cast<std::uint64_t>(steps);
  if (steps < 0) negative += static_cast<std::uint64_t>(-steps);
  m_history.add_wheel(at, steps);
}

void CaptureState::record_report(TimePoint now, std::optional<MotionCounts> counts) noexcept {
  const Observed observed = observe();
  if (!m_capture_enabled.load(std::memory_order_relaxed)) return;
  if (observed.observer != nullptr) {
    observed.observer->report(micros_since_start(now), counts ? &*counts : nullptr);
  }
  m_report_count.fetch_add(1, std::memory_order_relaxed);
  m_last_report_us.store(micros_since_start(now), std::memory_order_relaxed);
  m_timing.add_report(now);
  if (counts) {
    m_history.add_report(now, counts->dx, counts->dy);
    m_cpi_trials.add_counts(micros_since_start(now), counts->dx, counts->dy);
  } else {
    m_history.add_report(now);
    m_cpi_trials.add_uncounted();
  }
}

void CaptureState::record_wheel_event(WheelEvent event, TimePoint at) noexcept {
  event.at_us = micros_since_start(at);
  std::lock_guard lock(m_faults_mutex);
  m_faults.wheel(event);
}

InputFaults CaptureState::input_faults() const {
  std::lock_guard lock(m_faults_mutex);
  return m_faults.figures();
}

void CaptureState::add_dropped(std::uint64_t count) noexcept {
  const Observed observed = observe();
  if (!m_capture_enabled.load(std::memory_order_relaxed)) return;
  if (observed.observer != nullptr) observed.observer->dropped(count);
  m_timing.add_dropped(count);
  m_history.add_dropped(count);
}

LiveTiming CaptureState::timing(TimePoint now, TimingWindow::Copy& scratch) const {
  return m_timing.figures(now, time_source(), scratch);
}

CaptureReading CaptureState::take_reading(TimePoint now, std::vector<CapturePoint> spare) {
  CaptureReading reading;
  reading.coordinate_space = m_coordinate_space.load(std::memory_order_relaxed);
  const std::uint64_t now_us = micros_since_start(now);
  spare.clear();
  spare.reserve(max_pending_points);  // outside the lock; a no-op for a handed-back buffer
  std::size_t head = 0;
  {
    std::lock_guard lock(m_mutex);
    if (CaptureObserver* observer = m_observer.load(std::memory_order_relaxed)) {
      observer->reading_taken(now_us, reading.coordinate_space);
    }
    // Under the lock: a report counted between this load and the lock would be out of the observed order.
    const std::uint64_t count = m_report_count.load(std::memory_order_relaxed);
    reading.points.swap(m_pending_points);
    m_pending_points.swap(spare);
    head = std::exchange(m_pending_head, 0);

    const std::uint64_t last_report = m_last_report_us.load(std::memory_order_relaxed);
    const bool active = last_report != 0 && (now_us > last_report ? now_us - last_report : 0) <=
                                                static_cast<std::uint64_t>(activity_window.count());
    reading.active = active;

    m_rate_samples.push_back({count, now});
    const auto stale = std::find_if(m_rate_samples.begin(), m_rate_samples.end(), [&](const RateSample& s) {
      return saturating_elapsed(s.taken_at, now) <= sample_history;
    });
    m_rate_samples.erase(m_rate_samples.begin(), stale);  // the sample just appended always stays

    if (active) {
      if (saturating_elapsed(m_last_rate_update, now) >= rate_update_interval) {
        if (m_rate_samples.size() >= 2) {
          const RateSample& newest = m_rate_samples.back();
          const auto base =
              std::find_if(m_rate_samples.begin(), m_rate_samples.end(), [&](const RateSample& s) {
                return saturating_elapsed(s.taken_at, newest.taken_at) <= rate_span;
              });
          const double span = seconds(saturating_elapsed(base->taken_at, newest.taken_at));
          if (span >= min_rate_span_seconds && newest.report_count > base->report_count) {
            const double rate = static_cast<double>(newest.report_count - base->report_count) / span;
            if (rate > 0.0) {
              m_observed_rate = rate;
              m_polling_rate = nearest_standard_rate(rate);
            }
          }
        }
        m_last_rate_update = now;
      }
      reading.observed_rate = round_to_u32(m_observed_rate);
    } else {
      m_observed_rate = 0.0;
      m_last_rate_update = now;
      m_rate_samples.clear();
      m_rate_samples.push_back({count, now});
      reading.observed_rate = 0;
    }
    reading.polling_rate = m_polling_rate;

    if (m_observed_rate > 0.0) {
      const double nominal = nearest_standard_rate(m_observed_rate);
      const double percent = std::round(static_cast<double>(reading.observed_rate) * 1000.0 / nominal) / 10.0;
      reading.stability = std::min(percent, 100.0);
    }

    CaptureMetrics& m = reading.metrics;
    m.buttons = load_pressed();
    m.button_counts = load_counts();
    m.position = m_position;
    m.max_x = m_max_x;
    m.max_y = m_max_y;
    m.wheel_delta = m_wheel_delta;
    m.wheel_up_count = m_wheel_up_count;
    m.wheel_down_count = m_wheel_down_count;
    m.side_wheel_delta = m_side_wheel_delta;
    m.side_wheel_left_count = m_side_wheel_left_count;
    m.side_wheel_right_count = m_side_wheel_right_count;
    reading.clear_signal = m_clear_signal.load(std::memory_order_relaxed);
  }
  // The ring wrapped while full: restore oldest-first order outside the lock.
  if (head != 0) {
    std::rotate(reading.points.begin(), reading.points.begin() + static_cast<std::ptrdiff_t>(head),
                reading.points.end());
  }
  return reading;
}

void CaptureState::reset_locked() noexcept {
  m_pending_points.clear();
  m_pending_head = 0;
  m_rate_samples.clear();
  m_observed_rate = 0.0;
  m_polling_rate = 0;
  m_position = {0, 0};
  m_has_position = false;
  m_max_x = 0;
  m_max_y = 0;
  m_wheel_delta = 0;
  m_wheel_up_count = 0;
  m_wheel_down_count = 0;
  m_side_wheel_delta = 0;
  m_side_wheel_left_count = 0;
  m_side_wheel_right_count = 0;
}

void CaptureState::reset_atomics() noexcept {
  m_report_count.store(0, std::memory_order_relaxed);
  m_last_report_us.store(0, std::memory_order_relaxed);
  for (auto& counter : m_button_counts.value) counter.store(0, std::memory_order_relaxed);
  for (auto& flag : m_pressed.held) flag.store(false, std::memory_order_relaxed);
  m_gesture_armed.store(false, std::memory_order_relaxed);
  m_timing.restart();
  m_history.restart();
  std::lock_guard lock(m_faults_mutex);
  m_faults.reset();
}

void CaptureState::clear() {
  std::lock_guard lock(m_mutex);
  if (CaptureObserver* observer = m_observer.load(std::memory_order_relaxed)) observer->cleared();
  reset_locked();
  reset_atomics();
}

void CaptureState::set_enabled(bool enabled, TimePoint now) {
  // One lock for the whole switch, so that no observed operation falls between its parts.
  std::lock_guard lock(m_mutex);
  if (CaptureObserver* observer = m_observer.load(std::memory_order_relaxed)) {
    observer->enabled_set(enabled, micros_since_start(now));
  }
  m_capture_enabled.store(enabled, std::memory_order_relaxed);
  reset_locked();  // the rate figures too
  reset_atomics();
  if (enabled) m_last_rate_update = now;
}

ButtonStates CaptureState::load_pressed() const noexcept {
  const auto held = [this](MouseButton b) {
    return m_pressed.held[button_index(b)].load(std::memory_order_relaxed);
  };
  return {held(MouseButton::left), held(MouseButton::middle), held(MouseButton::right), held(MouseButton::x1),
          held(MouseButton::x2)};
}

ButtonCounts CaptureState::load_counts() const noexcept {
  const auto v = [this](std::size_t i) { return m_button_counts.value[i].load(std::memory_order_relaxed); };
  return {v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9)};
}

}  // namespace kestrav
