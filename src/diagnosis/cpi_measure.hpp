// CPI over a known distance: a mouse moved the same length several times ("trials"), its reports' own counts
// summed per trial, against the DPI step the mouse itself reports.
//
// Counts are the reports' counts (evdev REL_X/REL_Y, raw input's lLastX/lLastY), never pointer positions,
// which the desktop accelerates. Times are µs on one time line (a session's "at"/"t", the store's
// micros_since_start) and are arguments: nothing here reads a clock.
//
// Definitions:
//  - a trial is a run of reports with counts (dx or dy not 0), each less than trial_gap_us after the one
//    before; a run of fewer than min_trial_reports is none;
//  - its axis is x when |Σdx| ≥ |Σdy|, else y; counts = |the sum on its axis|, off-axis counts = |the other|;
//    cpi = counts × 25.4 ÷ distance in mm; duration from its first to its last report; speed = distance ÷
//    duration (none for a zero duration);
//  - per axis: mean, min, max and spread = (max − min) ÷ mean × 100 %;
//  - deviation = (mean CPI − reported DPI) ÷ reported DPI × 100; X/Y asymmetry = (mean y − mean x) ÷ mean x
//    × 100; slow/fast = (mean of the faster half − mean of the slower half) ÷ the slower half's × 100 with at
//    least 4 trials, the middle one of an odd count left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrav::cpi {

// A pause of this long or longer ends a trial.
inline constexpr std::uint64_t trial_gap_us = 500'000;
// Fewer reports than this are no trial (a nudge, a click that moved the mouse).
inline constexpr std::uint64_t min_trial_reports = 10;
// Below this many trials the figure is not trusted.
inline constexpr std::size_t min_trusted_trials = 3;
// A trial's off-axis counts over this share of its counts (%): the stroke was not along the edge.
inline constexpr double max_off_axis_percent = 10.0;
// An axis whose trials' CPI spread exceeds this (%): the strokes were not the same length.
inline constexpr double max_spread_percent = 10.0;
// The slow/fast figure needs this many trials.
inline constexpr std::size_t min_slow_fast_trials = 4;
inline constexpr double mm_per_inch = 25.4;

enum class Axis : std::uint8_t { x, y };
std::string_view axis_name(Axis axis) noexcept;

// One run of reports with counts as it was summed.
struct TrialCounts {
  std::uint64_t first_us = 0;  // its first report
  std::uint64_t last_us = 0;   // its last report
  std::int64_t sum_dx = 0;
  std::int64_t sum_dy = 0;
  std::uint64_t reports = 0;
  friend bool operator==(const TrialCounts&, const TrialCounts&) = default;
};

// Cuts a stream of reports into runs. Constant time and allocation-free per report.
class TrialSplitter {
 public:
  // A report at `at_us`. One without counts (0, 0) is no part of a run and changes nothing. Gives the run it
  // ended, when it ended one of at least min_trial_reports. A time before the previous report's counts as no
  // pause (several mice, a clock set back).
  std::optional<TrialCounts> add(std::uint64_t at_us, std::int32_t dx, std::int32_t dy) noexcept;
  // The run under way, if it is a trial, and forgets it (the end of the input).
  std::optional<TrialCounts> finish() noexcept;
  // The run under way (reports 0 when none).
  const TrialCounts& open() const noexcept { return m_run; }

 private:
  TrialCounts m_run;
};

// The run as a trial once it has enough reports; nothing otherwise.
std::optional<TrialCounts> as_trial(const TrialCounts& run) noexcept;

struct Trial {
  Axis axis = Axis::x;
  std::uint64_t counts = 0;
  std::uint64_t off_axis_counts = 0;
  std::uint64_t first_us = 0;
  std::uint64_t last_us = 0;
  double duration_ms = 0.0;
  std::optional<double> speed_mm_s;  // none for a zero duration
  double cpi = 0.0;
  std::optional<std::uint16_t> reported_dpi;  // the step the mouse reported at the trial's end
  friend bool operator==(const Trial&, const Trial&) = default;
};

// `distance_mm` is positive and finite (the callers check it).
Trial make_trial(const TrialCounts& run, double distance_mm,
                 std::optional<std::uint16_t> reported_dpi) noexcept;

// The DPI the mouse reported over time: readings taken in any order, asked for "the last one at or before".
// Readings without a DPI (the vendor interface not open yet) are left out: they do not unsay a step.
class DpiTimeline {
 public:
  void add(std::uint64_t at_us, std::optional<std::uint16_t> dpi);
  std::optional<std::uint16_t> at(std::uint64_t at_us) const;
  // The last DPI reported, in time; none without one.
  std::optional<std::uint16_t> last() const;

 private:
  struct Step {
    std::uint64_t at_us;
    std::uint16_t dpi;
  };
  void sort() const;
  mutable std::vector<Step> m_steps;
  mutable bool m_sorted = true;
};

struct AxisFigures {
  std::size_t trials = 0;
  double mean = 0.0, min = 0.0, max = 0.0;
  double spread_percent = 0.0;
  friend bool operator==(const AxisFigures&, const AxisFigures&) = default;
};

// Why the figure is not trusted, the first reason that holds in this order; `ok` when none does.
enum class Verdict : std::uint8_t {
  ok,
  not_device_counts,  // reports came without counts (positions only): nothing here measures CPI
  too_few_trials,     // fewer than min_trusted_trials
  off_axis,           // a trial's off-axis counts exceed max_off_axis_percent of its counts
  spread,             // an axis's CPI spread exceeds max_spread_percent
};
std::string_view verdict_code(Verdict verdict) noexcept;

// The figures at one DPI step: the trials whose reported_dpi is `dpi`.
struct StepFigures {
  std::uint16_t dpi = 0;
  std::size_t trials = 0;
  double mean = 0.0;
  double deviation_percent = 0.0;
  friend bool operator==(const StepFigures&, const StepFigures&) = default;
};

struct Figures {
  std::vector<Trial> trials;
  std::optional<AxisFigures> x, y;
  std::optional<double> mean;                 // of every trial
  std::optional<std::uint16_t> reported_dpi;  // what the deviation is against
  std::optional<double> deviation_percent;
  std::optional<double> xy_asymmetry_percent;
  std::optional<double> slow_fast_percent;
  Verdict verdict = Verdict::too_few_trials;
};

// The figures of `trials` (in the order they were made) against `reported_dpi`. `device_counts` is false when
// the counts could not come from the device (reports without counts only).
Figures cpi_figures(std::vector<Trial> trials, std::optional<std::uint16_t> reported_dpi,
                    bool device_counts = true);

// One row per DPI step the trials were made at, in the order each step first appears; trials without a
// step are left out.
std::vector<StepFigures> step_figures(std::span<const Trial> trials);

}  // namespace kestrav::cpi
