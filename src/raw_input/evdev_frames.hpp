// Portable assembly of evdev input events into reports: one frame per SYN_REPORT, carrying the kernel's
// stamp.
//
// Fed by the Linux evdev reader (linux_evdev_devices.hpp) and by tests; it reads no clock and no device, so a
// recorded stream replays exactly. A frame maps onto the neutral pointer interface (pointer_input.hpp): its
// button changes onto input_button, its counts onto input_motion at its time, its wheels onto input_wheel and
// input_horizontal_wheel (1/120 notch).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "raw_input/capture_state.hpp"
#include "raw_input/pointer_input.hpp"

namespace kestrav::evdev {

// Event types and codes, from linux/input-event-codes.h (stable kernel ABI); defined here so that this file
// also builds where that header does not exist.
inline constexpr std::uint16_t ev_syn = 0x00;
inline constexpr std::uint16_t ev_key = 0x01;
inline constexpr std::uint16_t ev_rel = 0x02;
inline constexpr std::uint16_t syn_report = 0;
inline constexpr std::uint16_t syn_dropped = 3;
inline constexpr std::uint16_t rel_x = 0x00;
inline constexpr std::uint16_t rel_y = 0x01;
inline constexpr std::uint16_t rel_hwheel = 0x06;
inline constexpr std::uint16_t rel_wheel = 0x08;
inline constexpr std::uint16_t rel_wheel_hi_res = 0x0b;   // 1/120 notch, kernel 5.0+
inline constexpr std::uint16_t rel_hwheel_hi_res = 0x0c;  // 1/120 notch, kernel 5.0+
inline constexpr std::uint16_t btn_left = 0x110;
inline constexpr std::uint16_t btn_right = 0x111;
inline constexpr std::uint16_t btn_middle = 0x112;
inline constexpr std::uint16_t btn_side = 0x113;   // back
inline constexpr std::uint16_t btn_extra = 0x114;  // forward

// One wheel notch in the interface's unit (WHEEL_DELTA; REL_WHEEL_HI_RES counts the same unit).
inline constexpr std::int32_t wheel_units_per_notch = 120;

// One input_event as read: its kernel stamp on the reader's clock, type, code and value.
struct Event {
  TimePoint time;
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
};

struct ButtonChange {
  MouseButton button = MouseButton::left;
  ButtonAction action = ButtonAction::press;
  friend bool operator==(const ButtonChange&, const ButtonChange&) = default;
};

// Which wheel codes a device has, as the caller learnt from the device (libevdev_has_event_code).
struct WheelCodes {
  bool hi_res_vertical = false;
  bool hi_res_horizontal = false;
};

// One report: everything between two SYN_REPORTs.
struct Frame {
  // Room for every button to go down and up twice in one report; changes beyond are not kept.
  static constexpr std::size_t max_button_changes = 2 * 2 * mouse_button_count;

  TimePoint time;  // the SYN_REPORT's stamp
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t wheel = 0;             // 1/120 notch, positive away from the user
  std::int32_t horizontal_wheel = 0;  // 1/120 notch, positive to the right
  // The notch codes (REL_WHEEL, REL_HWHEEL) of a device that also sends the high-resolution ones, in
  // notches; the fault detector holds the two against each other. 0 for other devices, whose notch code
  // is already in `wheel`.
  std::int32_t wheel_notches = 0;
  std::int32_t horizontal_wheel_notches = 0;
  WheelCodes codes;  // which wheels carry both codes
  std::array<ButtonChange, max_button_changes> button_changes{};
  std::size_t button_change_count = 0;
  // The frame that ends a resync after SYN_DROPPED: its button changes bring the state back to the
  // device's (libevdev sends them), but it is not a report of the device and must not be counted as one.
  bool resync = false;
};

class FrameAssembler {
 public:
  explicit FrameAssembler(WheelCodes wheel_codes) noexcept : m_wheel_codes(wheel_codes) {}

  // Takes one event; the finished frame when `event` is a SYN_REPORT. Unknown types and codes are ignored.
  // A SYN_DROPPED throws away the frame being built and counts one drop; the stream stays dropped until the
  // next SYN_REPORT, whose frame is marked `resync`.
  std::optional<Frame> feed(const Event& event) noexcept;

  // The reader's resync ended (libevdev's sync reads ran dry). libevdev ends a resync that changed state with
  // a SYN_REPORT, which already ended the drop; one that changed nothing sends no SYN_REPORT, and without
  // this the next real report would be taken for the resync's.
  void end_resync() noexcept;

  std::uint64_t drops() const noexcept { return m_drops; }
  bool dropped() const noexcept { return m_dropped; }

 private:
  void add_button(std::uint16_t code, std::int32_t value) noexcept;

  WheelCodes m_wheel_codes;
  Frame m_frame;
  std::uint64_t m_drops = 0;
  bool m_dropped = false;
};

}  // namespace kestrav::evdev
