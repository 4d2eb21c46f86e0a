/*
 * Checks run_replay, which reads a recorded session line by line, replays its operations and
 * prints a JSON snapshot for each reading line. The replay helper feeds a string through it and
 * splits the printed snapshots, and parsed turns one back into a JsonValue for field checks. The
 * tests cover each op, the exact one-line error for each kind of bad line, the 1 MiB line cap,
 * where a header may stand, a line's own "at" time, lost-operation warnings and the bundled
 * example session.
 */
#include "replay.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/line_reader.hpp"
#include "util/json_reader.hpp"

namespace kestrav::cli {
namespace {

using session::max_line_bytes;

struct ReplayRun {
  int status;
  // Each entry is one printed snapshot with its line feed removed.
  std::vector<std::string> lines;  // snapshots printed
  std::string err;
};

ReplayRun replay(const std::string& session) {
  std::istringstream in(session);
  std::ostringstream out, err;
  // Braced initialization evaluates left to right, so err.str() is read only after run_replay has
  // finished writing to err.
  ReplayRun run{run_replay(in, out, err), {}, err.str()};
  std::istringstream printed(out.str());
  for (std::string line; std::getline(printed, line);) run.lines.push_back(line);
  return run;
}

JsonValue parsed(const std::string& line) {
  auto v = parse_json(line);
  // A line that is not JSON fails the test and shows the line. An empty JsonValue is returned so
  // the caller can go on.
  EXPECT_TRUE(v.ok()) << line;
  return v.ok() ? std::move(v).value() : JsonValue{};
}

TEST(Replay, PlaysEveryOperation) {
  // Blank lines and # lines are skipped between the ops. The two reading lines, at t 9 and t 12,
  // give the two snapshots.
  const ReplayRun run = replay(R"(# comment

{"t":0,"op":"move","x":10,"y":10}
{"t":5,"op":"press","button":"right"}
{"t":5,"op":"hook","msg":523,"x":12,"y":9,"mouse_data":131072}
{"t":6,"op":"raw","button_flags":2048,"button_data":65416,"last_x":0,"last_y":0}
{"t":7,"op":"wheel","data":240,"horizontal":false}
{"t":8,"op":"report"}
{"t":9,"op":"reading","window_x":-5,"window_y":3,"scale_factor":1.5,"dpi":800,"dpi_connected":true}
{"t":10,"op":"release","button":"right"}
{"t":10,"op":"clear"}
{"t":11,"op":"set_enabled","enabled":false}
{"t":12,"op":"move","x":1,"y":1}
{"t":12,"op":"reading"}
)");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u);
  const JsonValue first = parsed(run.lines[0]);
  const auto& points = first.find("points")->items();
  ASSERT_EQ(points.size(), 2u);
  // The hook line at 12,9 after the move to 10,10 gives dx 12 - 10 = 2.
  EXPECT_EQ(points[1].find("dx")->as_int64(), 2);
  EXPECT_EQ(points[1].find("buttons")->find("x2")->as_bool(), true);
  EXPECT_EQ(points[1].find("buttons")->find("right")->as_bool(), true);
  const JsonValue& m = *first.find("metrics");
  // The raw line's button_data, 65416, read as a signed 16-bit value is 65416 - 65536 = -120.
  EXPECT_EQ(m.find("side_wheel_left_count")->as_uint64(), 1u) << "button_data 65416 is -120";
  // The wheel line's data of 240 counts as two steps up, 120 each.
  EXPECT_EQ(m.find("wheel_up_count")->as_uint64(), 2u);
  EXPECT_EQ(first.find("active")->as_bool(), true);
  EXPECT_EQ(first.find("window_x")->as_int64(), -5);
  EXPECT_EQ(first.find("dpi")->as_int64(), 800);

  const JsonValue second = parsed(run.lines[1]);
  // After the clear and set_enabled false, the move at t 12 adds no point. A reading with no
  // fields gives a null dpi and a scale factor of 1.0, so nothing carries over from the earlier
  // reading.
  EXPECT_TRUE(second.find("points")->items().empty());
  EXPECT_TRUE(second.find("dpi")->is_null());
  EXPECT_EQ(second.find("scale_factor")->as_double(), 1.0);
}

TEST(Replay, BadLinesStopWithTheirNumber) {
  struct Case {
    std::string line, error;
  };
  // The ceiling for t, 9223372036854775, is the int64 maximum 9223372036854775807 divided by 1000.
  // A fractional x is reported as out of range, not as a type error.
  const std::vector<Case> cases = {
      {"{\"t\":1,\"op\":\"move\",\"x\":1", "invalid JSON: expected ',' or '}' at offset 24"},
      {"[1]", "expected an object, got an array"},
      {R"({"op":"report"})", "missing field \"t\""},
      {R"({"t":-1,"op":"report"})", "field \"t\" out of range (0 to 9223372036854775)"},
      {R"({"t":"5","op":"report"})", "field \"t\" must be an integer, got a string"},
      {R"({"t":4,"op":"report"})", "t 4 is before the previous line's 5"},
      {R"({"t":5,"op":"fly"})", "unknown op \"fly\""},
      {R"({"t":5})", "missing field \"op\""},
      {R"({"t":5,"op":"move","x":1})", "missing field \"y\""},
      {R"({"t":5,"op":"move","x":2147483648,"y":0})", "field \"x\" out of range (-2147483648 to 2147483647)"},
      {R"({"t":5,"op":"move","x":1.5,"y":0})", "field \"x\" out of range (-2147483648 to 2147483647)"},
      {R"({"t":5,"op":"press","button":"fourth"})",
       "unknown button \"fourth\" (left, middle, right, x1 or x2)"},
      {R"({"t":5,"op":"wheel","data":32768,"horizontal":false})",
       "field \"data\" out of range (-32768 to 32767)"},
      {R"({"t":5,"op":"wheel","data":1,"horizontal":1})",
       "field \"horizontal\" must be a boolean, got a number"},
      {R"({"t":5,"op":"raw","button_flags":65536,"button_data":0,"last_x":0,"last_y":0})",
       "field \"button_flags\" out of range (0 to 65535)"},
      {R"({"t":5,"op":"hook","msg":512,"x":0,"y":0,"mouse_data":-1})",
       "field \"mouse_data\" out of range (0 to 4294967295)"},
      {R"({"t":5,"op":"reading","dpi":70000})", "field \"dpi\" out of range (0 to 65535)"},
      {R"({"t":5,"op":"reading","scale_factor":0})",
       "field \"scale_factor\" out of range (a positive number)"},
      {R"({"t":5,"op":"reading","dpi_conected":true})", "unknown field \"dpi_conected\""},
      {R"({"t":5,"op":"set_enabled"})", "missing field \"enabled\""},
      {R"({"t":5,"op":"header","version":"0.1.1"})", "a header must be the first line"},
      {R"({"t":5,"op":"report","at":-1})", "field \"at\" out of range (0 to 9223372036854775)"},
      {R"({"t":5,"op":"report","dx":"1"})", "field \"dx\" must be an integer, got a string"},
      {R"({"t":5,"op":"reading","coordinate_space":"screen"})",
       "unknown coordinate_space \"screen\" (physical or sensor)"},
      {R"({"t":5,"op":"lost"})", "missing field \"count\""},
      {R"({"t":5,"op":"dropped","count":-2})", "field \"count\" out of range (0 to 18446744073709551615)"},
      // Outside input in an error text: terminal controls escaped, anything past 80 characters cut.
      {"{\"t\":5,\"op\":\"fly\\u001b[2J\\u0007\"}", "unknown op \"fly\\u001b[2J\\u0007\""},
      {"{\"t\":5,\"op\":\"" + std::string(200, 'o') + "\"}",
       "unknown op \"" + std::string(80, 'o') + "\u2026\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ReplayRun run =
        replay("{\"t\":5,\"op\":\"reading\"}\n# skipped\n" + c.line + "\n{\"t\":9,\"op\":\"reading\"}\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "replay: line 3: " + c.error + "\n");
    EXPECT_EQ(run.lines.size(), 1u) << "the snapshot before the bad line stays printed, none after";
  }
}

// Found by trying hostile input: a 10 MB line took 745 MB, a 100 MB one aborted with bad_alloc, and
// `replay - </dev/zero` ran out of memory and then exited 0 without a word.
TEST(Replay, ALineOverOneMebibyteIsRefusedWithoutBeingReadWhole) {
  struct Case {
    const char* name;
    std::string input;
    // An empty error means the input must replay with status 0.
    std::string error;  // empty: replayed
  };
  const std::string ok_line = "{\"t\":5,\"op\":\"reading\"}\n";
  // A line of exactly the cap is taken (here a comment, which is skipped).
  const std::string at_cap = "#" + std::string(max_line_bytes - 1, 'x') + "\n";
  const Case cases[] = {
      {"a line of exactly 1 MiB", ok_line + at_cap + ok_line, ""},
      {"one byte more", ok_line + "#" + std::string(max_line_bytes, 'x') + "\n" + ok_line,
       "replay: line 2: line longer than 1048576 bytes\n"},
      {"no line feed at all (as /dev/zero)", std::string(3 * max_line_bytes, '\0'),
       "replay: line 1: line longer than 1048576 bytes\n"},
      {"the last line without its line feed", ok_line + "{\"t\":6,\"op\":\"reading\"}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayRun run = replay(c.input);
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 2);
    EXPECT_EQ(run.err, c.error);
  }
}

TEST(Replay, AHeaderIsTakenOnlyAsTheFirstLineAtTimeZero) {
  const std::string header = R"({"t":0,"op":"header","version":"0.1.1","platform":"windows",)"
                             R"("capture":"raw_input","clock":"qpc","time_source":"delivery","started":"x"})";
  // A comment before the header does not stop it counting as the first line. The reading after it
  // then prints the one snapshot.
  EXPECT_EQ(replay("# made by kestrav --record\n" + header + "\n{\"t\":1,\"op\":\"reading\"}\n").lines.size(),
            1u);
  struct Case {
    std::string session, error;
  };
  // A header is refused when its t is not 0, when a field has the wrong type, when it has an
  // unknown field, or when it follows any op; the error names the header's own line.
  const Case cases[] = {
      {R"({"t":3,"op":"header"})", "replay: line 1: a header's t must be 0\n"},
      {R"({"t":0,"op":"header","clock":5})",
       "replay: line 1: field \"clock\" must be a string, got a number\n"},
      {R"({"t":0,"op":"header","host":"a"})", "replay: line 1: unknown field \"host\"\n"},
      {"{\"t\":0,\"op\":\"clear\"}\n" + header, "replay: line 2: a header must be the first line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    const ReplayRun run = replay(c.session + "\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.error);
  }
}

// A report counts at its own time ("at") where it has one, as does a reading; counts change nothing; the
// coordinate space holds for its reading only; a lost line warns and the replay goes on.
TEST(Replay, RecordingAdditionsTakeTheirOwnTimesAndWarnOfLostOperations) {
  // The report's own time is 100 while its line's t is 300000, and the first reading is taken at
  // 150000. The dropped line changes nothing. Lost lines only warn on the error stream, one per
  // line, and the status stays 0.
  const ReplayRun run = replay(R"({"t":0,"op":"header"}
{"t":300000,"op":"report","at":100,"dx":4,"dy":-2}
{"t":300000,"op":"dropped","count":2}
{"t":300000,"op":"reading","at":150000,"coordinate_space":"sensor"}
{"t":300000,"op":"lost","count":12}
{"t":300000,"op":"reading"}
{"t":300001,"op":"lost","count":1}
{"t":300001,"op":"set_enabled","at":300001,"enabled":true}
)");
  ASSERT_EQ(run.status, 0) << run.err;
  // The wording follows the count: 12 "operations were", 1 "operation was".
  EXPECT_EQ(run.err,
            "replay: line 5: 12 operations were lost while recording; the snapshots after it may differ\n"
            "replay: line 7: 1 operation was lost while recording; the snapshots after it may differ\n");
  ASSERT_EQ(run.lines.size(), 2u);
  const JsonValue at_own_time = parsed(run.lines[0]);
  // Measured from 100, the report is 149.9 ms old at 150000, so the active cutoff lies somewhere
  // between 149.9 ms and the 299.9 ms of the next snapshot.
  EXPECT_EQ(at_own_time.find("active")->as_bool(), true) << "the report at 100 is 149.9 ms old at 150000";
  EXPECT_EQ(*at_own_time.find("coordinate_space")->as_string(), "sensor");
  const JsonValue at_line_time = parsed(run.lines[1]);
  EXPECT_EQ(at_line_time.find("active")->as_bool(), false) << "299.9 ms old at 300000";
  // The sensor space given on the first reading holds for that snapshot only; the bare reading is
  // back to physical.
  EXPECT_EQ(*at_line_time.find("coordinate_space")->as_string(), "physical");
}

TEST(Replay, BundledExampleShowsAThousandHertzMouse) {
  // Reads the example session shipped under KESTRAV_EXAMPLES_DIR, so the test also fails if that
  // file is missing or no longer replays.
  std::ifstream file(KESTRAV_EXAMPLES_DIR "/session.jsonl");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  const ReplayRun run = replay(text.str());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GT(run.lines.size(), 40u);
  // The snapshot at index 40 is taken as one made while the mouse moves, and the check above
  // ensures it exists.
  const JsonValue moving = parsed(run.lines[40]);
  EXPECT_EQ(moving.find("polling_rate")->as_int64(), 1000);
  // The observed rate must lie within 10 of 1000, since it is measured rather than set.
  EXPECT_NEAR(static_cast<double>(*moving.find("observed_rate")->as_int64()), 1000.0, 10.0);
  const JsonValue last = parsed(run.lines.back());
  EXPECT_EQ(last.find("active")->as_bool(), false);
  // By the end of the session the mouse has stopped and exactly one clear signal has been counted.
  EXPECT_EQ(last.find("clear_signal")->as_uint64(), 1u);
}

}  // namespace
}  // namespace kestrav::cli
