/*
 * Measures CPI from a recording of strokes of a known length. read_recording feeds session
 * callbacks into a Collector, which groups moving reports into runs through a TrialSplitter and
 * records each DPI reading on a timeline. run_cpi then calls Collector::finish to close the last
 * run, turns each run into a Trial using the step in force at its last report, and reduces the
 * trials with cpi_figures. The result is printed as one JSON line or as a text report. cpi_main
 * parses the arguments and opens the input before any of this happens.
 */
#include "cpi.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_commands.hpp"
#include "cli_input.hpp"
#include "diagnosis/cpi_json.hpp"
#include "diagnosis/cpi_measure.hpp"
#include "progress.hpp"
#include "session/store_view.hpp"
#include "util/text.hpp"

namespace kestrav::cli {
namespace {

// The thresholds in this text (10 reports, 500 ms, 3 trials, 10 %) and in verdict_words are only
// words; the rules themselves are applied by the cpi library calls, so the text has to be kept in
// step with them by hand.
constexpr std::string_view help_text = R"text(usage: kestrav-cli cpi --distance-mm D [--json] FILE|-

The CPI a recorded session measures over a known distance (see 'kestrav-cli replay --help' for the
format), against the DPI step the mouse reported. Record while moving the mouse D millimetres along a
ruler's or a card's edge several times, with a pause of at least half a second between strokes, slow and
fast, along x and along y. Reads standard input when FILE is '-'; an imported MouseTester log ('kestrav-cli
import') is a session too, its CPI line the step.

Only the reports' own counts ("dx", "dy" of report lines; raw records' motion) are used, never pointer
positions, which the desktop accelerates. The step is the DPI of the reading lines.

  --distance-mm D  the length of every stroke, in millimetres: 100 for a 10 cm ruler, 101.6 for 4 in, 85.6
                   for a bank card's long edge (ISO/IEC 7810 ID-1)
  --json           one JSON object:
                   {"distance_mm","trials":[{"axis","counts","off_axis_counts","duration_ms","speed_mm_s",
                   "cpi","reported_dpi"},...],"cpi":{"x":{"trials","mean","min","max","spread_percent"}|null,
                   "y":{...}|null,"mean"},"reported_dpi","deviation_percent","xy_asymmetry_percent",
                   "slow_fast_percent","verdict"}

A trial is a run of at least 10 reports with counts, each less than 500 ms after the one before. Its axis is
the one with the larger sum; its CPI is the counts on that axis times 25.4 over D. The deviation is the
mean CPI against the last step the readings reported; X/Y asymmetry is y's mean against x's; slow/fast,
with 4 trials or more, is the faster half's mean against the slower half's (the middle trial of an odd count
left out). The verdict is "ok" or the first reason not to trust the figure: "not_device_counts" (reports
without counts), "too_few_trials" (fewer than 3), "off_axis" (a trial more than 10 % of its counts across
its axis), "spread" (an axis's trials more than 10 % apart).

A malformed line stops the tool with "cpi: line N: <what is wrong>" on standard error and exit status 2; so
does a file that cannot be read. A last line cut off as it was written is left out with a warning.
)text";

constexpr std::string_view usage_line =
    "usage: kestrav-cli cpi --distance-mm D [--json] FILE|-  (--help explains)\n";

class Collector final : public session::SessionSink {
 public:
  // A report with no counts, or with zero motion on both axes, never reaches the splitter. Only a
  // missing count sets uncounted, so a zero-motion report sets neither flag.
  void report(const session::SessionReport& report) override {
    if (!report.has_counts || (report.dx == 0 && report.dy == 0)) {
      uncounted = uncounted || !report.has_counts;
      return;
    }
    counted = true;
    // add gives a run back only when one has ended; the run still open at the end of the recording
    // is collected by finish.
    if (auto ended = m_splitter.add(report.at_us, report.dx, report.dy)) runs.push_back(*ended);
  }
  // Every reading is kept on the timeline, an absent DPI (nullopt) included, with its time.
  void dpi(std::uint64_t t_us, std::optional<std::uint16_t> dpi) override { readings.add(t_us, dpi); }
  // read_recording reads this value through its const reference after read_session returns, so it
  // sees what this call stored.
  void cut_off(std::uint64_t line) override { cut_off_line = line; }

  // Must be called once after reading; without it the last stroke is dropped.
  void finish() {
    if (auto ended = m_splitter.finish()) runs.push_back(*ended);
  }

  std::vector<cpi::TrialCounts> runs;
  cpi::DpiTimeline readings;
  bool counted = false;
  bool uncounted = false;
  std::optional<std::uint64_t> cut_off_line;

 private:
  cpi::TrialSplitter m_splitter;
};

// "+1.2" / "−0.8" (a minus sign, U+2212, as the report is read, not parsed) with `decimals` places.
std::string signed_text(double value, int decimals) {
  char text[64];
  const double shown = cpi::rounded(value, decimals);
  std::snprintf(text, sizeof text, "%s%.*f", shown < 0 ? "\u2212" : "+", decimals, std::fabs(shown));
  return text;
}

std::string verdict_words(cpi::Verdict verdict) {
  switch (verdict) {
    case cpi::Verdict::ok:
      return "ok: enough trials, each along its axis, each axis's trials within 10 % of each other; the "
             "figure can be trusted";
    case cpi::Verdict::not_device_counts:
      return "not the device's counts: the reports carry no counts (pointer positions only, which the "
             "desktop accelerates); record with evdev or raw input";
    case cpi::Verdict::too_few_trials:
      return "too few trials: fewer than 3 strokes of at least 10 reports; move the mouse the distance "
             "again, "
             "pausing half a second between strokes";
    case cpi::Verdict::off_axis:
      return "off axis: a stroke moved more than 10 % of its counts across its axis; keep the mouse against "
             "the edge";
    case cpi::Verdict::spread:
      return "spread: an axis's strokes differ by more than 10 %; they were not all the same length, or the "
             "sensor's CPI changes with speed (see slow/fast)";
  }
  // Reached only for a value outside the enum's listed cases, and gives empty text.
  return {};
}

void print_axis(std::ostream& out, std::string_view name, const std::optional<cpi::AxisFigures>& axis) {
  char line[200];
  if (!axis) {
    // The name is padded to 13 columns so that the axis lines line up with "measured     " and the
    // other labels.
    std::snprintf(line, sizeof line, "%-13.*s no trials\n", static_cast<int>(name.size()), name.data());
  } else {
    std::snprintf(line, sizeof line, "%-13.*s %.1f CPI over %zu %s (min %.1f, max %.1f, spread %.2f %%)\n",
                  static_cast<int>(name.size()), name.data(), axis->mean, axis->trials,
                  axis->trials == 1 ? "trial" : "trials", axis->min, axis->max, axis->spread_percent);
  }
  out << line;
}

void print_report(std::ostream& out, double distance_mm, const cpi::Figures& f) {
  char line[200];
  // %g prints 100 as "100" and 85.6 as "85.6", with no trailing zeros.
  std::snprintf(line, sizeof line, "distance     %g mm\ntrials       %zu\n", distance_mm, f.trials.size());
  out << line;
  if (!f.trials.empty()) {
    out << "     #  axis  counts  off-axis  duration ms  speed mm/s      CPI  step\n";
  }
  for (std::size_t i = 0; i < f.trials.size(); ++i) {
    const cpi::Trial& t = f.trials[i];
    char speed[32] = "-";
    if (t.speed_mm_s) std::snprintf(speed, sizeof speed, "%.1f", *t.speed_mm_s);
    const std::string step = t.reported_dpi ? std::to_string(*t.reported_dpi) : "-";
    std::snprintf(line, sizeof line, "  %4zu  %-4.*s %7llu  %8llu  %11.3f  %10s  %7.1f  %s\n", i + 1,
                  static_cast<int>(cpi::axis_name(t.axis).size()), cpi::axis_name(t.axis).data(),
                  static_cast<unsigned long long>(t.counts),
                  static_cast<unsigned long long>(t.off_axis_counts), t.duration_ms, speed, t.cpi,
                  step.c_str());
    out << line;
  }
  print_axis(out, "x", f.x);
  print_axis(out, "y", f.y);
  // There are three cases: no trials at all; a mean with a reported step and a deviation; and a
  // mean with no step reported.
  if (!f.mean) {
    out << "measured     nothing: no trials\n";
  } else if (f.deviation_percent && f.reported_dpi) {
    out << "measured     " << std::llround(*f.mean) << " CPI against the " << *f.reported_dpi
        << " step the mouse reports: " << signed_text(*f.deviation_percent, 1) << " %\n";
  } else {
    out << "measured     " << std::llround(*f.mean) << " CPI; the mouse reported no DPI step\n";
  }
  const std::vector<cpi::StepFigures> steps = cpi::step_figures(f.trials);
  // Per-step lines appear only when the trials were taken at more than one DPI step.
  if (steps.size() > 1) {
    for (const cpi::StepFigures& step : steps) {
      out << "  at the " << step.dpi << " step: " << std::llround(step.mean) << " CPI over " << step.trials
          << (step.trials == 1 ? " trial: " : " trials: ") << signed_text(step.deviation_percent, 1)
          << " %\n";
    }
  }
  if (f.xy_asymmetry_percent) {
    out << "x/y          y measures " << signed_text(*f.xy_asymmetry_percent, 1) << " % against x\n";
  } else {
    out << "x/y          not compared: trials along both axes are needed\n";
  }
  if (f.slow_fast_percent) {
    out << "slow/fast    the faster half measures " << signed_text(*f.slow_fast_percent, 1)
        << " % against the slower half\n";
  } else {
    out << "slow/fast    not compared: 4 trials or more are needed\n";
  }
  out << "verdict      " << verdict_words(f.verdict) << '\n';
}

// D of --distance-mm: a positive length up to 10 m; nothing otherwise.
std::optional<double> distance_of(const char* text) {
  char* end = nullptr;
  const double mm = std::strtod(text, &end);
  // Rejects empty text, trailing text ("12mm"), inf and nan, zero, negative values and anything
  // above 10000; for example "101.6" gives 101.6.
  if (end == text || *end != '\0' || !std::isfinite(mm) || mm <= 0.0 || mm > 10'000.0) return std::nullopt;
  return mm;
}

}  // namespace

int run_cpi(std::istream& in, std::ostream& out, std::ostream& err, const CpiOptions& options,
            Progress* progress, std::string_view input_name) {
  Collector collected;
  // A malformed or unreadable input gives status 2, and nothing has been written to `out` at that
  // point.
  if (!read_recording("cpi", in, collected, collected.cut_off_line, err, progress, input_name)) return 2;
  collected.finish();

  std::vector<cpi::Trial> trials;
  trials.reserve(collected.runs.size());
  for (const cpi::TrialCounts& run : collected.runs) {
    // Each trial takes the step in force at its run's last report, so a step changed in the middle
    // of a recording applies to the strokes made after it.
    trials.push_back(cpi::make_trial(run, options.distance_mm, collected.readings.at(run.last_us)));
  }
  // True when any report had counts, or when no report lacked them. An empty recording, or one
  // with only zero-motion reports, is therefore not marked as lacking device counts.
  const bool device_counts = collected.counted || !collected.uncounted;
  // The last reading of the recording serves as the step that the overall deviation is measured
  // against.
  const cpi::Figures figures = cpi::cpi_figures(std::move(trials), collected.readings.last(), device_counts);
  if (options.json) {
    std::string json;
    cpi::append_cpi_json(json, options.distance_mm, figures);
    out << json << '\n' << std::flush;
  } else {
    print_report(out, options.distance_mm, figures);
    out.flush();
  }
  return 0;
}

int cpi_main(int argc, char** argv) {
  CpiOptions options;
  bool has_distance = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help is seen only before the first argument that stops the loop, so `cpi --bogus --help`
    // prints the usage line with status 2.
    if (arg == "--help" || arg == "-h") {
      std::fwrite(help_text.data(), 1, help_text.size(), stdout);
      return 0;
    }
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--distance-mm" && i + 1 < argc) {
      const std::optional<double> mm = distance_of(argv[++i]);
      if (!mm) {
        std::fprintf(stderr,
                     "cpi: --distance-mm wants a length in millimetres, above 0 and up to 10000, not %s\n",
                     echo_input(argv[i]).c_str());
        return 2;
      }
      options.distance_mm = *mm;
      has_distance = true;
    } else if (path == nullptr && (arg == "-" || !arg.starts_with("-"))) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr || !has_distance) {
    std::fwrite(usage_line.data(), 1, usage_line.size(), stderr);
    return 2;
  }
  // This affects the C++ standard streams, so it has to come before anything reads std::cin or
  // writes std::cout or std::cerr.
  std::ios::sync_with_stdio(false);
  const std::optional<InputFile> input = InputFile::open("cpi", path);
  if (!input) return 2;
  // For standard input, or a file whose size could not be read, the progress line gets a size of
  // 0.
  Progress progress = input->progress("cpi");
  return run_cpi(input->stream(), std::cout, std::cerr, options, &progress, input->name());
}

}  // namespace kestrav::cli
