/*
 * Appends a mouse's input-fault counters to a string as JSON text: one object per button, in the
 * tools' listing order, then the vertical and horizontal wheels. append_input_faults_members
 * writes bare members without surrounding braces, so a caller can place them inside its own
 * object. The `detail` flag adds chatter, the gap histogram and per-direction wheel counts.
 * append_input_faults_json opens an object and writes the members with detail on. It then adds the
 * recent gaps, the pair count, the button source and the histogram's bin edges.
 */
#include "lib/input_faults_json.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "util/json_writer.hpp"

namespace kestrav {
namespace {

// The buttons in the order the tools list them.
constexpr std::array<MouseButton, mouse_button_count> listed_buttons{
    MouseButton::left, MouseButton::right, MouseButton::middle, MouseButton::x1, MouseButton::x2};

// `text` carries its own leading brace or comma plus the key, so the order of calls alone decides
// the JSON punctuation.
template <class Int>
void member(std::string& out, std::string_view text, Int value) {
  out += text;
  append_json_integer(out, value);
}

// An empty optional is written as null, so a figure that has no value stays distinct from a count
// of zero.
template <class Int>
void member(std::string& out, std::string_view text, const std::optional<Int>& value) {
  out += text;
  if (value) {
    append_json_integer(out, *value);
  } else {
    out += "null";
  }
}

void append_button(std::string& out, const ButtonFaults& b, bool detail) {
  member(out, "{\"presses\":", b.presses);
  member(out, ",\"releases\":", b.releases);
  member(out, ",\"press_bounce\":", b.press_bounce);
  member(out, ",\"release_bounce\":", b.release_bounce);
  member(out, ",\"spurious_release\":", b.spurious_release);
  member(out, ",\"suspect\":", b.suspect);
  out += ",\"chatter_per_100_presses\":";
  // Written as null when no rate comes back, for example when there is nothing to divide by.
  if (const std::optional<double> per_100 = b.chatter_per_100_presses()) {
    append_json_number(out, *per_100);
  } else {
    out += "null";
  }
  member(out, ",\"shortest_gap_us\":", b.shortest_gap_us);
  if (detail) {
    member(out, ",\"chatter\":", b.chatter());
    member(out, ",\"longest_chatter_span_us\":", b.longest_chatter_span_us);
    out += ",\"gap_histogram\":[";
    // Bins are written in stored order, with a comma before each one but the first.
    for (std::size_t i = 0; i < b.gap_histogram.size(); ++i) {
      if (i > 0) out += ',';
      append_json_integer(out, b.gap_histogram[i]);
    }
    out += ']';
    member(out, ",\"gaps_over\":", b.gaps_over);
  }
  out += '}';
}

void append_direction(std::string& out, const WheelDirectionCounts& d) {
  member(out, "{\"events\":", d.events);
  member(out, ",\"notches\":", d.notches);
  member(out, ",\"units\":", d.units);
  out += '}';
}

void append_wheel(std::string& out, const WheelFaults& w, bool detail) {
  member(out, "{\"events\":", w.events);
  member(out, ",\"strokes\":", w.strokes);
  member(out, ",\"reverse_blips\":", w.reverse_blips);
  member(out, ",\"leading_blips\":", w.leading_blips);
  if (detail) {
    member(out, ",\"mismatched_strokes\":", w.mismatched_strokes);
    out += ",\"positive\":";
    append_direction(out, w.positive);
    out += ",\"negative\":";
    append_direction(out, w.negative);
  }
  out += '}';
}

}  // namespace

void append_input_faults_members(std::string& out, const InputFaults& faults, bool detail) {
  out += "\"buttons\":{";
  for (std::size_t i = 0; i < listed_buttons.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, button_name(listed_buttons[i]));
    out += ':';
    // The object's keys follow listed_buttons, but each button's counters are looked up by the
    // enum's numeric value cast to an index.
    append_button(out, faults.buttons[static_cast<std::size_t>(listed_buttons[i])], detail);
  }
  out += "},\"wheel\":{\"vertical\":";
  append_wheel(out, faults.vertical, detail);
  out += ",\"horizontal\":";
  append_wheel(out, faults.horizontal, detail);
  out += '}';
}

void append_input_faults_json(std::string& out, const InputFaults& faults, ButtonSource source) {
  out += '{';
  append_input_faults_members(out, faults, true);
  out += ",\"recent\":[";
  // Only the first recent_count entries of `recent` are written.
  for (std::size_t i = 0; i < faults.recent_count; ++i) {
    const RecentGap& gap = faults.recent[i];
    if (i > 0) out += ',';
    member(out, "{\"number\":", gap.number);
    out += ",\"button\":";
    append_json_string(out, button_name(gap.button));
    member(out, ",\"press_us\":", gap.press_us);
    member(out, ",\"gap_us\":", gap.gap_us);
    out += ",\"class\":";
    append_json_string(out, gap_class_code(gap.gap_class));
    out += '}';
  }
  member(out, "],\"pairs\":", faults.pairs);
  member(out, ",\"longest_chatter_span_us\":", faults.longest_chatter_span_us());
  out += ",\"source\":";
  append_json_string(out, button_source_code(source));
  // The edges go out with each full report, so a reader can tell which range each gap_histogram
  // bin covers.
  out += ",\"gap_bin_edges_us\":[";
  for (std::size_t i = 0; i < gap_bin_edges_us.size(); ++i) {
    if (i > 0) out += ',';
    append_json_integer(out, gap_bin_edges_us[i]);
  }
  out += "]}";
}

}  // namespace kestrav
