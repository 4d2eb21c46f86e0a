/*
 * Checks the command router through the test Host: each case feeds a capture store directly, calls
 * a command by name with JSON arguments, then compares the appended reply text or the refusal
 * message exactly, often followed by a snapshot to see what the call changed or left alone.
 * Refused calls and failed window reads must leave pending points and counters in place. The
 * timing and fault figures of known timelines must match to the character and must not disturb
 * later snapshots. Tests that loop over cases build a fresh Host for each case, so no state
 * carries from one case to the next.
 */
#include "lib/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_host.hpp"
#include "util/json_reader.hpp"

namespace kestrav {
namespace {

using test::at_ms;
using test::CommandResult;
using test::Host;

TEST(Commands, RefusedCallsChangeNothing) {
  struct Case {
    std::string command, args, error;
  };
  // Covers an unknown name, an empty name, a missing key, each wrong JSON type for the boolean,
  // and arguments that are not an object; the text after "invalid arguments for command NAME: "
  // names the key and the type found.
  const std::vector<Case> cases = {
      {"get_capture_snapshots", "{}", "unknown command: get_capture_snapshots"},
      {"", "{}", "unknown command: "},
      {"set_capture_enabled", "{}",
       "invalid arguments for command set_capture_enabled: missing required key enabled"},
      {"set_capture_enabled", R"({"enabled":"false"})",
       "invalid arguments for command set_capture_enabled: enabled must be a boolean, got a string"},
      {"set_capture_enabled", R"({"enabled":0})",
       "invalid arguments for command set_capture_enabled: enabled must be a boolean, got a number"},
      {"set_capture_enabled", R"({"enabled":null})",
       "invalid arguments for command set_capture_enabled: enabled must be a boolean, got null"},
      {"set_capture_enabled", "[true]",
       "invalid arguments for command set_capture_enabled: expected an object, got an array"},
      {"clear_capture", "17",
       "invalid arguments for command clear_capture: expected an object, got a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    // The press and the pending point made before the call are the witness: the snapshot after a
    // refused call must still show exactly one point and one left press.
    Host host;
    host.state.capture->press_button(MouseButton::left, at_ms(0));
    host.state.capture->record_movement(5, 5);
    const CommandResult r = host.call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    const JsonValue s = host.snapshot();
    EXPECT_EQ(s.find("points")->items().size(), 1u) << "the point is still pending";
    EXPECT_EQ(s.find("metrics")->find("button_counts")->find("left_down")->as_uint64(), 1u);
  }
}

TEST(Commands, WindowErrorsKeepThePendingPoints) {
  struct Case {
    std::string position_error, scale_error, expected;
  };
  const std::vector<Case> cases = {
      {"window is gone", "", "failed to read window position: window is gone"},
      {"", "no monitor", "failed to read window scale factor: no monitor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Host host;
    // This point is recorded before the failing snapshot, so it must survive that failure and
    // appear in the next snapshot.
    host.state.capture->record_movement(10, 20);
    host.window.position_error = c.position_error;
    host.window.scale_error = c.scale_error;
    const CommandResult failed = host.call("get_capture_snapshot");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, c.expected);

    host.state.capture->record_movement(11, 22);
    host.window.position_error.clear();
    host.window.scale_error.clear();
    const JsonValue s = host.snapshot();
    ASSERT_EQ(s.find("points")->items().size(), 2u) << "both points, recorded before either call";
    // The second point's dy is 22 − 20 = 2, the step from the first point, so the points come back
    // in order and unchanged after the failed read.
    EXPECT_EQ(s.find("points")->items()[1].find("dy")->as_int64(), 2);
  }
}

TEST(Commands, SnapshotCarriesWindowAndDpi) {
  Host host;
  JsonValue s = host.snapshot();
  // These are FakeWindow's defaults (x = -1280, scale 2.0); a fresh DpiState reports no DPI and no
  // connection.
  EXPECT_EQ(s.find("window_x")->as_int64(), -1280);
  EXPECT_EQ(s.find("scale_factor")->as_double(), 2.0);
  EXPECT_TRUE(s.find("dpi")->is_null());
  EXPECT_EQ(s.find("dpi_connected")->as_bool(), false);

  host.state.dpi->set({std::nullopt, true});  // interface open, nothing decoded yet
  s = host.snapshot(2);
  EXPECT_TRUE(s.find("dpi")->is_null());
  EXPECT_EQ(s.find("dpi_connected")->as_bool(), true);

  host.state.dpi->set_dpi(3200);
  s = host.snapshot(3);
  EXPECT_EQ(s.find("dpi")->as_int64(), 3200);
  // as_string gives a pointer-like value, so an absent string falls back to "" instead of being
  // dereferenced.
  EXPECT_EQ(s.find("capture_permission")->as_string() ? *s.find("capture_permission")->as_string() : "",
            "granted");
}

TEST(Commands, EnableClearAndSnapshotCycle) {
  Host host;
  CaptureState& store = *host.state.capture;
  // Two full press-and-release rounds of both buttons, plus a wheel notch and a move, give the
  // enable below something to reset.
  for (int i = 0; i < 2; ++i) {
    store.press_button(MouseButton::left, at_ms(0));
    store.press_button(MouseButton::right, at_ms(0));
    store.release_button(MouseButton::left, at_ms(0));
    store.release_button(MouseButton::right, at_ms(0));
  }
  store.record_wheel(120, false, at_ms(0));
  store.record_movement(3, 4);

  // Enabling while already enabled still resets everything but the gesture counter.
  ASSERT_EQ(host.call("set_capture_enabled", R"({"enabled":true})").json, "null");
  JsonValue s = host.snapshot(2);
  EXPECT_TRUE(s.find("points")->items().empty());
  EXPECT_EQ(s.find("metrics")->find("wheel_up_count")->as_uint64(), 0u);
  EXPECT_EQ(s.find("metrics")->find("button_counts")->find("left_down")->as_uint64(), 0u);
  EXPECT_EQ(s.find("clear_signal")->as_uint64(), 2u);

  store.record_movement(1, 1);
  ASSERT_TRUE(host.call("clear_capture").ok);
  s = host.snapshot(3);
  EXPECT_TRUE(s.find("points")->items().empty());
  EXPECT_EQ(s.find("clear_signal")->as_uint64(), 2u) << "the page's own clear is not a new request";

  // The close path: recording off, movement ignored, no points, inactive.
  ASSERT_TRUE(host.call("set_capture_enabled", R"({"enabled":false})", 4).ok);
  store.record_movement(9, 9);
  // A report arriving after recording is switched off must not make the snapshot active again.
  store.record_report(at_ms(5));
  s = host.snapshot(6);
  EXPECT_TRUE(s.find("points")->items().empty());
  EXPECT_EQ(s.find("active")->as_bool(), false);

  // Two snapshots in a row: the second has no points and the same counters.
  ASSERT_TRUE(host.call("set_capture_enabled", R"({"enabled":true})", 7).ok);
  store.record_movement(1, 2);
  EXPECT_EQ(host.snapshot(8).find("points")->items().size(), 1u);
  // The first snapshot takes the pending point, so a second snapshot right after it finds none.
  EXPECT_TRUE(host.snapshot(9).find("points")->items().empty());
}

TEST(Commands, EveryRowIsNamedOnceAndRoutedToItself) {
  std::vector<std::string_view> names;
  // The count is a linear search of the names seen so far, which is enough for a table of ten
  // rows.
  for (const CommandRow& row : command_table()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), row.name), 0) << "named twice";
    names.push_back(row.name);
    // Each row answers under its own name: a refusal names the command, a success is JSON.
    Host host;
    // Calling each row with "{}" catches a row wired to the wrong handler: a success must parse as
    // JSON, and a refusal must name this row's command.
    const CommandResult r = host.call(row.name, "{}");
    if (r.ok) {
      EXPECT_TRUE(parse_json(r.json).ok()) << r.json;
    } else {
      EXPECT_NE(r.error.find(std::string(row.name)), std::string::npos) << r.error;
    }
  }
  // The table's order is checked too, not only its contents.
  EXPECT_EQ(names, (std::vector<std::string_view>{"set_capture_enabled", "get_capture_snapshot",
                                                  "clear_capture", "get_timing_stats", "get_input_faults",
                                                  "get_cpi_trials", "get_capture_devices", "get_plot", "save_plot",
                                                  "get_save_result"}));
}

TEST(Commands, CaptureDevicesFromThePlatformsLister) {
  struct Case {
    const char* name;
    std::function<Status(std::string&)> lister;
    bool ok;
    const char* want;  // the answer, or the error
  };
  // With no lister the command answers the empty default; otherwise the lister's text is passed on
  // as it is.
  const Case cases[] = {
      {"no lister: none known", nullptr, true, R"({"rules":null,"devices":[]})"},
      {"the lister's answer as it is",
       [](std::string& out) {
         out += R"({"rules":"linux","devices":[]})";
         return Status::success();
       },
       true, R"({"rules":"linux","devices":[]})"},
      {"a failing lister: its error, and nothing appended",
       [](std::string& out) {
         // The partial "{half" must not reach the reply: Host::call expects a refused call to
         // leave only the envelope it began.
         out += "{half";
         return Status(Error{"cannot list input devices: Permission denied"});
       },
       false, "cannot list input devices: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.state.capture_devices = c.lister;
    const CommandResult r = host.call("get_capture_devices");
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(c.ok ? r.json : r.error, c.want);
  }
}

// 300 reports 1 ms apart, from 1 ms to 300 ms; a drop after the 150th when `drop`.
void steady_kilohertz(CaptureState& store, bool drop) {
  // Reports at 1 ms through 300 ms give 300 reports, 299 intervals and a span of 299 000 µs, the
  // figures the timing test expects.
  for (std::int64_t ms = 1; ms <= 300; ++ms) {
    store.record_report(at_ms(ms));
    if (drop && ms == 150) store.add_dropped(1);
  }
}

TEST(Commands, TimingStatsOfAKnownTimeline) {
  // 299 intervals of 1 ms: every percentile is 1000 µs, in histogram bin 20 ([1000, 1259) µs).
  std::string counts = "[";
  // Forty bins at ten per decade from 10 µs put the start of bin 20 at 10 × 10^(20/10) = 1000 µs,
  // so all 299 intervals land there.
  for (int k = 0; k < 40; ++k) counts += std::string(k > 0 ? "," : "") + (k == 20 ? "299" : "0");
  counts += ']';
  const std::string figures = R"({"reports":300,"span_us":299000,"rate_hz":1000,"nearest_rate":1000,)"
                              R"("interval_us":{"p1":1000,"p50":1000,"p99":1000,"p999":1000,"max":1000},)"
                              R"("one_percent_low_hz":1000,"gaps":0,"mode_switches":[],)";
  const std::string histogram = R"("histogram":{"min_us":10,"bins_per_decade":10,"counts":)" + counts + "},";
  struct Case {
    const char* name;
    std::optional<TimeSource> source;
    bool drop;
    std::string args;
    std::string verdict, live_tail;
  };
  // Without a set time source the verdict is "delivery_time"; with device stamps it is "ok", or
  // "fell_behind" once a report has been dropped.
  const Case cases[] = {
      {"X11 or Windows: delivery times", std::nullopt, false, "{}", "delivery_time",
       R"("time_source":"delivery","dropped":0,"window_s":5})"},
      {"evdev: the device's stamps", TimeSource::device, false, "", "ok",
       R"("time_source":"device","dropped":0,"window_s":5})"},
      // Unknown argument names are ignored, as by the other commands.
      {"evdev fell behind", TimeSource::device, true, R"({"since":3,"extra":[1]})", "fell_behind",
       R"("time_source":"device","dropped":1,"window_s":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    if (c.source) host.state.capture->set_time_source(*c.source);
    steady_kilohertz(*host.state.capture, c.drop);
    // Asked at 301 ms, 1 ms after the last report, so the whole run lies inside the 5 s window.
    const CommandResult r = host.call("get_timing_stats", c.args, 301);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.json, figures + R"("verdict":")" + c.verdict + "\"," + histogram + c.live_tail);
  }
}

TEST(Commands, TimingStatsLeaveTheSnapshotAsItWas) {
  // Two hosts fed alike; one is asked for its timing figures in between. Their snapshots must be equal.
  Host asked, not_asked;
  for (Host* host : {&asked, &not_asked}) {
    steady_kilohertz(*host->state.capture, false);
    host->state.capture->press_button(MouseButton::left, at_ms(0));
    host->state.capture->record_movement(10, 20);
  }
  // Only one host is asked for its timing figures; both are snapshotted at the same time, 302 ms,
  // so any difference between them must come from that call.
  ASSERT_TRUE(asked.call("get_timing_stats", "{}", 301).ok);
  const CommandResult a = asked.call("get_capture_snapshot", "{}", 302);
  const std::string asked_json(a.json);
  const CommandResult b = not_asked.call("get_capture_snapshot", "{}", 302);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(asked_json, b.json);
  // The compared snapshot contains the observed rate, so an effect of the timing call on the rate
  // would show up in this comparison.
  EXPECT_NE(asked_json.find(R"("observed_rate")"), std::string::npos);

  // And the window is only read: asked again, the figures are the same.
  const std::string first(asked.call("get_timing_stats", "{}", 303).json);
  EXPECT_EQ(asked.call("get_timing_stats", "{}", 303).json, first);
}

TEST(Commands, InputFaultsSinceTheLastClearInTheirFixedForm) {
  Host host;
  CaptureState& store = *host.state.capture;
  store.set_button_source(ButtonSource::kernel);
  // Left: a press bounce (P-R-P within 3 ms), then its real release.
  store.press_button(MouseButton::left, at_ms(10));
  store.release_button(MouseButton::left, at_ms(11));
  store.press_button(MouseButton::left, at_ms(13));
  store.release_button(MouseButton::left, at_ms(100));
  // Vertical wheel: a reverse blip between two notches 40 ms either side.
  for (const auto& [ms, amount] : {std::pair{200, 120}, {240, -120}, {280, 120}}) {
    store.record_wheel_event(WheelEvent{0, false, amount, std::nullopt}, at_ms(ms));
  }
  const CommandResult r = host.call("get_input_faults", "{}", 300);
  ASSERT_TRUE(r.ok) << r.error;
  std::string zeros = "[";
  for (std::size_t i = 0; i < gap_bin_count; ++i) zeros += i > 0 ? ",0" : "0";
  zeros += ']';
  std::string left_histogram = zeros;
  // In the string "[0,0,…]" bin i's digit sits at index 1 + 2i, after the bracket and one digit
  // plus comma per earlier bin, so this sets the count of the 2000 µs gap's bin to 1.
  left_histogram.replace(1 + 2 * gap_bin(2'000), 1, "1");
  const std::string idle = R"({"presses":0,"releases":0,"press_bounce":0,"release_bounce":0,)"
                           R"("spurious_release":0,"suspect":0,"chatter_per_100_presses":null,)"
                           R"("shortest_gap_us":null,"chatter":0,"longest_chatter_span_us":null,)"
                           R"("gap_histogram":)" + zeros + R"(,"gaps_over":0})";
  const std::string no_turn = R"({"events":0,"notches":0,"units":0})";
  std::string edges;
  // The edges are joined without spaces, matching the reply's compact form.
  for (const std::uint64_t edge : gap_bin_edges_us) edges += (edges.empty() ? "" : ",") + std::to_string(edge);
  const std::string expected =
      R"({"buttons":{"left":{"presses":2,"releases":2,"press_bounce":1,"release_bounce":0,)"
      R"("spurious_release":0,"suspect":0,"chatter_per_100_presses":50,"shortest_gap_us":2000,"chatter":1,)"
      R"("longest_chatter_span_us":3000,"gap_histogram":)" + left_histogram + R"(,"gaps_over":0},)"
      R"("right":)" + idle + R"(,"middle":)" + idle + R"(,"x1":)" + idle + R"(,"x2":)" + idle + "},"
      R"("wheel":{"vertical":{"events":3,"strokes":1,"reverse_blips":1,"leading_blips":0,)"
      R"("mismatched_strokes":null,"positive":{"events":2,"notches":2,"units":240},)"
      R"("negative":{"events":1,"notches":-1,"units":-120}},)"
      R"("horizontal":{"events":0,"strokes":0,"reverse_blips":0,"leading_blips":0,"mismatched_strokes":null,)"
      R"("positive":)" + no_turn + R"(,"negative":)" + no_turn + "}},"
      R"("recent":[{"number":1,"button":"left","press_us":13000,"gap_us":2000,"class":"press_bounce"}],)"
      R"("pairs":1,"longest_chatter_span_us":3000,"source":"kernel","gap_bin_edges_us":[)" + edges + "]}";
  EXPECT_EQ(r.json, expected);
  ASSERT_TRUE(parse_json(r.json).ok());

  // A clear must restart the fault figures as well, not only the points.
  ASSERT_TRUE(host.call("clear_capture", "{}").ok);
  const JsonValue cleared = parse_json(host.call("get_input_faults", "{}", 301).json).value();
  EXPECT_EQ(cleared.find("pairs")->as_int64(), 0) << "a clear starts the figures again";
  EXPECT_EQ(cleared.find("wheel")->find("vertical")->find("events")->as_int64(), 0);
}

TEST(Commands, TimingStatsRefuseArgumentsThatAreNoObject) {
  Host host;
  // An array in place of the arguments object is refused here too, even though this command
  // ignores argument names it does not know.
  const CommandResult r = host.call("get_timing_stats", "[]");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "invalid arguments for command get_timing_stats: expected an object, got an array");
}

}  // namespace
}  // namespace kestrav
