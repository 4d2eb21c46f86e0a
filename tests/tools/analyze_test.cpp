/*
 * Tests the analyze tool end to end: each test feeds session text, one JSON object per line,
 * through run_tool and run_analyze, then compares standard output, standard error and exit status.
 * reports writes evenly spaced report lines, device_header supplies a first line with device
 * times, timing_part cuts the button and wheel keys from the summary line, and lines_of splits
 * output into rows. Together they check the timing figures and verdict, per-window rows and how
 * empty windows fold, button chatter and wheel blips, the text report, parse errors and the
 * progress line.
 */
#include "analyze.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "progress.hpp"
#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

// Defaults to no window table, JSON output and no progress line.
ToolRun analyze(const std::string& session, AnalyzeOptions options = {.window_us = {}, .json = true},
                Progress* progress = nullptr) {
  return run_tool(session, [&](std::istream& in, std::ostream& out, std::ostream& err) {
    return run_analyze(in, out, err, options, progress);
  });
}

// The first line of --json without the fault keys after the timing ones: {timing keys}\n.
std::string timing_part(const std::string& json) {
  // For "{A,"buttons":B}\nW\n" it returns "{A}\nW\n", keeping any window lines after the first.
  // Output whose first line has no "buttons" key is returned unchanged.
  const std::size_t faults = json.find(R"(,"buttons":)");
  const std::size_t end = json.find('\n');
  if (faults == std::string::npos || end == std::string::npos || faults > end) return json;
  return json.substr(0, faults) + "}" + json.substr(end);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline strips each newline, and a final newline adds no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `count` report lines from `t0_us`, `step_us` apart.
std::string reports(std::uint64_t t0_us, std::uint64_t step_us, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // reports(1000, 1000, 3) yields t 1000, 2000 and 3000. The cast keeps i times step_us in 64
    // bits.
    text += R"({"t":)" + std::to_string(t0_us + static_cast<std::uint64_t>(i) * step_us) +
            R"(,"op":"report"})" + "\n";
  }
  return text;
}

// Tests prepend this when they want device times, which the verdict needs before it can say ok.
const std::string device_header =
    R"({"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev","clock":"monotonic","time_source":"device","started":"2026-12-17T08:40:00.123Z"})"
    "\n";

TEST(Analyze, RecordingWithAModeSwitchGivesItsKnownFigures) {
  // 400 reports 1 ms apart with a 6 ms stall, then 300 at 2 ms; "at" ahead of t. By hand: 699 intervals
  // (398 of 1 ms, one of 6 ms, 300 of 2 ms) over 1.004 s; the 6 ms one is the only gap (> 4 × 1 ms).
  const ToolRun run = analyze(read_fixture("evdev_1000_to_500hz.jsonl"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      timing_part(run.out),
      R"({"reports":700,"span_us":1004000,"rate_hz":696.215139442231,"nearest_rate":500,)"
      R"("interval_us":{"p1":1000,"p50":1000,"p99":2000,"p999":6000,"max":6000},"one_percent_low_hz":500,)"
      R"("gaps":1,"mode_switches":[{"t_us":406000,"from":1000,"to":500}],"verdict":"ok"})"
      "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Analyze, TimesSourceAndDropsDecideTheVerdict) {
  struct Case {
    const char* name;
    std::string session;
    std::string expected;
  };
  // 301 reports from 1 ms, 1 ms apart, give 300 intervals over 300000 us, so 1000 Hz. Across the
  // first five cases only the verdict differs.
  const std::string steady = reports(1000, 1000, 301);
  const std::string steady_figures =
      R"({"reports":301,"span_us":300000,"rate_hz":1000,"nearest_rate":1000,"interval_us":{"p1":1000,"p50":1000,)"
      R"("p99":1000,"p999":1000,"max":1000},"one_percent_low_hz":1000,"gaps":0,"mode_switches":[],"verdict":)";
  // A file without a header gives delivery_time even with perfect figures, and a device header
  // gives ok. Any dropped or lost count gives fell_behind, whatever the figures.
  const std::vector<Case> cases = {
      {"a header-less file has delivery times", steady, steady_figures + R"("delivery_time"})"},
      {"device times from the header", device_header + steady, steady_figures + R"("ok"})"},
      {"a dropped line means reports are missing",
       device_header + steady + R"({"t":400000,"op":"dropped","count":3})" + "\n",
       steady_figures + R"("fell_behind"})"},
      {"so do operations the recorder lost",
       device_header + R"({"t":10,"op":"lost","count":12})" + "\n" + steady,
       steady_figures + R"("fell_behind"})"},
      // Counts are 64-bit: two halves of 2^64 summed with wrap-around made 0, no drop at all.
      {"counts that overflow when summed still count",
       device_header + R"({"t":10,"op":"lost","count":9223372036854775808})" + "\n" +
           R"({"t":10,"op":"dropped","count":9223372036854775808})" + "\n" + steady,
       steady_figures + R"("fell_behind"})"},
      {"a report's own time wins over its line's", device_header + R"({"t":500,"op":"report","at":100}
{"t":500,"op":"report","at":350}
{"t":600,"op":"report"}
)",
       R"({"reports":3,"span_us":500,"rate_hz":4000,"nearest_rate":4000,"interval_us":{"p1":250,"p50":250,)"
       R"("p99":250,"p999":250,"max":250},"one_percent_low_hz":4000,"gaps":0,"mode_switches":[],)"
       R"("verdict":"too_few_intervals"})"},
      {"raw records with motion are reports, without none",
       R"({"t":1000,"op":"raw","button_flags":0,"button_data":0,"last_x":1,"last_y":0}
{"t":1500,"op":"raw","button_flags":1024,"button_data":120,"last_x":0,"last_y":0}
{"t":2000,"op":"raw","button_flags":0,"button_data":0,"last_x":0,"last_y":-1}
)",
       R"({"reports":2,"span_us":1000,"rate_hz":1000,"nearest_rate":1000,"interval_us":{"p1":1000,"p50":1000,)"
       R"("p99":1000,"p999":1000,"max":1000},"one_percent_low_hz":1000,"gaps":0,"mode_switches":[],)"
       R"("verdict":"too_few_intervals"})"},
      {"no report at all", device_header + "# nothing recorded\n",
       R"({"reports":0,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,"one_percent_low_hz":0,)"
       R"("gaps":0,"mode_switches":[],"verdict":"too_few_intervals"})"},
  };
  // In the "at" case the reports count at 100, 350 and 600, the last taking its t because it has
  // no at. That gives 2 intervals of 250 us over 500 us, 4000 Hz, and two intervals are too few
  // for a verdict. In the raw case only lines with nonzero last_x or last_y count, giving reports
  // at 1000 and 2000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = analyze(c.session);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(timing_part(run.out), c.expected + "\n");
  }
}

TEST(Analyze, WindowsFollowTheWholeRecordingInTimeOrder) {
  // 1.5 s at 1 kHz, a 2.2 s pause, 0.5 s more; a drop in the last window; one report stamped before its
  // predecessor (a realtime clock set back) stays in its predecessor's window.
  std::string session = device_header + reports(0, 1000, 1500) + reports(3'700'000, 1000, 500) +
                        R"({"t":4300000,"op":"report","at":1999999}
{"t":4300000,"op":"dropped","count":2}
)";
  // One-second windows from 0 hold 1000 reports to 0.999 s, 500 to 1.499 s, none for the pause,
  // 300 from 3.7 s, and 200 from 4 s plus the late report. That late report adds to the count but
  // not to span_us. One summary line and five window lines make six.
  const ToolRun run = analyze(session, {.window_us = 1'000'000, .json = true});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_TRUE(lines[0].starts_with(R"({"reports":2001,)")) << lines[0];
  EXPECT_NE(lines[0].find(R"("verdict":"fell_behind","buttons":)"), std::string::npos) << lines[0];
  const std::vector<std::string> starts = {
      R"({"from_us":0,"reports":1000,"span_us":999000,"rate_hz":1000,)",
      R"({"from_us":1000000,"reports":500,"span_us":499000,"rate_hz":1000,)",
      R"({"from_us":2000000,"reports":0,"span_us":0,"rate_hz":0,)",
      R"({"from_us":3000000,"reports":300,"span_us":299000,)",
      R"({"from_us":4000000,"reports":201,"span_us":199000,)",
  };
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i + 1].starts_with(starts[i])) << lines[i + 1];
  }
  // The drop at 4.3 s marks the whole run and the last window fell_behind, while the earlier
  // windows stay ok.
  EXPECT_TRUE(lines[1].ends_with(R"("verdict":"ok"})"));
  EXPECT_TRUE(lines[4].ends_with(R"("verdict":"ok"})"));
  EXPECT_TRUE(lines[5].ends_with(R"("verdict":"fell_behind"})")) << "the drop counts in its own window only";
}

// Found by trying hostile files: 0.001 s windows over a 57-byte file with its two reports 9e9 s apart took a
// window per millisecond of the pause and died at 1 GB. Two or more windows in a row without a report or a
// drop are one row; a drop inside a pause splits it.
TEST(Analyze, RunsOfWindowsWithoutAReportAreOneRow) {
  // Reports at 0, 1000 and 9e15 us with 1000 us windows: the first two windows hold one report
  // each. Every window from 2000 up to the last report folds into one row carrying to_us, and the
  // last report gets its own, making five lines with the summary.
  const std::string session = reports(0, 1000, 2) + reports(9'000'000'000'000'000, 1000, 1);
  const std::vector<std::string> lines = lines_of(analyze(session, {.window_us = 1000, .json = true}).out);
  const std::string empty_figures =
      R"("reports":0,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,"one_percent_low_hz":0,)"
      R"("gaps":0,"mode_switches":[],"verdict":"too_few_intervals"})";
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[1].starts_with(R"({"from_us":0,"reports":1,)")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with(R"({"from_us":1000,"reports":1,)")) << lines[2];
  EXPECT_EQ(lines[3], R"({"from_us":2000,"to_us":9000000000000000,)" + empty_figures);
  EXPECT_TRUE(lines[4].starts_with(R"({"from_us":9000000000000000,"reports":1,)")) << lines[4];

  struct Case {
    const char* name;
    std::string session;
    std::vector<std::string> rows;  // the window table's rows
  };
  // Reports 2000 us apart leave one empty window, which keeps its row. Reports 5000 us apart leave
  // four, folded into one line. The drop at 2500 us gives the 0.002 window a fell_behind row of
  // its own, leaving 0.001 alone and 0.003 to 0.005 folded.
  const std::vector<Case> cases = {
      {"one window without a report keeps its row",
       reports(0, 2000, 2),
       {"     0.000        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals",
        "     0.001        0      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals",
        "     0.002        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals"}},
      {"a run is one row",
       reports(0, 5000, 2),
       {"     0.000        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals",
        "     0.001 to 0.005 s: no reports in 4 windows",
        "     0.005        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals"}},
      {"a drop splits a run",
       reports(0, 5000, 1) + "{\"t\":2500,\"op\":\"dropped\",\"count\":1}\n" + reports(5000, 5000, 1),
       {"     0.000        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals",
        "     0.001        0      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals",
        "     0.002        0      0.00       0       0.0       0.0       0.0       0.00     0       1  "
        "fell_behind",
        "     0.003 to 0.005 s: no reports in 2 windows",
        "     0.005        1      0.00       0       0.0       0.0       0.0       0.00     0       0  "
        "too_few_intervals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> text =
        lines_of(analyze(c.session, {.window_us = 1000, .json = false}).out);
    // The rows start two lines below this heading, after the column header.
    const auto table = std::find(text.begin(), text.end(), "windows of 0.001 s:");
    ASSERT_NE(table, text.end());
    EXPECT_EQ(std::vector<std::string>(table + 2, text.end()), c.rows);
  }
}

TEST(Analyze, ChatterAndBlipsOfARecordingWithEveryFault) {
  // Per button one fault: left P-R-P within 3 ms, right R-P-R within 8 ms, middle held and losing contact
  // for 5 ms, x1 a clean double click 120 ms apart, x2 a 30 ms gap. The wheel: a reverse blip in one
  // stroke, a leading blip in the next, a real reversal (three the other way) in the third.
  const ToolRun run = analyze(read_fixture("chatter_evdev.jsonl"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Every button in the fixture has two presses and two releases, so one bounce or spurious
  // release makes 50 per 100 presses. The x2 suspect leaves chatter at 0.
  const auto button = [](int press_bounce, int release_bounce, int spurious, int suspect, const char* per_100,
                         int gap_us) {
    return R"({"presses":2,"releases":2,"press_bounce":)" + std::to_string(press_bounce) +
           R"(,"release_bounce":)" + std::to_string(release_bounce) + R"(,"spurious_release":)" +
           std::to_string(spurious) + R"(,"suspect":)" + std::to_string(suspect) +
           R"(,"chatter_per_100_presses":)" + per_100 + R"(,"shortest_gap_us":)" + std::to_string(gap_us) + "}";
  };
  const std::string expected =
      R"(,"buttons":{"left":)" + button(1, 0, 0, 0, "50", 2000) + R"(,"right":)" + button(0, 1, 0, 0, "50", 4000) +
      R"(,"middle":)" + button(0, 0, 1, 0, "50", 5000) + R"(,"x1":)" + button(0, 0, 0, 0, "0", 120000) +
      R"(,"x2":)" + button(0, 0, 0, 1, "0", 30000) +
      R"(},"wheel":{"vertical":{"events":14,"strokes":3,"reverse_blips":1,"leading_blips":1},)"
      R"("horizontal":{"events":1,"strokes":1,"reverse_blips":0,"leading_blips":0}}})"
      "\n";
  // Only the end of the single output line is compared, from the buttons key to the closing
  // braces.
  EXPECT_TRUE(run.out.ends_with(expected)) << run.out;
}

TEST(Analyze, TextReportSaysTheFiguresInWords) {
  // Windows of 0.5 s from the first report (at 1 ms): 447 reports to 0.499 s (the stall inside), 250 at
  // 500 Hz, and the last 3.
  const ToolRun run =
      analyze(read_fixture("evdev_1000_to_500hz.jsonl"), {.window_us = 500'000, .json = false});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "reports        700 over 1.004 s (time source: device; dropped or lost: 0)\n"
      "rate           696.22 Hz, nearest standard rate 500 Hz\n"
      "intervals      p1 1000.0 us, p50 1000.0 us, p99 2000.0 us, p99.9 6000.0 us, max 6000.0 us\n"
      "1 % low        500.00 Hz\n"
      "gaps           1 (intervals over 4 times the median)\n"
      "mode switches  1\n"
      "  at 0.406 s: 1000 Hz to 500 Hz\n"
      "verdict        ok: device times, no drop, enough intervals; the figures can be trusted\n"
      "\n"
      "buttons   presses releases press_bounce release_bounce spurious_release suspect chatter/100 shortest gap\n"
      "  left          1        1            0              0                0       0        0.00            -\n"
      "  right         0        0            0              0                0       0           -            -\n"
      "  middle        0        0            0              0                0       0           -            -\n"
      "  x1            0        0            0              0                0       0           -            -\n"
      "  x2            0        0            0              0                0       0           -            -\n"
      "button times   the kernel's stamps (evdev): the chatter figures can be trusted\n"
      "\n"
      "wheel         events  strokes  reverse_blips  leading_blips\n"
      "  vertical         0        0              0              0\n"
      "  horizontal       0        0              0              0\n"
      "\n"
      "windows of 0.5 s:\n"
      "    from s  reports   rate Hz nearest    p50 us    p99 us    max us  1% low Hz  gaps dropped  "
      "verdict\n"
      "     0.000      447    895.58    1000    1000.0    2000.0    6000.0     500.00     1       0  ok\n"
      "     0.500      250    500.00     500    2000.0    2000.0    2000.0     500.00     0       0  ok\n"
      "     1.000        3    500.00     500    2000.0    2000.0    2000.0     500.00     0       0  "
      "too_few_intervals\n");
}

TEST(Analyze, MalformedLinesStopWithTheirNumber) {
  struct Case {
    std::string session, error;
  };
  const std::vector<Case> cases = {
      {"{\"t\":1,\"op\":\"report\"\n", "line 1: invalid JSON: expected ',' or '}' at offset 20"},
      {"# c\n" + reports(0, 10, 2) + R"({"t":10,"op":"header"})", "line 4: a header must be the first line"},
      {R"({"t":0,"op":"header","time_source":"wall"})",
       "line 1: unknown time source \"wall\" (device or delivery)"},
      {R"({"t":0,"op":"header","mouse":"x"})", "line 1: unknown field \"mouse\""},
      {reports(100, 0, 1) + R"({"t":99,"op":"report"})", "line 2: t 99 is before the previous line's 100"},
      {R"({"t":5,"op":"report","at":"5"})", "line 1: field \"at\" must be an integer, got a string"},
      {R"({"t":5,"op":"report","dx":2147483648})",
       "line 1: field \"dx\" out of range (-2147483648 to 2147483647)"},
      {R"({"t":5,"op":"dropped","count":-1})",
       "line 1: field \"count\" out of range (0 to 18446744073709551615)"},
      {R"({"t":5,"op":"lost"})", "line 1: missing field \"count\""},
      {R"({"t":5,"op":"press","button":"x3"})",
       "line 1: unknown button \"x3\" (left, middle, right, x1 or x2)"},
      {R"({"t":5,"op":"reading","coordinate_space":"screen"})",
       "line 1: unknown coordinate_space \"screen\" (physical or sensor)"},
      {R"({"t":5,"op":"teleport"})", "line 1: unknown op \"teleport\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    const ToolRun run = analyze(c.session);
    // Every failure exits with status 2, writes nothing to standard output and prints one error
    // line prefixed with the tool's name.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "") << "no figures from a file that did not read";
    EXPECT_EQ(run.err, "analyze: " + c.error + "\n");
  }
}

TEST(Analyze, ProgressLineOnlyWhenReadingIsSlow) {
  // 8 × check_every report lines give eight progress checks. The figures are taken once without
  // progress, for comparison.
  const std::string session = device_header + reports(0, 125, 8 * Progress::check_every);
  const std::string figures = analyze(session).out;
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    bool terminal;
    std::string err;
  };
  // The fake clock moves 400 ms each time it is read: at the start (400 ms), then at each of the 8 checks,
  // one every 4096 lines (800 ms, 1200 ms, ... 3600 ms).
  const std::vector<Case> cases = {
      {"fast: nothing", std::chrono::hours(1), false, ""},
      {"slow, into a file: a line per second once the delay is over", std::chrono::milliseconds(1000), false,
       "analyze: 0.3 of 0.9 MB read (37 %), 12288 lines, 1 s\n"
       "analyze: 0.7 of 0.9 MB read (75 %), 24576 lines, 2 s\n"},
      {"slow, in a terminal: one line rewritten, then erased", std::chrono::milliseconds(2500), true,
       "\ranalyze: 0.8 of 0.9 MB read (87 %), 28672 lines, 3 s\x1b[K"
       "\ranalyze: 0.9 of 0.9 MB read (100 %), 32768 lines, 3 s\x1b[K"
       "\r\x1b[K"},
  };
  // Elapsed time is a check's reading less the start's 400 ms. With a 1 s delay, the third check
  // (1200 ms elapsed, 3 of 8 parts read, 37 % truncated) prints "1 s", and the next line waits for
  // the sixth at 2400 ms. In a terminal with 2.5 s the seventh check (2800 ms) is the first to
  // print. Each line is rewritten after \r, \x1b[K clears what is left of it, and the final write
  // erases it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake_now = ProgressSettings::Clock::time_point{};
    ProgressSettings settings{c.delay, c.terminal,
                              [&fake_now] { return fake_now += std::chrono::milliseconds(400); }};
    std::ostringstream err;
    Progress progress("analyze", err, session.size(), settings);
    const ToolRun run = analyze(session, {.window_us = {}, .json = true}, &progress);
    EXPECT_EQ(run.out, figures) << "standard output is the same with or without progress";
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace kestrav::cli
