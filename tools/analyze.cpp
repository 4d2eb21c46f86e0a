/*
 * Reads a recorded session through read_recording into a Collector sink, which gathers the report
 * times, the dropped and lost counts, the button and wheel events, and the header's time source
 * and capture. run_analyze then computes the timing figures for the whole recording and, when a
 * window length is given, for the rows that split_windows builds. It prints them either as text
 * tables or as one JSON object per line. analyze_main parses the arguments, opens the file or
 * standard input, and hands the stream to run_analyze.
 */
#include "analyze.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_commands.hpp"
#include "cli_input.hpp"
#include "lib/input_faults_json.hpp"
#include "lib/timing_json.hpp"
#include "progress.hpp"
#include "raw_input/input_faults.hpp"
#include "raw_input/interval_stats.hpp"
#include "session/store_view.hpp"
#include "util/json_writer.hpp"

namespace kestrav::cli {
namespace {

// Written to standard output as it stands by --help, which returns before any input is opened.
constexpr std::string_view help_text = R"text(usage: kestrav-cli analyze [--window-seconds S] [--json] FILE|-

The timing figures of a recorded session (see 'kestrav-cli replay --help' for the format): report count,
span, rate and nearest standard rate, interval percentiles, the 1 % low rate, gaps (intervals over 4 times
the median), rate-mode switches with their times, and the verdict: whether the figures can be trusted.
Then switch chatter per button and wheel blips per wheel. Reads standard input when FILE is '-'.

Chatter: for each release R followed by a press P of the same button, with g = P - R, h = R - the press
before R and n = the release after P - R, the first class that fits: press_bounce (h + g < 25 ms),
release_bounce (n < 25 ms), spurious_release (h >= 25 ms and g < 12 ms), suspect (g < 80 ms), clean.
Wheel: a stroke is a run of events with no gap over 300 ms; a reverse blip an event of at most one notch
whose sign differs from both neighbours in its stroke, each within 100 ms; a leading blip a stroke's first
event, of at most one notch, whose sign differs from the next two, the second within 150 ms. A press's or a
wheel's time is its "at", else its line's "t".

A report's time is its "at", else its line's "t"; the time source is the header's (without a header:
"delivery"); the count of the "dropped" lines plus that of the "lost" lines counts as dropped events.

  --window-seconds S  also the figures of consecutive windows of S seconds (at least 0.001) from the first
                      report; a report belongs to the window its time falls in (a report dated before the
                      previous one stays in the previous one's window), a dropped or lost line to the window
                      of its "t"; the interval between two windows counts in neither. A window without a
                      report is listed too; two or more in a row without a report or a drop are one row,
                      "FROM to TO s: no reports in N windows".
  --json              one JSON object per line: first the whole recording's
                      {"reports","span_us","rate_hz","nearest_rate","interval_us","one_percent_low_hz","gaps",
                      "mode_switches","verdict","buttons","wheel"} ("buttons": {"left","right","middle","x1",
                      "x2"} each {"presses","releases","press_bounce","release_bounce","spurious_release",
                      "suspect","chatter_per_100_presses","shortest_gap_us"}, null where there is no press or no
                      pair; "wheel": {"vertical","horizontal"} each {"events","strokes","reverse_blips",
                      "leading_blips"}), then one per window in time order, the timing keys after
                      "from_us" (µs from the first report to the window's start); a run of windows without a
                      report or a drop is one object with "to_us" (µs from the first report to the run's end)
                      after "from_us", whose figures are those of each window in it

A malformed line stops the tool with "analyze: line N: <what is wrong>" on standard error and exit status 2;
so does a file that cannot be read ("analyze: cannot read FILE: <reason>"). A last line cut off as it was
written (no line feed at its end, and not whole JSON: a full disk, a killed recorder) is left out with
"analyze: line N: the recording ends mid-line; its last line is left out" on standard error, and the
figures are those of the lines before it. A progress line goes to standard error when reading takes longer
than a second.
)text";
// One dropped or lost line: its "t" places it in a window, and its count adds to that window's
// drops.
struct Drop {
  std::uint64_t t_us;
  std::uint64_t count;
};

// Counts are unsigned 64-bit in the file: their sum stops at the largest rather than wrapping to a small one.
std::uint64_t add_count(std::uint64_t total, std::uint64_t count) {
  // Saturates instead of wrapping. For example, total = max - 3 and count = 5 gives 5 > 3, so the
  // result is max.
  return count > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                   : total + count;
}

// Where a recording's button times came from, by its header's "capture".
ButtonSource button_source_of(std::string_view capture) {
  // A header without "capture" arrives here as an empty view; it matches none of the three names
  // and gives unknown, as any other name does.
  if (capture == "evdev") return ButtonSource::kernel;
  if (capture == "x11") return ButtonSource::x_server;
  if (capture == "raw_input") return ButtonSource::hook;
  return ButtonSource::unknown;
}

// Sink that read_recording fills line by line. Its members are public so that run_analyze and
// split_windows can read them once reading is done.
class Collector final : public session::SessionSink {
 public:
  void header(const session::Header& header) override {
    // The member defaults below hold the same values, so a recording whose header() is never
    // called still analyses with delivery times and an unknown button source.
    source = header.time_source.value_or(TimeSource::delivery);
    button_source = button_source_of(header.capture.value_or(""));
  }
  void report(const session::SessionReport& report) override {
    // Times are kept in file order and never sorted; split_windows depends on that order to keep
    // an out-of-order report in its predecessor's window.
    times.push_back(TimePoint{} + std::chrono::microseconds(report.at_us));
  }
  void button(std::uint64_t t_us, MouseButton button, bool pressed) override {
    // Every button event goes to the fault detector in file order; the per-button figures are read
    // later through faults.figures().
    faults.button(button, pressed, t_us);
  }
  void wheel(std::uint64_t t_us, std::int16_t data, bool horizontal) override {
    faults.wheel(WheelEvent{t_us, horizontal, data, std::nullopt});
  }
  // The flag is not used, so every call, whatever the flag, adds to drops and to the saturating
  // total in the same way.
  void dropped(std::uint64_t t_us, std::uint64_t count, bool) override {
    drops.push_back({t_us, count});
    total_dropped = add_count(total_dropped, count);
  }
  void cut_off(std::uint64_t line) override { cut_off_line = line; }

  TimeSource source = TimeSource::delivery;
  ButtonSource button_source = ButtonSource::unknown;
  InputFaultDetector faults;
  std::optional<std::uint64_t> cut_off_line;
  std::vector<TimePoint> times;
  std::vector<Drop> drops;
  std::uint64_t total_dropped = 0;
};

struct Window {
  std::uint64_t from_us;  // from the first report
  // Points into Collector::times, so the Collector must outlive every Window built from it;
  // run_analyze keeps both in the same scope.
  std::span<const TimePoint> reports;
  std::uint64_t dropped = 0;
  // The windows this row stands for: more than one only for a run of windows with neither a report nor a
  // drop, which is one row however long the pause (a row per millisecond of a pause of days would take
  // more memory than there is).
  std::uint64_t count = 1;
};

// A time before `first` is clamped to 0 µs, so such a report or drop falls into window 0.
std::uint64_t us_after(TimePoint first, TimePoint time) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(interval_between(first, time)).count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

// Consecutive windows of `length_us` from the first report, in order; reports keep their order, and one
// dated before its predecessor stays in the predecessor's window. As many rows as windows with a report or
// a drop, plus one per run of windows between them.
std::vector<Window> split_windows(const Collector& session, std::uint64_t length_us) {
  // The span views the Collector's vector directly; the subspans handed to each Window share its
  // storage.
  const std::span<const TimePoint> times = session.times;
  if (times.empty()) return {};
  const TimePoint first = times.front();
  std::map<std::uint64_t, Window> held;  // by index, from the first report's window
  std::uint64_t open = 0;                // the window of the latest report
  std::size_t start = 0;
  // Starts at 1 because the first report always opens window 0.
  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::uint64_t index = us_after(first, times[i]) / length_us;
    // A report dated earlier than the open window stays in it. With 1000 µs windows and times 0,
    // 500, 2500, 1800 µs, the indices are 0, 0, 2, 1; the 1800 µs report has index 1 <= 2, so
    // window 2 holds 2500 and 1800.
    if (index <= open) continue;
    held[open].reports = times.subspan(start, i - start);
    open = index;
    start = i;
  }
  // The last open window takes every report from `start` to the end.
  held[open].reports = times.subspan(start);
  for (const Drop& drop : session.drops) {
    const std::uint64_t index =
        us_after(first, TimePoint{} + std::chrono::microseconds(drop.t_us)) / length_us;
    // A drop before the first report lands in window 0 through us_after's clamp. A drop in a
    // window without a report creates a map entry with an empty report span.
    Window& window = held[std::min(index, open)];  // after the last report: in its window
    window.dropped = add_count(window.dropped, drop.count);
  }
  std::vector<Window> windows;
  std::uint64_t next = 0;  // the index after the last row's windows
  // The map iterates indices in ascending order. Each gap between rows becomes one row with count
  // = index - next. Held indices 0 and 3 give row 0, one row from window 1 with count 2, then row
  // 3. A gap of exactly one window gets count 1 and is printed as an ordinary empty window.
  for (auto& [index, window] : held) {
    if (index > next) windows.push_back({next * length_us, {}, 0, index - next});
    // The map entries were created without a start, so the start is set here from the index.
    window.from_us = index * length_us;
    windows.push_back(window);
    next = index + 1;
  }
  return windows;
}

// Converts a nanosecond duration to fractional microseconds, so 1500 ns gives 1.5.
double microseconds(std::chrono::nanoseconds value) {
  return std::chrono::duration<double, std::micro>(value).count();
}

// Only fell_behind uses `dropped`, putting the saturated total in its text. A value outside the
// four enumerators gives an empty string.
std::string verdict_words(const TimingFigures& figures, std::uint64_t dropped) {
  switch (figures.verdict) {
    case TimingVerdict::ok:
      return "ok: device times, no drop, enough intervals; the figures can be trusted";
    case TimingVerdict::fell_behind:
      return "fell behind: " + std::to_string(dropped) +
             " events were dropped or lost while recording, so reports are missing; do not trust the figures";
    case TimingVerdict::too_few_intervals:
      return "too few intervals: fewer than " + std::to_string(min_trusted_intervals) +
             ", too few for the percentiles; record longer";
    case TimingVerdict::delivery_time:
      return "delivery times: the times are when reports reached the program, not the device's own, so every "
             "interval includes the system's scheduling";
  }
  return {};
}

void print_figures(std::ostream& out, const TimingFigures& f, TimeSource source, std::uint64_t dropped) {
  const IntervalStats& s = f.intervals;
  // Each line is formatted into this fixed buffer; snprintf cuts off anything longer than 399
  // characters.
  char line[400];
  std::snprintf(line, sizeof line,
                "reports        %llu over %.3f s (time source: %.*s; dropped or lost: %llu)\n",
                static_cast<unsigned long long>(s.reports), microseconds(s.span) / 1e6,
                static_cast<int>(time_source_code(source).size()), time_source_code(source).data(),
                static_cast<unsigned long long>(dropped));
  out << line;
  std::snprintf(line, sizeof line, "rate           %.2f Hz, nearest standard rate %u Hz\n", s.rate_hz,
                s.nearest_rate);
  out << line;
  if (s.intervals) {
    const IntervalPercentiles& i = *s.intervals;
    std::snprintf(line, sizeof line,
                  "intervals      p1 %.1f us, p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us\n",
                  microseconds(i.p1), microseconds(i.p50), microseconds(i.p99), microseconds(i.p999),
                  microseconds(i.max));
  } else {
    std::snprintf(line, sizeof line, "intervals      none (fewer than two reports)\n");
  }
  out << line;
  // %% prints a literal percent sign.
  std::snprintf(line, sizeof line, "1 %% low        %.2f Hz\n", f.one_percent_low_hz);
  out << line;
  std::snprintf(line, sizeof line, "gaps           %llu (intervals over %lld times the median)\n",
                static_cast<unsigned long long>(f.gaps), static_cast<long long>(gap_factor));
  out << line;
  // Prints "none" or the count of switches, then one indented line per switch with its time in
  // seconds and its two rates.
  out << "mode switches  " << (f.mode_switches.empty() ? "none" : std::to_string(f.mode_switches.size()))
      << '\n';
  for (const ModeSwitch& change : f.mode_switches) {
    std::snprintf(line, sizeof line, "  at %.3f s: %u Hz to %u Hz\n", microseconds(change.at) / 1e6,
                  change.from, change.to);
    out << line;
  }
  out << "verdict        " << verdict_words(f, dropped) << '\n';
}

std::string_view button_source_words(ButtonSource source) {
  switch (source) {
    case ButtonSource::kernel:
      return "the kernel's stamps (evdev): the chatter figures can be trusted";
    case ButtonSource::hook:
      return "delivery times (Windows): fine at the scale of these windows";
    case ButtonSource::x_server:
      return "X11: the input stack dropped bounces under 25 ms before they were recorded; record with the "
             "evdev backend to see them";
    case ButtonSource::unknown:
      break;
  }
  // Also reached for unknown, whose case only breaks out of the switch.
  return "not said by the recording";
}

// Buttons are printed in a fixed order and indexed into faults.buttons by their enum value. A
// missing chatter rate or shortest gap prints as "-".
void print_faults(std::ostream& out, const InputFaults& faults, ButtonSource source) {
  char line[300];
  std::snprintf(line, sizeof line, "\nbuttons  %8s %8s %12s %14s %16s %7s %11s %12s\n", "presses", "releases",
                "press_bounce", "release_bounce", "spurious_release", "suspect", "chatter/100", "shortest gap");
  out << line;
  for (const MouseButton button :
       {MouseButton::left, MouseButton::right, MouseButton::middle, MouseButton::x1, MouseButton::x2}) {
    const ButtonFaults& b = faults.buttons[static_cast<std::size_t>(button)];
    const std::optional<double> per_100 = b.chatter_per_100_presses();
    char per_100_text[32] = "-";
    if (per_100) std::snprintf(per_100_text, sizeof per_100_text, "%.2f", *per_100);
    char gap_text[32] = "-";
    if (b.shortest_gap_us) {
      // The shortest gap is stored in µs and shown in ms, so 12345 µs prints as "12.3 ms".
      std::snprintf(gap_text, sizeof gap_text, "%.1f ms", static_cast<double>(*b.shortest_gap_us) / 1000.0);
    }
    const std::string_view name = button_name(button);
    std::snprintf(line, sizeof line, "  %-6.*s %8llu %8llu %12llu %14llu %16llu %7llu %11s %12s\n",
                  static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(b.presses),
                  static_cast<unsigned long long>(b.releases), static_cast<unsigned long long>(b.press_bounce),
                  static_cast<unsigned long long>(b.release_bounce),
                  static_cast<unsigned long long>(b.spurious_release),
                  static_cast<unsigned long long>(b.suspect), per_100_text, gap_text);
    out << line;
  }
  out << "button times   " << button_source_words(source) << '\n';
  std::snprintf(line, sizeof line, "\nwheel       %8s %8s %14s %14s\n", "events", "strokes", "reverse_blips",
                "leading_blips");
  out << line;
  // Each pair binds a reference to the detector's figures; the initializer list lives for the
  // whole loop.
  for (const auto& [name, w] : {std::pair<const char*, const WheelFaults&>{"vertical", faults.vertical},
                                {"horizontal", faults.horizontal}}) {
    std::snprintf(line, sizeof line, "  %-10s%8llu %8llu %14llu %14llu\n", name,
                  static_cast<unsigned long long>(w.events), static_cast<unsigned long long>(w.strokes),
                  static_cast<unsigned long long>(w.reverse_blips),
                  static_cast<unsigned long long>(w.leading_blips));
    out << line;
  }
}

// Text table of the windows. A run row prints as a range, and every other row gets its own timing
// figures computed from its reports and drops.
void print_window_table(std::ostream& out, const std::vector<Window>& windows, TimeSource source,
                        std::uint64_t length_us) {
  char line[300];
  std::snprintf(line, sizeof line, "\nwindows of %g s:\n%10s %8s %9s %7s %9s %9s %9s %10s %5s %7s  %s\n",
                static_cast<double>(length_us) / 1e6, "from s", "reports", "rate Hz", "nearest", "p50 us",
                "p99 us", "max us", "1% low Hz", "gaps", "dropped", "verdict");
  out << line;
  for (const Window& window : windows) {
    if (window.count > 1) {
      // The end of a run is from + count × length. With from_us = 1000000, count = 2 and 1 s
      // windows, it prints "1.000 to 3.000 s: no reports in 2 windows".
      std::snprintf(line, sizeof line, "%10.3f to %.3f s: no reports in %llu windows\n",
                    static_cast<double>(window.from_us) / 1e6,
                    static_cast<double>(window.from_us + window.count * length_us) / 1e6,
                    static_cast<unsigned long long>(window.count));
      out << line;
      continue;
    }
    const TimingFigures f = timing_figures(window.reports, source, window.dropped);
    // A window with fewer than two reports has no percentiles, so the fields of a default
    // IntervalPercentiles are printed instead.
    const IntervalPercentiles i = f.intervals.intervals.value_or(IntervalPercentiles{});
    const std::string_view verdict = verdict_code(f.verdict);
    std::snprintf(
        line, sizeof line, "%10.3f %8llu %9.2f %7u %9.1f %9.1f %9.1f %10.2f %5llu %7llu  %.*s\n",
        static_cast<double>(window.from_us) / 1e6, static_cast<unsigned long long>(f.intervals.reports),
        f.intervals.rate_hz, f.intervals.nearest_rate, microseconds(i.p50), microseconds(i.p99),
        microseconds(i.max), f.one_percent_low_hz, static_cast<unsigned long long>(f.gaps),
        static_cast<unsigned long long>(window.dropped), static_cast<int>(verdict.size()), verdict.data());
    out << line;
  }
}

// Parses S of --window-seconds into whole µs; nothing when it is not a number of at least a millisecond.
std::optional<std::uint64_t> window_us_of(const char* text) {
  // Trailing text, an empty argument, inf, nan, and values under 0.001 s or over 1e9 s are all
  // refused. The upper bound keeps seconds × 1e6 within 1e15, inside the range of llround's long
  // long.
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds < 0.001 || seconds > 1e9) {
    return std::nullopt;
  }
  // Rounds to whole microseconds, so 0.0015 s gives 1500 µs.
  return static_cast<std::uint64_t>(std::llround(seconds * 1e6));
}

}  // namespace

// Returns 2 when read_recording fails; every other path writes the figures and returns 0.
int run_analyze(std::istream& in, std::ostream& out, std::ostream& err, const AnalyzeOptions& options,
                Progress* progress, std::string_view input_name) {
  Collector collected;
  if (!read_recording("analyze", in, collected, collected.cut_off_line, err, progress, input_name)) return 2;

  // The whole-recording figures use the saturated total of every dropped and lost count.
  const TimingFigures whole = timing_figures(collected.times, collected.source, collected.total_dropped);
  std::vector<Window> windows;
  // Windows are built only when a length was given, so the JSON loop below writes nothing more
  // without one.
  if (options.window_us) windows = split_windows(collected, *options.window_us);

  if (!options.json) {
    print_figures(out, whole, collected.source, collected.total_dropped);
    print_faults(out, collected.faults.figures(), collected.button_source);
    if (options.window_us) print_window_table(out, windows, collected.source, *options.window_us);
    out.flush();
    return 0;
  }
  // All the JSON is built in one string and written to `out` once at the end.
  std::string json;
  append_timing_json(json, whole);
  json.back() = ',';  // the object's own '}': the fault figures follow its keys
  append_input_faults_members(json, collected.faults.figures(), false);
  json += "}\n";
  for (const Window& window : windows) {
    const TimingFigures figures = timing_figures(window.reports, collected.source, window.dropped);
    json += "{\"from_us\":";
    append_json_integer(json, window.from_us);
    // Only a run row gets "to_us"; a single window, even an empty one, has "from_us" alone.
    if (window.count > 1) {
      json += ",\"to_us\":";
      append_json_integer(json, window.from_us + window.count * *options.window_us);
    }
    json += ',';
    // Marks where the next object's opening brace will be written, so that exactly that character
    // can be erased.
    const std::size_t at = json.size();
    append_timing_json(json, figures);
    json.erase(at, 1);  // the object's own '{': its keys follow "from_us"
    json += '\n';
  }
  out << json << std::flush;
  return 0;
}

// Arguments may come in any order. --help anywhere before an error returns 0 at once, and a later
// --window-seconds replaces an earlier one.
int analyze_main(int argc, char** argv) {
  AnalyzeOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(help_text.data(), 1, help_text.size(), stdout);
      return 0;
    }
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--window-seconds" && i + 1 < argc) {
      options.window_us = window_us_of(argv[++i]);
      if (!options.window_us) {
        std::fprintf(stderr,
                     "analyze: --window-seconds wants a number of seconds, at least 0.001, not '%s'\n",
                     argv[i]);
        return 2;
      }
    } else if (path == nullptr && (arg == "-" || !arg.starts_with("-"))) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::fputs("usage: kestrav-cli analyze [--window-seconds S] [--json] FILE|-  (--help explains)\n",
               stderr);
    return 2;
  }
  // Set only after every early exit, which all write through stdio.
  std::ios::sync_with_stdio(false);
  const std::optional<InputFile> input = InputFile::open("analyze", path);
  if (!input) return 2;
  // Built from the opened input and passed by pointer, so it must live until run_analyze returns.
  Progress progress = input->progress("analyze");
  return run_analyze(input->stream(), std::cout, std::cerr, options, &progress, input->name());
}

}  // namespace kestrav::cli
