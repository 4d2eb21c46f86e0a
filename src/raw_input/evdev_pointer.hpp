// An evdev frame reported through the neutral pointer interface (pointer_input.hpp), for the evdev capture
// backend: the frame assembler decides what a report is, this only forwards it.
#pragma once

#include <cstdint>

#include "raw_input/capture_state.hpp"
#include "raw_input/evdev_frames.hpp"

namespace kestrav::evdev {

// The fractions of a notch not reported yet, per device and in 1/120 notch: the store counts whole notches
// of each call, and a high-resolution wheel turns 30 (or fewer) at a time.
struct WheelRemainder {
  std::int32_t vertical = 0;
  std::int32_t horizontal = 0;
};

// Reports `frame`: its button changes in order, its motion at its time (input_motion), and its wheels in
// whole notches (120 each), the rest carried in `remainder`. A resync frame reports its button changes only:
// it brings the button state back, but it is no report of the device. evdev has no screen position: the
// caller reports positions (input_position) as it knows them. False when the store refused the motion (a
// time before its start); the buttons and wheels are reported anyway.
bool report_frame(CaptureState& store, const Frame& frame, WheelRemainder& remainder) noexcept;

}  // namespace kestrav::evdev
