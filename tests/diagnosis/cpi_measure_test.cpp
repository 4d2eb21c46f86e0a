/*
 * Tests the CPI measurement from reports to verdict. TrialSplitter cuts reports that carry counts
 * into runs at pauses of 500 ms and drops runs of fewer than 10 reports. make_trial turns a run's
 * sums into a Trial on its larger axis, with a duration, a speed and a CPI, and DpiTimeline tells
 * which step held at a time. cpi_figures derives axis means, spreads, the deviation from the step,
 * X against Y, slow against fast and a verdict; step_figures groups trials by step. The synthetic
 * cases run strokes through splitter and timeline as the tool does.
 */
#include "diagnosis/cpi_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "cpi_strokes.hpp"

namespace kestrav::cpi {
namespace {

using testing::add_stroke;
using testing::counts_over;
using testing::Report;
using testing::split;

TEST(TrialSplitter, CutsRunsAtPausesOfHalfASecond) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::uint64_t> trial_reports;  // the reports of each trial found
  };
  // Each run starts `gap` µs after the previous run's last report, which lies (count − 1) ms after
  // its first, at one count per report along x. So {{10, 0}, {10, 500'000}} puts reports at 0–9 ms
  // and from 509 ms, exactly 500 ms apart.
  const auto strokes = [](std::vector<std::pair<std::int64_t, std::uint64_t>> runs) {
    // runs of {reports, gap before the run in µs}, 1 ms apart within a run
    std::vector<Report> out;
    std::uint64_t t = 0;
    for (const auto& [count, gap] : runs) {
      t += gap;
      add_stroke(out, t, count, 0, count, 1000);
      t += static_cast<std::uint64_t>(count - 1) * 1000;
    }
    return out;
  };
  // Ten counted reports with blank ones between them, a blank one 400 ms on, then ten counted ones 700 ms
  // after the first run: 700 ms after its last counted report, so a pause despite the blank report.
  const auto with_blanks = [] {
    std::vector<Report> out;
    for (std::uint64_t i = 0; i < 10; ++i) out.insert(out.end(), {{i * 1000, 1, 0}, {i * 1000 + 500, 0, 0}});
    out.push_back({400'000, 0, 0});
    // The second run moves along y: a report with counts on either axis belongs to a run.
    for (std::uint64_t i = 0; i < 10; ++i) out.push_back({709'000 + i * 1000, 0, 1});
    return out;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one run of 10 reports is a trial", strokes({{10, 0}}), {10}},
      {"9 reports are no trial", strokes({{9, 0}}), {}},
      {"a gap of 499.999 ms keeps the run", strokes({{10, 0}, {10, 499'999}}), {20}},
      {"a gap of exactly 500 ms splits it", strokes({{10, 0}, {10, 500'000}}), {10, 10}},
      {"a short run between two trials is dropped",
       strokes({{12, 0}, {5, 600'000}, {11, 600'000}}),
       {12, 11}},
      // Reports without counts (a button, a wheel) are no part of a run: they neither extend nor split it.
      {"reports without counts are skipped", with_blanks(), {10, 10}},
      // Two mice, or a clock set back: a report dated before the previous one is no pause.
      {"a time going back continues the run",
       {{5000, 1, 0},
        {4000, 1, 0},
        {6000, 1, 0},
        {7000, 1, 0},
        {8000, 1, 0},
        {9000, 1, 0},
        {10000, 1, 0},
        {11000, 1, 0},
        {12000, 1, 0},
        {13000, 1, 0}},
       {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> found;
    for (const TrialCounts& run : split(c.reports)) found.push_back(run.reports);
    EXPECT_EQ(found, c.trial_reports);
  }
}

TEST(TrialSplitter, SumsAndTimesOfATrial) {
  std::vector<Report> reports;
  // Thirty reports 2 ms apart from 1 ms put the last one at 1 + 29 × 2 = 59 ms. The run keeps the
  // first and last times, the signed sums of dx and dy, and the report count.
  add_stroke(reports, 1'000, 300, -40, 30, 2'000);
  const std::vector<TrialCounts> runs = split(reports);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (TrialCounts{1'000, 59'000, 300, -40, 30}));
}

// 3150 counts over 100 mm (3.937 in) is 800.1 CPI, and 100 mm in 500 ms is 200 mm/s. The larger of
// |Σdx| and |Σdy| is the trial's count and the other is off axis. A run with no elapsed time gets
// no speed but still gets a CPI.
TEST(Trial, AxisCountsAndRates) {
  struct Case {
    const char* name;
    TrialCounts run;
    double distance_mm;
    Trial expected;
  };
  const Case cases[] = {
      {"along x",
       {0, 500'000, 3150, 20, 100},
       100.0,
       {Axis::x, 3150, 20, 0, 500'000, 500.0, 200.0, 800.1, std::nullopt}},
      {"negative sums count by magnitude",
       {0, 250'000, -3150, -20, 100},
       100.0,
       {Axis::x, 3150, 20, 0, 250'000, 250.0, 400.0, 800.1, std::nullopt}},
      // |Σdx| = |Σdy|: x.
      {"a tie is x",
       {0, 1'000, 500, -500, 10},
       25.4,
       {Axis::x, 500, 500, 0, 1'000, 1.0, 25400.0, 500.0, std::nullopt}},
      {"along y",
       {0, 1'000, 499, 500, 10},
       25.4,
       {Axis::y, 500, 499, 0, 1'000, 1.0, 25400.0, 500.0, std::nullopt}},
      {"a zero duration has no speed",
       {7, 7, 0, 1600, 10},
       25.4,
       {Axis::y, 1600, 0, 7, 7, 0.0, std::nullopt, 1600.0, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trial trial = make_trial(c.run, c.distance_mm, std::nullopt);
    EXPECT_EQ(trial.axis, c.expected.axis);
    EXPECT_EQ(trial.counts, c.expected.counts);
    EXPECT_EQ(trial.off_axis_counts, c.expected.off_axis_counts);
    EXPECT_DOUBLE_EQ(trial.duration_ms, c.expected.duration_ms);
    EXPECT_EQ(trial.speed_mm_s.has_value(), c.expected.speed_mm_s.has_value());
    if (trial.speed_mm_s && c.expected.speed_mm_s) {
      EXPECT_DOUBLE_EQ(*trial.speed_mm_s, *c.expected.speed_mm_s);
    }
    EXPECT_NEAR(trial.cpi, c.expected.cpi, 1e-9);
  }
}

// at() gives the step of the latest reading dated at or before the time, passing over readings
// without a step, and nothing before the first reading.
TEST(DpiTimeline, TheLastStepAtOrBefore) {
  DpiTimeline timeline;
  timeline.add(2'000, 1600);
  timeline.add(1'000, 800);           // out of order: still in its place in time
  timeline.add(3'000, std::nullopt);  // the monitor lost the interface: no step unsaid
  timeline.add(5'000, 3200);
  struct Case {
    const char* name;
    std::uint64_t at_us;
    std::optional<std::uint16_t> dpi;
  };
  const Case cases[] = {
      {"before any reading", 999, std::nullopt}, {"at a reading", 1'000, 800},
      {"between readings", 1'999, 800},          {"a reading without a DPI keeps the step", 4'000, 1600},
      {"after the last", 9'000, 3200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timeline.at(c.at_us), c.dpi);
  }
  EXPECT_EQ(timeline.last(), 3200);
  EXPECT_EQ(DpiTimeline{}.last(), std::nullopt);
}

// Counts are set as if each trial covered 4 inches, so a 1600 CPI trial has 6400 counts and its
// off-axis share is taken of that; speed stays unset.
Trial trial_of(Axis axis, double cpi, double duration_ms, std::uint64_t off_axis = 0,
               std::optional<std::uint16_t> dpi = std::nullopt) {
  Trial trial;
  trial.axis = axis;
  trial.cpi = cpi;
  trial.counts = static_cast<std::uint64_t>(std::llround(cpi * 4));  // 4 in
  trial.off_axis_counts = off_axis;
  trial.duration_ms = duration_ms;
  trial.reported_dpi = dpi;
  return trial;
}

// Reasons are checked in order: fewer than three trials, then a trial more than 10 % off axis,
// then an axis spread above 10 % of its mean, else ok. On y alone, (1800 − 1600) ÷ 1700 = 11.8 %
// is enough. Counts not from the device give not_device_counts even with three steady trials.
TEST(Figures, VerdictIsTheFirstReasonThatHolds) {
  struct Case {
    const char* name;
    std::vector<Trial> trials;
    bool device_counts;
    Verdict verdict;
  };
  const Trial x = trial_of(Axis::x, 1600, 500);
  const Case cases[] = {
      {"no trials", {}, true, Verdict::too_few_trials},
      {"two trials", {x, x}, true, Verdict::too_few_trials},
      {"three steady trials", {x, x, x}, true, Verdict::ok},
      // 10 % of 6400 counts is 640.
      {"off axis by exactly 10 % is kept", {x, x, trial_of(Axis::x, 1600, 500, 640)}, true, Verdict::ok},
      {"off axis by more than 10 %", {x, x, trial_of(Axis::x, 1600, 500, 641)}, true, Verdict::off_axis},
      // (1760 − 1600) ÷ 1653.3 = 9.68 %; (1780 − 1600) ÷ 1660 = 10.84 %.
      {"a spread under 10 %", {x, x, trial_of(Axis::x, 1760, 500)}, true, Verdict::ok},
      {"a spread over 10 %", {x, x, trial_of(Axis::x, 1780, 500)}, true, Verdict::spread},
      {"a spread on y alone",
       {x, trial_of(Axis::y, 1600, 500), trial_of(Axis::y, 1800, 500)},
       true,
       Verdict::spread},
      {"off axis comes before spread",
       {x, trial_of(Axis::x, 1800, 500), trial_of(Axis::x, 1600, 500, 1000)},
       true,
       Verdict::off_axis},
      {"too few comes before off axis",
       {x, trial_of(Axis::x, 1600, 500, 1000)},
       true,
       Verdict::too_few_trials},
      // Without counts from the device there is nothing to trust, however many trials.
      {"counts not from the device", {x, x, x}, false, Verdict::not_device_counts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cpi_figures(c.trials, 1600, c.device_counts).verdict, c.verdict);
  }
}

TEST(Figures, AxesMeansAndComparisons) {
  struct Case {
    const char* name;
    std::vector<Trial> trials;
    std::optional<std::uint16_t> reported_dpi;
    std::optional<double> x_mean, x_spread, y_mean, mean, deviation, asymmetry;
  };
  // x alone: 1500 and 1700 average 1600, with a spread of 200 ÷ 1600 = 12.5 %. Both axes: the mean
  // of 1640 is 2.5 % above the step, and Y's 1680 is 5 % above X's 1600. A step of 0 gives no
  // deviation at all.
  const Case cases[] = {
      {"nothing",
       {},
       1600,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"x only, no DPI",
       {trial_of(Axis::x, 1500, 1), trial_of(Axis::x, 1700, 1)},
       std::nullopt,
       1600.0,
       12.5,
       std::nullopt,
       1600.0,
       std::nullopt,
       std::nullopt},
      {"both axes",
       {trial_of(Axis::x, 1600, 1), trial_of(Axis::y, 1680, 1)},
       1600,
       1600.0,
       0.0,
       1680.0,
       1640.0,
       2.5,
       5.0},
      {"a DPI of 0 gives no deviation",
       {trial_of(Axis::x, 800, 1)},
       0,
       800.0,
       0.0,
       std::nullopt,
       800.0,
       std::nullopt,
       std::nullopt},
  };
  // ASSERT_EQ returns from the lambda only, so a presence mismatch on one figure still lets the
  // others be checked.
  const auto expect = [](const std::optional<double>& got, const std::optional<double>& want,
                         const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *want, 1e-9);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Figures f = cpi_figures(c.trials, c.reported_dpi);
    expect(f.x ? std::optional(f.x->mean) : std::nullopt, c.x_mean, "x mean");
    expect(f.x ? std::optional(f.x->spread_percent) : std::nullopt, c.x_spread, "x spread");
    expect(f.y ? std::optional(f.y->mean) : std::nullopt, c.y_mean, "y mean");
    expect(f.mean, c.mean, "mean");
    expect(f.deviation_percent, c.deviation, "deviation");
    expect(f.xy_asymmetry_percent, c.asymmetry, "asymmetry");
  }
}

TEST(Figures, SlowAgainstFast) {
  struct Case {
    const char* name;
    std::vector<Trial> trials;  // {cpi, duration}
    std::optional<double> slow_fast;
  };
  const auto t = [](double cpi, double duration_ms) { return trial_of(Axis::x, cpi, duration_ms); };
  // Because trial_of sets no speed, these cases rank trials by duration, with the longest the
  // slowest. From four trials up, the slower half's mean is set against the faster half's, and an
  // odd middle trial is left out. For example, slow 1600 and fast 1800 give 200 ÷ 1600 = 12.5 %,
  // and fast 1440 gives −10 %.
  const Case cases[] = {
      {"three trials: none", {t(1600, 900), t(1600, 100), t(1700, 50)}, std::nullopt},
      {"four: two slow against two fast", {t(1600, 900), t(1800, 100), t(1600, 800), t(1800, 50)}, 12.5},
      // Sorted by speed the middle one (1000 CPI at 500 ms) is left out.
      {"five: the middle one is left out",
       {t(1600, 900), t(1800, 100), t(1000, 500), t(1600, 800), t(1800, 50)},
       12.5},
      {"order of making does not matter", {t(1800, 50), t(1600, 800), t(1800, 100), t(1600, 900)}, 12.5},
      {"a zero duration is the fastest", {t(1600, 900), t(2000, 0), t(1600, 800), t(1600, 100)}, 12.5},
      {"slower when fast", {t(1600, 900), t(1440, 100), t(1600, 800), t(1440, 50)}, -10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = cpi_figures(c.trials, std::nullopt).slow_fast_percent;
    ASSERT_EQ(got.has_value(), c.slow_fast.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.slow_fast, 1e-9);
    }
  }
}

TEST(Figures, OneRowPerDpiStep) {
  const std::vector<Trial> trials = {trial_of(Axis::x, 790, 1, 0, 800), trial_of(Axis::x, 1590, 1, 0, 1600),
                                     trial_of(Axis::x, 810, 1, 0, 800), trial_of(Axis::x, 1500, 1),
                                     trial_of(Axis::y, 1610, 1, 0, 1600)};
  // The 1500 CPI trial has no step and joins no row. The 800 row averages 790 and 810 to 800, 0 %
  // off its step, and the 1600 row mixes an x and a y trial.
  const std::vector<StepFigures> steps = step_figures(trials);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0], (StepFigures{800, 2, 800.0, 0.0}));
  EXPECT_EQ(steps[1].dpi, 1600);
  EXPECT_EQ(steps[1].trials, 2u);
  EXPECT_NEAR(steps[1].mean, 1600.0, 1e-9);
}

// The cases of a real measurement, made of strokes with known counts over a known distance: the strokes
// go through the splitter, the readings through the timeline, as the tool does.
struct Synthetic {
  const char* name;
  std::vector<Report> reports;
  std::optional<std::uint16_t> dpi;
};

// The single reading at time 0 gives every run the session's step through at() at its last report.
// last() then passes that step to the figures as the reported DPI.
Figures measure(const Synthetic& s, double distance_mm) {
  DpiTimeline readings;
  readings.add(0, s.dpi);
  std::vector<Trial> trials;
  for (const TrialCounts& run : split(s.reports)) {
    trials.push_back(make_trial(run, distance_mm, readings.at(run.last_us)));
  }
  return cpi_figures(std::move(trials), readings.last());
}

// Three slow (1.5 s) and three fast (0.15 s) strokes per axis, one second apart, at 1 kHz.
std::vector<Report> strokes(double cpi_x, double cpi_y, double distance_mm, double fast_factor = 1.0,
                            double degrees_off = 0.0) {
  std::vector<Report> out;
  std::uint64_t t = 0;
  // On each axis, six strokes alternate slow (1500 reports, 1499 ms) and fast (150 reports, 149
  // ms), and the last four run backwards. Each stroke starts 1.001 s after the previous one's last
  // report, so each makes its own trial, 12 in all.
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = 0; i < 6; ++i) {
      const bool fast = i % 2 == 1;
      const double cpi = (axis == 0 ? cpi_x : cpi_y) * (fast ? fast_factor : 1.0);
      // 1600 CPI over 85.6 mm is 5392.1 counts, rounded to 5392, which reads back as 1599.96 CPI.
      const double along = static_cast<double>(counts_over(cpi, distance_mm));
      const double angle = degrees_off * std::numbers::pi / 180.0;
      // At 3°, 5392 counts split into 5385 along the axis and 282 across it, 5.2 % off axis.
      const auto on = std::llround(along * std::cos(angle)), off = std::llround(along * std::sin(angle));
      const std::int64_t reports = fast ? 150 : 1500;
      const std::int64_t sign = i < 2 ? 1 : -1;  // back and forth
      if (axis == 0) {
        add_stroke(out, t, sign * on, off, reports, 1000);
      } else {
        add_stroke(out, t, off, sign * on, reports, 1000);
      }
      t += static_cast<std::uint64_t>(reports) * 1000 + 1'000'000;
    }
  }
  return out;
}

TEST(Synthetic, KnownMiceOverABankCard) {
  constexpr double card_mm = 85.60;
  struct Case {
    Synthetic session;
    double mean, deviation, asymmetry, slow_fast;
    Verdict verdict;
  };
  // 800 CPI at a 1600 step is −50 %. Y at 1696 against X at 1600 gives a mean of 1648, 3 % above
  // the step, and an asymmetry of 6 %. Fast strokes at 1792 against slow ones at 1600 average 1696
  // and give 12 % slow against fast.
  const Case cases[] = {
      {{"a 1600 CPI mouse at 1600", strokes(1600, 1600, card_mm), 1600}, 1600.0, 0.0, 0.0, 0.0, Verdict::ok},
      {{"one delivering half its setting", strokes(800, 800, card_mm), 1600},
       800.0,
       -50.0,
       0.0,
       0.0,
       Verdict::ok},
      // sin 3° = 5.2 % of the counts off axis: under the 10 % limit, and the measured CPI is cos 3° low.
      {{"every trial 3 degrees off its axis", strokes(1600, 1600, card_mm, 1.0, 3.0), 1600},
       1597.8,
       -0.14,
       0.0,
       0.0,
       Verdict::ok},
      {{"Y 6 % higher than X", strokes(1600, 1696, card_mm), 1600}, 1648.0, 3.0, 6.0, 0.0, Verdict::ok},
      // The fast trials' 12 % makes each axis spread 11.3 % of its mean, which the verdict does not trust.
      {{"fast trials 12 % higher", strokes(1600, 1600, card_mm, 1.12), 1600},
       1696.0,
       6.0,
       0.0,
       12.0,
       Verdict::spread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session.name);
    const Figures f = measure(c.session, card_mm);
    ASSERT_EQ(f.trials.size(), 12u);
    // One count over 85.6 mm is 0.3 CPI: the figures are within a count or so of the exact ones.
    EXPECT_NEAR(*f.mean, c.mean, 0.6);
    EXPECT_NEAR(*f.deviation_percent, c.deviation, 0.04);
    EXPECT_NEAR(*f.xy_asymmetry_percent, c.asymmetry, 0.04);
    EXPECT_NEAR(*f.slow_fast_percent, c.slow_fast, 0.04);
    EXPECT_EQ(f.verdict, c.verdict);
    EXPECT_EQ(f.reported_dpi, 1600);
  }
}

}  // namespace
}  // namespace kestrav::cpi
