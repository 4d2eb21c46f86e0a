// The JSON form of the chatter and wheel-blip figures (input_faults.hpp): kestrav-cli analyze's two keys
// and the page's get_input_faults command. Times in µs.
//
// Key order (fixed). The members analyze writes:
//   "buttons":{"left":B,"right":B,"middle":B,"x1":B,"x2":B},"wheel":{"vertical":W,"horizontal":W}
// with B = {"presses","releases","press_bounce","release_bounce","spurious_release","suspect",
// "chatter_per_100_presses" (null without presses),"shortest_gap_us" (null without a pair)} and
// W = {"events","strokes","reverse_blips","leading_blips"}.
// The page's object, {members, then}: B adds "chatter", "longest_chatter_span_us" (null), "gap_histogram"
// (37 counts, bins as gap_bin_edges_us) and "gaps_over"; W adds "mismatched_strokes" (null where no
// event carried both codes), "positive" and "negative" {"events","notches","units"}; then at the top
// "recent":[{"number","button","press_us","gap_us","class"}], "pairs", "longest_chatter_span_us", "source"
// (button_source_code), "gap_bin_edges_us".
#pragma once

#include <string>

#include "raw_input/input_faults.hpp"

namespace kestrav {

// The two members "buttons" and "wheel", without braces around them; `detail` adds the page's keys.
void append_input_faults_members(std::string& out, const InputFaults& faults, bool detail);

// The page's whole object.
void append_input_faults_json(std::string& out, const InputFaults& faults, ButtonSource source);

}  // namespace kestrav
