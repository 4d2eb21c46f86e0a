#include "raw_input/evdev_pointer.hpp"

#include <algorithm>
#include <limits>

#include "raw_input/pointer_input.hpp"

namespace kestrav::evdev {
namespace {

// The most whole notches one call can take: input_wheel refuses amounts outside int16.
constexpr std::int32_t max_call_amount =
    std::numeric_limits<std::int16_t>::max() / wheel_units_per_notch * wheel_units_per_notch;

// Adds `amount` to `carried` and reports the whole notches in one call; keeps the fraction. One report's
// wheel is bounded by what one call takes (273 notches): no wheel turns that far in one report, and a
// device that claims more (a saturated frame sums to 17.9 million notches) must not cost the capture thread
// one store call per 273 of them. The excess is dropped.
template <class Report>
void report_wheel(std::int32_t amount, std::int32_t& carried, Report report) noexcept {
  // int64: a saturated frame plus a carried fraction must not overflow.
  const std::int64_t total = std::int64_t{carried} + amount;
  const std::int64_t whole = total / wheel_units_per_notch * wheel_units_per_notch;  // truncates towards zero
  carried = static_cast<std::int32_t>(total - whole);
  if (whole != 0)
    report(static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, -max_call_amount, max_call_amount)));
}

// The frame's wheel as one event for the fault detector: its high-resolution amount, and its notch code
// where the device sends both. A frame with the notch code only (a high-resolution remainder elsewhere) is
// an event too: the codes then disagree, which is what the detector counts.
void report_wheel_event(CaptureState& store, TimePoint time, bool horizontal, std::int32_t amount,
                        std::int32_t notches, bool both_codes) noexcept {
  if (amount == 0 && notches == 0) return;
  input_wheel_event(store, WheelEvent{0, horizontal, amount, both_codes ? std::optional(notches) : std::nullopt},
                    time);
}

}  // namespace

bool report_frame(CaptureState& store, const Frame& frame, WheelRemainder& remainder) noexcept {
  for (std::size_t i = 0; i < frame.button_change_count; ++i) {
    input_button(store, frame.button_changes[i].button, frame.button_changes[i].action, frame.time);
  }
  if (frame.resync) return true;
  const bool accepted = input_motion(store, frame.dx, frame.dy, frame.time);
  report_wheel_event(store, frame.time, false, frame.wheel, frame.wheel_notches, frame.codes.hi_res_vertical);
  report_wheel_event(store, frame.time, true, frame.horizontal_wheel, frame.horizontal_wheel_notches,
                     frame.codes.hi_res_horizontal);
  report_wheel(frame.wheel, remainder.vertical, [&store, &frame](std::int32_t amount) {
    input_wheel_counts(store, amount, false, frame.time);
  });
  report_wheel(frame.horizontal_wheel, remainder.horizontal, [&store, &frame](std::int32_t amount) {
    input_wheel_counts(store, amount, true, frame.time);
  });
  return accepted;
}

}  // namespace kestrav::evdev
