/*
 * Builds one Frame per SYN_REPORT from a stream of evdev events. FrameAssembler::feed switches on
 * the event type: it sums relative motion and wheel values into the frame being built, saturating
 * at int32, and add_button appends button changes. A SYN_DROPPED discards that partial frame and
 * sets the dropped flag, which the next SYN_REPORT copies into its frame as `resync`; end_resync
 * clears the flag when no report closes the resync. The device's WheelCodes decide whether notch
 * or high-resolution values fill `wheel`.
 */
#include "raw_input/evdev_frames.hpp"

#include <limits>

namespace kestrav::evdev {
namespace {

// Only these five key codes name a mouse button; any other code yields nothing, and add_button
// then drops the event.
std::optional<MouseButton> button_of(std::uint16_t code) noexcept {
  switch (code) {
    case btn_left:
      return MouseButton::left;
    case btn_right:
      return MouseButton::right;
    case btn_middle:
      return MouseButton::middle;
    case btn_side:
      return MouseButton::x1;
    case btn_extra:
      return MouseButton::x2;
    default:
      return std::nullopt;
  }
}

// Sums saturate: a device may send any int32, and a frame must never overflow.
std::int32_t saturating_add(std::int32_t total, std::int64_t amount) noexcept {
  // Widening to int64 keeps the sum exact before clamping: a total of INT32_MAX plus 1 gives
  // 2147483648, which is clamped back to INT32_MAX rather than wrapping negative.
  const std::int64_t sum = static_cast<std::int64_t>(total) + amount;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

}  // namespace

void FrameAssembler::add_button(std::uint16_t code, std::int32_t value) noexcept {
  const std::optional<MouseButton> button = button_of(code);
  // Value 2 is autorepeat, which mice do not send and which changes nothing.
  if (!button || (value != 0 && value != 1)) return;
  // Once the fixed array is full, later changes in the same report are dropped silently.
  if (m_frame.button_change_count == m_frame.button_changes.size()) return;
  m_frame.button_changes[m_frame.button_change_count++] = {
      *button, value == 1 ? ButtonAction::press : ButtonAction::release};
}

void FrameAssembler::end_resync() noexcept {
  if (!m_dropped) return;
  // Only a pending drop is cleared, together with whatever was summed since it; with no drop
  // pending, the frame being built is left alone.
  m_dropped = false;
  m_frame = Frame{};
}

std::optional<Frame> FrameAssembler::feed(const Event& event) noexcept {
  switch (event.type) {
    case ev_syn:
      if (event.code == syn_dropped) {
        ++m_drops;
        m_dropped = true;
        m_frame = Frame{};
        return std::nullopt;
      }
      if (event.code == syn_report) {
        // The frame is copied out and m_frame reset, so the next event starts a new report; its
        // time is the SYN_REPORT's stamp, not that of its first event.
        Frame done = m_frame;
        done.time = event.time;
        done.codes = m_wheel_codes;
        done.resync = m_dropped;
        // Only the first frame after a drop is marked resync.
        m_dropped = false;
        m_frame = Frame{};
        return done;
      }
      // Other SYN codes neither end nor discard the frame.
      return std::nullopt;
    case ev_key:
      add_button(event.code, event.value);
      return std::nullopt;
    case ev_rel:
      switch (event.code) {
        case rel_x:
          m_frame.dx = saturating_add(m_frame.dx, event.value);
          break;
        case rel_y:
          m_frame.dy = saturating_add(m_frame.dy, event.value);
          break;
        // NOTE: a device with the high-resolution codes sends the low-resolution ones for the same motion
        // too (kernel 5.0+, Documentation/input/event-codes.rst): count one or the other, never both.
        case rel_wheel:
          // Without a high-resolution code, the notch code is the only source and is scaled: a
          // value of 1 adds 120. With one, notches go to wheel_notches alone, so `wheel` holds
          // only the high-resolution units.
          if (!m_wheel_codes.hi_res_vertical) {
            m_frame.wheel = saturating_add(m_frame.wheel, std::int64_t{event.value} * wheel_units_per_notch);
          } else {
            m_frame.wheel_notches = saturating_add(m_frame.wheel_notches, event.value);
          }
          break;
        case rel_hwheel:
          if (!m_wheel_codes.hi_res_horizontal) {
            m_frame.horizontal_wheel =
                saturating_add(m_frame.horizontal_wheel, std::int64_t{event.value} * wheel_units_per_notch);
          } else {
            m_frame.horizontal_wheel_notches = saturating_add(m_frame.horizontal_wheel_notches, event.value);
          }
          break;
        case rel_wheel_hi_res:
          // Counted only when the device has this code; its value is already in 1/120 notch.
          if (m_wheel_codes.hi_res_vertical) m_frame.wheel = saturating_add(m_frame.wheel, event.value);
          break;
        case rel_hwheel_hi_res:
          if (m_wheel_codes.hi_res_horizontal) {
            m_frame.horizontal_wheel = saturating_add(m_frame.horizontal_wheel, event.value);
          }
          break;
        default:
          break;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace kestrav::evdev
