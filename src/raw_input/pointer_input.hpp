// The neutral pointer interface: the only way a capture backend reports what the mouse did.
//
// Callers: a capture backend's thread, "raw-input-capture" (the X11 thread; the Windows hook procedure and
// raw input through windows_mouse_messages.hpp; later the evdev reader), and the replay tool. One thread
// writes to a store at a time. Backends report; the store (capture_state.hpp) owns every rule: deltas,
// the clear gesture, the rate estimate, the wheel counts.
//
// Each entry point checks its arguments and refuses (returns false, changes nothing) what the store cannot
// take; it never has undefined behaviour, whatever a backend passes. Units:
//  - position: screen pixels, physical (X11 root coordinates, the Windows hook's `pt`); any int32;
//  - motion: the sensor's relative counts of one report (REL_X/REL_Y, RAWMOUSE lLastX/lLastY);
//  - wheel: 1/120 notch (WHEEL_DELTA, REL_WHEEL_HI_RES); vertical positive away from the user, horizontal
//    positive to the right; int16 range, the range of a raw record's wheel data;
//  - time: a TimePoint on the capture clock (steady_clock), the moment the report was made (the kernel's
//    stamp on evdev, the arrival on Windows and X11). Nothing here reads a clock.
//
// The entry points are inline: the hook path calls two of them per event and must stay within its budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "raw_input/capture_state.hpp"

namespace kestrav {

enum class ButtonAction : std::uint8_t { press, release };

// One of the five buttons went down or up. Only the state changes: a backend that knows the pointer's
// position reports it next, so that a point carries the new state (a click without motion is a point).
// Refused: a MouseButton or ButtonAction value outside its enumerators.
// `time` is when the device made the change (the chatter figures are measured on it).
inline bool input_button(CaptureState& store, MouseButton button, ButtonAction action, TimePoint time) noexcept {
  if (static_cast<std::size_t>(button) >= mouse_button_count) return false;
  switch (action) {
    case ButtonAction::press:
      store.press_button(button, time);
      return true;
    case ButtonAction::release:
      store.release_button(button, time);
      return true;
  }
  return false;
}

// The pointer is at (x, y): one point of the trace, carrying the buttons held now. Every int32 is taken;
// the store saturates deltas and magnitudes.
// noexcept: the Windows hook runs inside the system's input path, so an unexpected failure (a failed lock)
// ends the process rather than escaping into the system.
inline void input_position(CaptureState& store, std::int32_t x, std::int32_t y) noexcept {
  store.record_movement(x, y);
}

// A report was made at `time`: counted for the report rate and the activity. Refused: a time before the
// store's start, which has no place on its time line (a backend mixing clocks).
inline bool input_report(CaptureState& store, TimePoint time) noexcept {
  if (time < store.started()) return false;
  store.record_report(time);
  return true;
}

// One report's relative motion counts, made at `time`. A report that moved on either axis counts as a
// movement report; one that moved on neither (buttons or wheel only) counts nothing, as on Windows, where
// raw input alone sees those. The counts reach only an observer (a recording): the trace comes from
// positions.
inline bool input_motion(CaptureState& store, std::int32_t dx, std::int32_t dy, TimePoint time) noexcept {
  if (time < store.started()) return false;
  if (dx != 0 || dy != 0) store.record_report(time, MotionCounts{dx, dy});
  return true;
}

namespace detail {
inline bool wheel_amount_fits(std::int32_t amount) noexcept {
  return amount >= std::numeric_limits<std::int16_t>::min() &&
         amount <= std::numeric_limits<std::int16_t>::max();
}
}  // namespace detail

// The wheels turned by `amount` 1/120 notches. The store counts whole notches of each call (truncated
// towards zero, as raw input's wheel data has always been counted): a backend whose device reports
// fractions (REL_WHEEL_HI_RES at 30 a step) reports the matching REL_WHEEL notches times 120, or carries
// the remainder per device. Refused: an amount outside int16.
// One call is one wheel event the device made at `time`, counted and seen by the fault detector. A backend
// whose calls are not the device's events (evdev, which carries fractions between calls) counts with
// input_wheel_counts and reports each event with input_wheel_event.
inline bool input_wheel(CaptureState& store, std::int32_t amount, TimePoint time) noexcept {
  if (!detail::wheel_amount_fits(amount)) return false;
  store.record_wheel(static_cast<std::int16_t>(amount), false, time);
  store.record_wheel_event(WheelEvent{0, false, amount, std::nullopt}, time);
  return true;
}

inline bool input_horizontal_wheel(CaptureState& store, std::int32_t amount, TimePoint time) noexcept {
  if (!detail::wheel_amount_fits(amount)) return false;
  store.record_wheel(static_cast<std::int16_t>(amount), true, time);
  store.record_wheel_event(WheelEvent{0, true, amount, std::nullopt}, time);
  return true;
}

// Counted only: whole notches a backend carried together from the device's events.
inline bool input_wheel_counts(CaptureState& store, std::int32_t amount, bool horizontal, TimePoint time) noexcept {
  if (!detail::wheel_amount_fits(amount)) return false;
  store.record_wheel(static_cast<std::int16_t>(amount), horizontal, time);
  return true;
}

// Seen by the fault detector only: one wheel event as the device made it, at `time`.
inline void input_wheel_event(CaptureState& store, const WheelEvent& event, TimePoint time) noexcept {
  store.record_wheel_event(event, time);
}

}  // namespace kestrav
