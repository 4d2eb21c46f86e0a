// Switch chatter and wheel blips, classified from the times of button and wheel events.
//
// Per button, over its presses and releases in time order: every release R followed by a press P of the
// same button is one pair, with
//   g = t(P) − t(R)                                   the gap;
//   h = t(R) − t(the press before R)                  how long it was held (unbounded when there is none);
//   n = t(the release after P) − t(R)                 (unbounded while there is none).
// A pair takes the first class that fits (classify_gap):
//   press_bounce      h + g < 25 ms   the second press came within libinput's bounce window of the first;
//   release_bounce    n < 25 ms       the next release came within the bounce window of this one;
//   spurious_release  h ≥ 25 ms and g < 12 ms   a held button lost contact (libinput's spurious window)
//                                     and stayed down afterwards;
//   suspect           g < 80 ms       faster than people double-click on purpose, but no proof;
//   clean.
// NOTE: a release bounce is tested before a spurious release. The other way round, a release that bounces
// (R, P 4 ms later, R 8 ms after the first) would be called a lost contact of a held button, since the
// button was held before it; what tells the two apart is whether the button stays down after P.
// Chatter is press_bounce + release_bounce + spurious_release.
//
// Wheels, vertical and horizontal apart, each event with its signed amount in 1/120 notch:
//   - a stroke is a run of events with no gap over 300 ms;
//   - a reverse blip is an event of at most one notch whose sign differs from both its neighbours in the
//     stroke, each neighbour within 100 ms of it;
//   - a leading blip is the first event of a stroke, of at most one notch, whose sign differs from the next
//     two events, the second of them within 150 ms of it;
//   - where the device sends both the notch and the high-resolution code (evdev), a stroke whose
//     high-resolution sum is not 120 × its notch sum within ±119 is a mismatched stroke.
//
// Times are microseconds on one time line, passed in; nothing here reads a clock. Events must come in time
// order per button and per wheel (an earlier time than the last is taken as the last's). The detector is
// incremental: a class that depends on an event still to come (the release after P, the neighbours after a
// wheel event) is settled when that event comes, and figures() reports what is known now, taking what has
// not come as absent. Fed a whole recording, figures() after the last event is the batch answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "raw_input/mouse_button.hpp"

namespace kestrav {

// The windows of the classes, in µs.
inline constexpr std::uint64_t bounce_window_us = 25'000;    // libinput's DEBOUNCE_TIMEOUT_BOUNCE
inline constexpr std::uint64_t spurious_window_us = 12'000;  // libinput's DEBOUNCE_TIMEOUT_SPURIOUS
inline constexpr std::uint64_t suspect_window_us = 80'000;   // people double-click 80 ms apart at the fastest

inline constexpr std::int32_t one_notch_units = 120;  // WHEEL_DELTA, REL_WHEEL_HI_RES's notch

inline constexpr std::uint64_t stroke_gap_us = 300'000;
inline constexpr std::uint64_t reverse_blip_window_us = 100'000;
inline constexpr std::uint64_t leading_blip_window_us = 150'000;

enum class GapClass : std::uint8_t { press_bounce, spurious_release, release_bounce, suspect, clean };
// "press_bounce", "spurious_release", "release_bounce", "suspect", "clean".
std::string_view gap_class_code(GapClass c) noexcept;

// Where the button events' times come from, and so how far the figures can be trusted:
//  - kernel: evdev, the kernel's stamps, before any filter: the trusted source;
//  - hook: Windows' low-level hook, stamped on delivery: fine at the scale of these windows;
//  - x_server: X11, stamped on delivery after the input stack (libinput) has already dropped bounces
//    under 25 ms: press and release bounces cannot be seen;
//  - unknown: a recording or a test that does not say.
enum class ButtonSource : std::uint8_t { unknown, kernel, hook, x_server };
std::string_view button_source_code(ButtonSource source) noexcept;

// The class of one release-press pair. `held_us` and `next_release_us` are absent when unbounded.
GapClass classify_gap(std::optional<std::uint64_t> held_us, std::uint64_t gap_us,
                      std::optional<std::uint64_t> next_release_us) noexcept;

inline bool is_chatter(GapClass c) noexcept {
  return c == GapClass::press_bounce || c == GapClass::spurious_release || c == GapClass::release_bounce;
}

// The gap histogram: log-scaled bins from 0.1 ms to 500 ms, ten a decade (37 bins). Bin i holds gaps from
// gap_bin_edges_us[i] up to, not including, gap_bin_edges_us[i + 1]; gaps under 0.1 ms fall into bin 0,
// gaps of 500 ms and more into none (they are counted as `gaps_over`).
inline constexpr std::size_t gap_bin_count = 37;
extern const std::array<std::uint64_t, gap_bin_count + 1> gap_bin_edges_us;
// The bin of a gap, or gap_bin_count for one of 500 ms or more.
std::size_t gap_bin(std::uint64_t gap_us) noexcept;

struct ButtonFaults {
  std::uint64_t presses = 0;
  std::uint64_t releases = 0;
  std::uint64_t press_bounce = 0;
  std::uint64_t release_bounce = 0;
  std::uint64_t spurious_release = 0;
  std::uint64_t suspect = 0;
  std::uint64_t clean = 0;
  std::optional<std::uint64_t> shortest_gap_us;  // over every pair; absent without one
  // The longest span a debounce filter must cover to swallow the chatter seen (debounce_span_us); absent
  // without chatter.
  std::optional<std::uint64_t> longest_chatter_span_us;
  std::array<std::uint32_t, gap_bin_count> gap_histogram{};
  std::uint64_t gaps_over = 0;

  std::uint64_t chatter() const noexcept { return press_bounce + release_bounce + spurious_release; }
  // Chatter per 100 presses; absent without presses.
  std::optional<double> chatter_per_100_presses() const noexcept;
  friend bool operator==(const ButtonFaults&, const ButtonFaults&) = default;
};

// The span a debounce filter has to cover to hide a pair of class `c`: from the first press to the second
// (h + g) for a press bounce, the lost contact (g) for a spurious release, from the release to the next
// (n) for a release bounce. Absent for the other classes.
std::optional<std::uint64_t> debounce_span_us(GapClass c, std::optional<std::uint64_t> held_us,
                                              std::uint64_t gap_us,
                                              std::optional<std::uint64_t> next_release_us) noexcept;

// One direction of a wheel, for the guided notch count: events, the notches they amount to and their
// high-resolution units. `notches` is the device's notch code where it sends one (evdev REL_WHEEL), else
// the amount over 120, truncated; `units` the amount in 1/120 notch (REL_WHEEL_HI_RES on evdev).
struct WheelDirectionCounts {
  std::uint64_t events = 0;
  std::int64_t notches = 0;
  std::int64_t units = 0;
  friend bool operator==(const WheelDirectionCounts&, const WheelDirectionCounts&) = default;
};

struct WheelFaults {
  std::uint64_t events = 0;
  std::uint64_t strokes = 0;
  std::uint64_t reverse_blips = 0;
  std::uint64_t leading_blips = 0;
  // Strokes in which both codes came and did not agree; absent while no event carried both.
  std::optional<std::uint64_t> mismatched_strokes;
  WheelDirectionCounts positive;  // away from the user, or to the right
  WheelDirectionCounts negative;
  friend bool operator==(const WheelFaults&, const WheelFaults&) = default;
};

// A pair as it was classified, newest last: what the guided double-click step reads.
struct RecentGap {
  std::uint64_t number = 0;  // 1 for the session's first pair, counting every button
  MouseButton button = MouseButton::left;
  std::uint64_t press_us = 0;  // the time of P
  std::uint64_t gap_us = 0;
  GapClass gap_class = GapClass::clean;  // as known now: a release bounce may still show
  friend bool operator==(const RecentGap&, const RecentGap&) = default;
};

struct InputFaults {
  static constexpr std::size_t recent_capacity = 16;

  std::array<ButtonFaults, mouse_button_count> buttons{};  // in MouseButton order
  WheelFaults vertical;
  WheelFaults horizontal;
  std::array<RecentGap, recent_capacity> recent{};  // the last `recent_count` pairs, oldest first
  std::size_t recent_count = 0;
  std::uint64_t pairs = 0;  // every pair so far

  // The longest chatter span over every button; absent without chatter.
  std::optional<std::uint64_t> longest_chatter_span_us() const noexcept;
  friend bool operator==(const InputFaults&, const InputFaults&) = default;
};

// One wheel event. `notches` is the device's own notch code of the same event where it sends both codes
// (evdev with REL_WHEEL_HI_RES), absent otherwise.
struct WheelEvent {
  std::uint64_t at_us = 0;
  bool horizontal = false;
  std::int32_t amount = 0;  // 1/120 notch
  std::optional<std::int32_t> notches;
};

class InputFaultDetector {
 public:
  void button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept;
  void wheel(const WheelEvent& event) noexcept;
  // The figures as known now.
  InputFaults figures() const noexcept;
  void reset() noexcept { *this = InputFaultDetector{}; }

 private:
  struct PendingPair {
    std::optional<std::uint64_t> held_us;
    std::uint64_t gap_us = 0;
    std::uint64_t release_us = 0;
    std::size_t recent_slot = 0;  // where its RecentGap is, while still among the recent ones
    std::uint64_t number = 0;
  };
  struct ButtonTrack {
    std::optional<std::uint64_t> last_press_us;
    std::optional<std::uint64_t> last_release_us;
    bool last_was_release = false;
    std::optional<PendingPair> pending;  // a pair whose next release has not come
    std::uint64_t last_us = 0;
  };
  struct WheelSample {
    std::uint64_t at_us = 0;
    std::int32_t amount = 0;
  };
  struct WheelTrack {
    // The current stroke's last three events, newest last (count of them valid), and whether its first
    // event is still awaiting its leading-blip decision.
    std::array<WheelSample, 3> last{};
    std::size_t count = 0;
    std::uint64_t stroke_events = 0;
    std::int64_t stroke_units = 0;
    std::int64_t stroke_notches = 0;
    bool stroke_has_codes = false;
    bool any_codes = false;
    WheelFaults faults;
  };

  static void add_pair(ButtonFaults& faults, GapClass c, std::optional<std::uint64_t> held_us,
                       std::uint64_t gap_us, std::optional<std::uint64_t> next_release_us) noexcept;
  void settle(MouseButton button, ButtonTrack& track, std::optional<std::uint64_t> next_release_us) noexcept;
  static void end_stroke(WheelTrack& track) noexcept;
  static void settle_middle(WheelTrack& track) noexcept;
  static void settle_leading(WheelTrack& track) noexcept;

  std::array<ButtonTrack, mouse_button_count> m_tracks{};
  InputFaults m_settled;  // every settled pair; pending pairs are added by figures()
  WheelTrack m_vertical;
  WheelTrack m_horizontal;
};

}  // namespace kestrav
