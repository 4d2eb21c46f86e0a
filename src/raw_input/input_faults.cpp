/*
 * Detects faults in button and wheel input. InputFaultDetector::button pairs each release with the
 * following press into a PendingPair (hold and gap). The pair stays pending until that button's
 * next release, because release bounce depends on it. settle then classifies the pair and add_pair
 * adds it to the button's counts and histogram. Wheel events form strokes split by gaps over
 * stroke_gap_us. Each stroke keeps its last three samples to spot direction-reversing blips, and
 * sums units against notch codes to catch mismatched strokes. figures returns a copy as if every
 * pending pair and open stroke ended now.
 */
#include "raw_input/input_faults.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kestrav {
namespace {

// Clamps instead of wrapping, so a huge hold plus a gap stays outside every window.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::array<std::uint64_t, gap_bin_count + 1> make_gap_bin_edges() {
  std::array<std::uint64_t, gap_bin_count + 1> edges{};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // 100 µs × 10^(i/10), rounded to whole µs; the last edge is 500 ms, not 10^3.7 × 100 µs (501.2 ms).
    edges[i] = static_cast<std::uint64_t>(std::llround(100.0 * std::pow(10.0, static_cast<double>(i) / 10.0)));
  }
  edges.back() = 500'000;
  return edges;
}

// Zero is opposite to nothing, so a zero amount never makes a blip.
bool opposite(std::int32_t a, std::int32_t b) noexcept {
  return (a > 0 && b < 0) || (a < 0 && b > 0);
}

bool at_most_one_notch(std::int32_t amount) noexcept {
  return amount >= -one_notch_units && amount <= one_notch_units;
}

}  // namespace

// Built once at static initialisation; gap_bin's binary search needs these edges to be ascending.
const std::array<std::uint64_t, gap_bin_count + 1> gap_bin_edges_us = make_gap_bin_edges();

std::string_view gap_class_code(GapClass c) noexcept {
  switch (c) {
    case GapClass::press_bounce:
      return "press_bounce";
    case GapClass::spurious_release:
      return "spurious_release";
    case GapClass::release_bounce:
      return "release_bounce";
    case GapClass::suspect:
      return "suspect";
    case GapClass::clean:
      break;
  }
  return "clean";
}

std::string_view button_source_code(ButtonSource source) noexcept {
  switch (source) {
    case ButtonSource::kernel:
      return "kernel";
    case ButtonSource::hook:
      return "hook";
    case ButtonSource::x_server:
      return "x_server";
    case ButtonSource::unknown:
      break;
  }
  return "unknown";
}

GapClass classify_gap(std::optional<std::uint64_t> held_us, std::uint64_t gap_us,
                      std::optional<std::uint64_t> next_release_us) noexcept {
  // Tests run in order, so a hold plus gap inside the bounce window is a press bounce even if the
  // next hold is short.
  if (held_us && saturating_add(*held_us, gap_us) < bounce_window_us) return GapClass::press_bounce;
  if (next_release_us && *next_release_us < bounce_window_us) return GapClass::release_bounce;
  // An unknown hold (no press seen before the release) counts as a long one.
  if ((!held_us || *held_us >= bounce_window_us) && gap_us < spurious_window_us) {
    return GapClass::spurious_release;
  }
  if (gap_us < suspect_window_us) return GapClass::suspect;
  return GapClass::clean;
}

std::optional<std::uint64_t> debounce_span_us(GapClass c, std::optional<std::uint64_t> held_us,
                                              std::uint64_t gap_us,
                                              std::optional<std::uint64_t> next_release_us) noexcept {
  switch (c) {
    case GapClass::press_bounce:
      // The chatter span runs from the first press through the re-press, i.e. hold plus gap.
      return held_us ? std::optional(saturating_add(*held_us, gap_us)) : std::nullopt;
    case GapClass::spurious_release:
      return gap_us;
    case GapClass::release_bounce:
      return next_release_us;
    case GapClass::suspect:
    case GapClass::clean:
      break;
  }
  return std::nullopt;
}

std::size_t gap_bin(std::uint64_t gap_us) noexcept {
  // Gaps at or past the last edge get index gap_bin_count, which add_pair counts as gaps_over.
  if (gap_us >= gap_bin_edges_us.back()) return gap_bin_count;
  // The first edge above the gap closes its bin; gaps under the first edge share bin 0.
  const auto above = std::upper_bound(gap_bin_edges_us.begin() + 1, gap_bin_edges_us.end(), gap_us);
  return static_cast<std::size_t>(above - gap_bin_edges_us.begin()) - 1;
}

std::optional<double> ButtonFaults::chatter_per_100_presses() const noexcept {
  // No rate without presses, rather than a division by zero.
  if (presses == 0) return std::nullopt;
  return static_cast<double>(chatter()) * 100.0 / static_cast<double>(presses);
}

std::optional<std::uint64_t> InputFaults::longest_chatter_span_us() const noexcept {
  std::optional<std::uint64_t> longest;
  for (const ButtonFaults& b : buttons) {
    if (b.longest_chatter_span_us && (!longest || *b.longest_chatter_span_us > *longest)) {
      longest = b.longest_chatter_span_us;
    }
  }
  return longest;
}

void InputFaultDetector::add_pair(ButtonFaults& faults, GapClass c, std::optional<std::uint64_t> held_us,
                                  std::uint64_t gap_us, std::optional<std::uint64_t> next_release_us) noexcept {
  switch (c) {
    case GapClass::press_bounce:
      ++faults.press_bounce;
      break;
    case GapClass::spurious_release:
      ++faults.spurious_release;
      break;
    case GapClass::release_bounce:
      ++faults.release_bounce;
      break;
    case GapClass::suspect:
      ++faults.suspect;
      break;
    case GapClass::clean:
      ++faults.clean;
      break;
  }
  // The shortest gap is tracked over every class, clean pairs included.
  if (!faults.shortest_gap_us || gap_us < *faults.shortest_gap_us) faults.shortest_gap_us = gap_us;
  if (const std::optional<std::uint64_t> span = debounce_span_us(c, held_us, gap_us, next_release_us)) {
    if (!faults.longest_chatter_span_us || *span > *faults.longest_chatter_span_us) {
      faults.longest_chatter_span_us = span;
    }
  }
  const std::size_t bin = gap_bin(gap_us);
  if (bin < gap_bin_count) {
    ++faults.gap_histogram[bin];
  } else {
    ++faults.gaps_over;
  }
}

void InputFaultDetector::settle(MouseButton button, ButtonTrack& track,
                                std::optional<std::uint64_t> next_release_us) noexcept {
  // Copied before reset, since resetting the optional destroys the value it holds.
  const PendingPair pair = *track.pending;
  track.pending.reset();
  const GapClass c = classify_gap(pair.held_us, pair.gap_us, next_release_us);
  add_pair(m_settled.buttons[static_cast<std::size_t>(button)], c, pair.held_us, pair.gap_us, next_release_us);
  // Replaces the provisional class that was recorded at the press; if the entry has already been
  // shifted out of `recent`, nothing changes.
  for (std::size_t i = 0; i < m_settled.recent_count; ++i) {
    if (m_settled.recent[i].number == pair.number) m_settled.recent[i].gap_class = c;
  }
}

void InputFaultDetector::button(MouseButton button, bool pressed, std::uint64_t at_us) noexcept {
  const auto index = static_cast<std::size_t>(button);
  if (index >= mouse_button_count) return;
  ButtonTrack& track = m_tracks[index];
  ButtonFaults& faults = m_settled.buttons[index];
  // Stamps are raised to the button's last stamp, never lowered, so the subtractions below cannot
  // wrap.
  const std::uint64_t t = std::max(at_us, track.last_us);
  track.last_us = t;
  if (!pressed) {
    ++faults.releases;
    // The next release is measured from the pair's own release, so it spans gap plus new hold:
    // release 1000, press 1500, release 2300 gives 1300.
    if (track.pending) settle(button, track, t - track.pending->release_us);
    track.last_release_us = t;
    track.last_was_release = true;
    return;
  }
  ++faults.presses;
  // Only a press after a seen release forms a pair; the first press of a button just records its
  // time.
  if (track.last_was_release && track.last_release_us) {
    const std::uint64_t release = *track.last_release_us;
    PendingPair pair;
    pair.held_us = track.last_press_us ? std::optional(release - *track.last_press_us) : std::nullopt;
    pair.gap_us = t - release;
    pair.release_us = release;
    // Pair numbers start at 1 and tie the recent entry to its pair.
    pair.number = ++m_settled.pairs;
    // A press after a press (a pair still pending when its button goes down again) cannot happen with
    // releases in between; a pending pair here is one whose next release never came: it stays unbounded.
    if (track.pending) settle(button, track, std::nullopt);
    track.pending = pair;
    // Keeps the newest recent_capacity gaps by shifting the oldest out.
    if (m_settled.recent_count == InputFaults::recent_capacity) {
      std::move(m_settled.recent.begin() + 1, m_settled.recent.end(), m_settled.recent.begin());
      --m_settled.recent_count;
    }
    m_settled.recent[m_settled.recent_count++] =
        RecentGap{pair.number, button, t, pair.gap_us, classify_gap(pair.held_us, pair.gap_us, std::nullopt)};
  }
  track.last_press_us = t;
  track.last_was_release = false;
}

void InputFaultDetector::end_stroke(WheelTrack& track) noexcept {
  if (track.stroke_has_codes) {
    const std::int64_t expected = track.stroke_notches * one_notch_units;
    const std::int64_t off = track.stroke_units - expected;
    // A stroke passes while its units stay less than one notch from its notch count times one
    // notch in either direction.
    if (off > one_notch_units - 1 || off < -(one_notch_units - 1)) {
      // The first mismatch turns the empty optional into a count.
      track.faults.mismatched_strokes = track.faults.mismatched_strokes.value_or(0) + 1;
    }
  }
  track.count = 0;
  track.stroke_events = 0;
  track.stroke_units = 0;
  track.stroke_notches = 0;
  track.stroke_has_codes = false;
}

// The middle of the last three events of a stroke against its two neighbours.
void InputFaultDetector::settle_middle(WheelTrack& track) noexcept {
  const WheelSample& before = track.last[0];
  const WheelSample& middle = track.last[1];
  const WheelSample& after = track.last[2];
  // A reverse blip is a middle event of at most one notch, against the direction of both
  // neighbours, each neighbour within reverse_blip_window_us of it.
  if (at_most_one_notch(middle.amount) && opposite(middle.amount, before.amount) &&
      opposite(middle.amount, after.amount) && middle.at_us - before.at_us <= reverse_blip_window_us &&
      after.at_us - middle.at_us <= reverse_blip_window_us) {
    ++track.faults.reverse_blips;
  }
}

// The first event of a stroke against the next two; called when the stroke's third event came.
void InputFaultDetector::settle_leading(WheelTrack& track) noexcept {
  const WheelSample& first = track.last[0];
  if (at_most_one_notch(first.amount) && opposite(first.amount, track.last[1].amount) &&
      opposite(first.amount, track.last[2].amount) &&
      track.last[2].at_us - first.at_us <= leading_blip_window_us) {
    ++track.faults.leading_blips;
  }
}

void InputFaultDetector::wheel(const WheelEvent& event) noexcept {
  WheelTrack& track = event.horizontal ? m_horizontal : m_vertical;
  if (event.amount == 0) {
    // A notch code without high-resolution units in its report: no movement of its own, but part of the
    // open stroke's sums, where the two codes are held against each other.
    if (event.notches && *event.notches != 0 && track.count > 0 &&
        event.at_us <= track.last[track.count - 1].at_us + stroke_gap_us) {
      track.stroke_notches += *event.notches;
      track.stroke_has_codes = true;
      track.any_codes = true;
    }
    return;
  }
  std::uint64_t t = event.at_us;
  if (track.count > 0) {
    const std::uint64_t last = track.last[track.count - 1].at_us;
    t = std::max(t, last);
    // A pause longer than stroke_gap_us closes the stroke and empties the sample window, so the
    // event below opens a new stroke.
    if (t - last > stroke_gap_us) end_stroke(track);
  }
  if (track.count == 0) ++track.faults.strokes;
  ++track.faults.events;
  ++track.stroke_events;

  WheelDirectionCounts& direction = event.amount > 0 ? track.faults.positive : track.faults.negative;
  // Without a notch code, notches come from the units by truncation towards zero.
  const std::int32_t notches = event.notches.value_or(event.amount / one_notch_units);
  ++direction.events;
  direction.notches += notches;
  direction.units += event.amount;
  if (event.notches) {
    track.stroke_has_codes = true;
    track.any_codes = true;
    track.stroke_notches += *event.notches;
    track.stroke_units += event.amount;
  }

  if (track.count == track.last.size()) {
    std::move(track.last.begin() + 1, track.last.end(), track.last.begin());
    --track.count;
  }
  track.last[track.count++] = WheelSample{t, event.amount};
  // The middle sample is judged each time the window is full; the leading check runs only on a
  // stroke's third event.
  if (track.count == 3) {
    settle_middle(track);
    if (track.stroke_events == 3) settle_leading(track);
  }
}

InputFaults InputFaultDetector::figures() const noexcept {
  // Works on a copy, so pending pairs are counted without settling them in the detector.
  InputFaults out = m_settled;
  for (std::size_t i = 0; i < mouse_button_count; ++i) {
    if (const std::optional<PendingPair>& pair = m_tracks[i].pending) {
      add_pair(out.buttons[i], classify_gap(pair->held_us, pair->gap_us, std::nullopt), pair->held_us,
               pair->gap_us, std::nullopt);
    }
  }
  const auto wheel_figures = [](const WheelTrack& track) {
    // The open stroke counts as ended now.
    WheelTrack ended = track;
    if (ended.count > 0) end_stroke(ended);
    // Left empty when no notch code was ever seen, and set to 0 when codes were seen but no stroke
    // mismatched: "not measurable" differs from "none".
    if (ended.any_codes && !ended.faults.mismatched_strokes) ended.faults.mismatched_strokes = 0;
    return ended.faults;
  };
  out.vertical = wheel_figures(m_vertical);
  out.horizontal = wheel_figures(m_horizontal);
  return out;
}

}  // namespace kestrav
