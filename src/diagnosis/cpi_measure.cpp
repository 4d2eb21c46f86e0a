/*
 * Turns summed report counts into CPI figures. TrialSplitter cuts a report stream into runs, and
 * make_trial turns a run into a trial against the distance. cpi_figures derives the per-axis,
 * overall, deviation, asymmetry and slow/fast figures and then the verdict. step_figures groups
 * trials by the DPI step held against them, which DpiTimeline looks up by time.
 */
#include "diagnosis/cpi_measure.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace kestrav::cpi {
namespace {

// Negates in unsigned arithmetic, so even the most negative int64 sum gets its true magnitude.
std::uint64_t magnitude(std::int64_t value) noexcept {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Signed percentage of value over base: 780 against 800 gives -2.5; every caller keeps base above
// zero first.
double percent_of(double value, double base) noexcept {
  return (value - base) / base * 100.0;
}

double mean_cpi(std::span<const Trial* const> trials) noexcept {
  double sum = 0.0;
  for (const Trial* trial : trials) sum += trial->cpi;
  return sum / static_cast<double>(trials.size());
}

std::optional<AxisFigures> axis_figures(std::span<const Trial> trials, Axis axis) {
  AxisFigures figures;
  double sum = 0.0;
  for (const Trial& trial : trials) {
    if (trial.axis != axis) continue;
    figures.min = figures.trials == 0 ? trial.cpi : std::min(figures.min, trial.cpi);
    figures.max = figures.trials == 0 ? trial.cpi : std::max(figures.max, trial.cpi);
    sum += trial.cpi;
    ++figures.trials;
  }
  if (figures.trials == 0) return std::nullopt;
  figures.mean = sum / static_cast<double>(figures.trials);
  // Example: CPIs 790, 800 and 810 give mean 800 and spread 20 ÷ 800 × 100 = 2.5 %.
  figures.spread_percent = figures.mean > 0.0 ? (figures.max - figures.min) / figures.mean * 100.0 : 0.0;
  return figures;
}

// Slowest first: every trial covers the same distance, so the longer the duration, the slower. A zero
// duration (no speed) is the fastest.
std::optional<double> slow_fast_percent(std::span<const Trial> trials) {
  if (trials.size() < min_slow_fast_trials) return std::nullopt;
  // Sorts pointers, so Figures keeps the trials in the order they were made.
  std::vector<const Trial*> by_speed(trials.size());
  std::transform(trials.begin(), trials.end(), by_speed.begin(), [](const Trial& trial) { return &trial; });
  std::stable_sort(by_speed.begin(), by_speed.end(),
                   [](const Trial* a, const Trial* b) { return a->duration_ms > b->duration_ms; });
  // With 5 trials half is 2: the two slowest are compared with the two fastest and the middle one
  // is left out.
  const std::size_t half = by_speed.size() / 2;
  const std::span<const Trial* const> all = by_speed;
  const double slow = mean_cpi(all.first(half));
  const double fast = mean_cpi(all.last(half));
  if (slow <= 0.0) return std::nullopt;
  return percent_of(fast, slow);
}

Verdict verdict_of(const Figures& figures, bool device_counts) {
  if (!device_counts) return Verdict::not_device_counts;
  if (figures.trials.size() < min_trusted_trials) return Verdict::too_few_trials;
  for (const Trial& trial : figures.trials) {
    // Multiplies instead of dividing, so zero counts cannot divide by zero: 25 off-axis against
    // 200 counts gives 2500 > 2000, so off_axis.
    if (static_cast<double>(trial.off_axis_counts) * 100.0 >
        max_off_axis_percent * static_cast<double>(trial.counts)) {
      return Verdict::off_axis;
    }
  }
  for (const std::optional<AxisFigures>& axis : {figures.x, figures.y}) {
    if (axis && axis->spread_percent > max_spread_percent) return Verdict::spread;
  }
  return Verdict::ok;
}

}  // namespace

std::string_view axis_name(Axis axis) noexcept {
  return axis == Axis::y ? "y" : "x";
}

std::string_view verdict_code(Verdict verdict) noexcept {
  switch (verdict) {
    case Verdict::ok:
      return "ok";
    case Verdict::not_device_counts:
      return "not_device_counts";
    case Verdict::too_few_trials:
      return "too_few_trials";
    case Verdict::off_axis:
      return "off_axis";
    case Verdict::spread:
      return "spread";
  }
  return "ok";
}

std::optional<TrialCounts> as_trial(const TrialCounts& run) noexcept {
  if (run.reports < min_trial_reports) return std::nullopt;
  return run;
}

std::optional<TrialCounts> TrialSplitter::add(std::uint64_t at_us, std::int32_t dx,
                                              std::int32_t dy) noexcept {
  if (dx == 0 && dy == 0) return std::nullopt;
  std::optional<TrialCounts> ended;
  // The at_us > last_us test makes an earlier time no pause and keeps the unsigned subtraction
  // from wrapping.
  if (m_run.reports > 0 && at_us > m_run.last_us && at_us - m_run.last_us >= trial_gap_us) {
    ended = finish();
  }
  // finish() zeroes the run, so the report that ended a run starts the next one.
  if (m_run.reports == 0) {
    m_run.first_us = at_us;
    m_run.last_us = at_us;
  }
  m_run.last_us = std::max(m_run.last_us, at_us);
  m_run.sum_dx += dx;
  m_run.sum_dy += dy;
  ++m_run.reports;
  return ended;
}

std::optional<TrialCounts> TrialSplitter::finish() noexcept {
  const std::optional<TrialCounts> ended = as_trial(m_run);
  m_run = {};
  return ended;
}

Trial make_trial(const TrialCounts& run, double distance_mm,
                 std::optional<std::uint16_t> reported_dpi) noexcept {
  Trial trial;
  const std::uint64_t x = magnitude(run.sum_dx);
  const std::uint64_t y = magnitude(run.sum_dy);
  // Ties go to x.
  trial.axis = x >= y ? Axis::x : Axis::y;
  trial.counts = std::max(x, y);
  trial.off_axis_counts = std::min(x, y);
  trial.first_us = run.first_us;
  trial.last_us = run.last_us;
  trial.duration_ms = static_cast<double>(run.last_us - run.first_us) / 1000.0;
  if (trial.duration_ms > 0.0) trial.speed_mm_s = distance_mm / (trial.duration_ms / 1000.0);
  // Example: 1000 counts over 50.8 mm give 1000 × 25.4 ÷ 50.8 = 500 CPI; a 500 ms duration gives
  // 50.8 ÷ 0.5 = 101.6 mm/s.
  trial.cpi = static_cast<double>(trial.counts) * mm_per_inch / distance_mm;
  trial.reported_dpi = reported_dpi;
  return trial;
}

void DpiTimeline::add(std::uint64_t at_us, std::optional<std::uint16_t> dpi) {
  if (!dpi) return;
  // A reading out of order only marks the list unsorted; the sort waits until a lookup.
  if (!m_steps.empty() && at_us < m_steps.back().at_us) m_sorted = false;
  m_steps.push_back({at_us, *dpi});
}

void DpiTimeline::sort() const {
  // Stable, so readings at the same time keep their added order, and the one added later wins in
  // at().
  if (m_sorted) return;
  std::stable_sort(m_steps.begin(), m_steps.end(),
                   [](const Step& a, const Step& b) { return a.at_us < b.at_us; });
  m_sorted = true;
}

std::optional<std::uint16_t> DpiTimeline::at(std::uint64_t at_us) const {
  sort();
  // upper_bound finds the first step after at_us, and the one before it is the last at or before.
  // With steps at 100 µs (800) and 200 µs (1600), at(150) gives 800, at(200) gives 1600 and at(50)
  // gives none.
  const auto after = std::upper_bound(m_steps.begin(), m_steps.end(), at_us,
                                      [](std::uint64_t time, const Step& step) { return time < step.at_us; });
  if (after == m_steps.begin()) return std::nullopt;
  return std::prev(after)->dpi;
}

std::optional<std::uint16_t> DpiTimeline::last() const {
  sort();
  if (m_steps.empty()) return std::nullopt;
  return m_steps.back().dpi;
}

Figures cpi_figures(std::vector<Trial> trials, std::optional<std::uint16_t> reported_dpi,
                    bool device_counts) {
  Figures figures;
  figures.trials = std::move(trials);
  figures.x = axis_figures(figures.trials, Axis::x);
  figures.y = axis_figures(figures.trials, Axis::y);
  if (!figures.trials.empty()) {
    const double sum = std::accumulate(figures.trials.begin(), figures.trials.end(), 0.0,
                                       [](double total, const Trial& trial) { return total + trial.cpi; });
    figures.mean = sum / static_cast<double>(figures.trials.size());
  }
  figures.reported_dpi = reported_dpi;
  // Deviation needs a mean and a reported DPI above zero to divide by.
  if (figures.mean && reported_dpi && *reported_dpi > 0) {
    figures.deviation_percent = percent_of(*figures.mean, *reported_dpi);
  }
  if (figures.x && figures.y && figures.x->mean > 0.0) {
    figures.xy_asymmetry_percent = percent_of(figures.y->mean, figures.x->mean);
  }
  // The verdict comes last because it reads the trials and axis figures set above.
  figures.slow_fast_percent = slow_fast_percent(figures.trials);
  figures.verdict = verdict_of(figures, device_counts);
  return figures;
}

std::vector<StepFigures> step_figures(std::span<const Trial> trials) {
  std::vector<StepFigures> steps;
  for (const Trial& trial : trials) {
    // Trials with no step or step 0 are skipped, which also keeps percent_of from dividing by
    // zero.
    if (!trial.reported_dpi || *trial.reported_dpi == 0) continue;
    auto step = std::find_if(steps.begin(), steps.end(),
                             [&](const StepFigures& row) { return row.dpi == *trial.reported_dpi; });
    if (step == steps.end()) step = steps.insert(steps.end(), StepFigures{*trial.reported_dpi});
    step->mean += trial.cpi;  // the sum until the end
    ++step->trials;
  }
  for (StepFigures& step : steps) {
    step.mean /= static_cast<double>(step.trials);
    step.deviation_percent = percent_of(step.mean, step.dpi);
  }
  return steps;
}

}  // namespace kestrav::cpi
