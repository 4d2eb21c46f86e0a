#include "export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

ToolRun run_export_of(const std::string& session, ExportFormat format) {
  return run_tool(session, [&](std::istream& in, std::ostream& out, std::ostream& err) {
    return run_export(in, out, err, format);
  });
}

ToolRun run_import_of(const std::string& log) {
  return run_tool(
      log, [](std::istream& in, std::ostream& out, std::ostream& err) { return run_import(in, out, err); });
}

// Reports with and without counts and own times, every button, both wheels, DPI readings (the last one
// without a DPI), and a change after the last report.
constexpr const char* known_session =
    R"({"t":0,"op":"header","version":"0.1.1","platform":"windows","capture":"raw_input","clock":"qpc","time_source":"delivery","started":"2026-12-17T08:40:00.123Z"}
{"t":10,"op":"reading","dpi":800,"dpi_connected":true}
{"t":1000,"op":"report","dx":3,"dy":-2}
{"t":1500,"op":"press","button":"left"}
{"t":1800,"op":"wheel","data":-240,"horizontal":false}
{"t":2000,"op":"report","at":1999,"dx":-1,"dy":2147483647}
{"t":2100,"op":"release","button":"left"}
{"t":2100,"op":"press","button":"right"}
{"t":2100,"op":"press","button":"middle"}
{"t":2200,"op":"hook","msg":523,"x":5,"y":5,"mouse_data":65536}
{"t":2300,"op":"raw","button_flags":2048,"button_data":120,"last_x":0,"last_y":0}
{"t":3000,"op":"report"}
{"t":3100,"op":"release","button":"right"}
{"t":3100,"op":"release","button":"middle"}
{"t":3100,"op":"release","button":"x1"}
{"t":3200,"op":"press","button":"x2"}
{"t":3200,"op":"release","button":"x2"}
{"t":3999,"op":"raw","button_flags":0,"button_data":0,"last_x":-7,"last_y":1}
{"t":5000,"op":"reading","dpi":null}
{"t":5000,"op":"press","button":"left"}
)";

TEST(Export, KnownSessionInBothForms) {
  struct Case {
    const char* name;
    ExportFormat format;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"MouseTester's log", ExportFormat::mousetester,
       "Kestrav session: windows raw_input, delivery time, started 2026-12-17T08:40:00.123Z\n"
       "800\n"
       "xCount,yCount,Time (ms),buttonflags\n"
       "3,2,0,0\n"
       "-1,-2147483647,0.999,1025\n"  // left down, wheel
       "0,0,2,2134\n"                 // left up, right down, middle down, x1 down, horizontal wheel
       "-7,-1,2.999,936\n"},          // right up, middle up, x1 up, x2 down and up
      {"the plain CSV", ExportFormat::csv,
       "t_us,dx,dy,buttons_down,buttons_up,wheel,horizontal_wheel\n"
       "0,3,-2,,,0,0\n"
       "999,-1,2147483647,left,,-240,0\n"
       "2000,,,right+middle+x1,left,0,120\n"
       "2999,-7,1,x2,right+middle+x1+x2,0,0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = run_export_of(known_session, c.format);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "export: 1 button changes or wheels after the last report are in no row\n");
  }
}

TEST(Export, DescriptionAndCpiFallBackWhenTheSessionHasNone) {
  const ToolRun run = run_export_of(R"({"t":0,"op":"report"}
{"t":7,"op":"report","at":3}
{"t":7,"op":"report","at":1}
)",
                                    ExportFormat::mousetester);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Kestrav session\n0\nxCount,yCount,Time (ms),buttonflags\n0,0,0,0\n0,0,0.003,0\n0,0,0.001,0\n");
}

// Found by trying hostile files: the description was copied as it was, so a header field with line breaks
// forged the CPI line and rows, and a leading '=' made a spreadsheet formula of it.
TEST(Export, TheDescriptionIsOneSafeLine) {
  struct Case {
    const char* name;
    std::string first_line;   // before the one report
    std::string description;  // line 1 of the log
  };
  const std::vector<Case> cases = {
      {"line breaks in a header field do not forge the CPI line and rows",
       R"({"t":0,"op":"header","platform":"x\n9999\nxCount,yCount,Time (ms),buttonflags\r\n5,5,0,0"})",
       "Kestrav session: x 9999 xCount,yCount,Time (ms),buttonflags  5,5,0,0 , delivery time"},
      {"terminal controls in a header field",
       R"({"t":0,"op":"header","capture":"\u001b[2J\u0007\u009b1m\u007f"})",
       "Kestrav session:  [2J  1m , delivery time"},
      {"a formula", "# description: =HYPERLINK(\"http://example.com\")",
       "'=HYPERLINK(\"http://example.com\")"},
      {"a leading plus", "# description: +1", "'+1"},
      {"a leading minus", "# description: -1+1", "'-1+1"},
      {"a leading at sign", "# description: @SUM(A1)", "'@SUM(A1)"},
      {"a formula sign after a control character", "# description: \t=1+1", " =1+1"},
      {"a kept apostrophe stays one", "# description: '=1+1", "'=1+1"},
      {"raw controls and invalid UTF-8 in a description", "# description: a\x1b]0;x\x07z\rc\xff\xc2\x9b",
       "a ]0;x z c\ufffd "},
      {"plain text as it is", "# description: G Pro, 1600 CPI", "G Pro, 1600 CPI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run =
        run_export_of(c.first_line + "\n{\"t\":5,\"op\":\"report\"}\n", ExportFormat::mousetester);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.description + "\n0\nxCount,yCount,Time (ms),buttonflags\n0,0,0,0\n");
  }
}

// Found by trying hostile files: a report stamped before the first one got a negative time, which import
// refused.
TEST(Export, MouseTesterTimesCountFromTheEarliestReportAndComeBackThroughImport) {
  const std::string session = R"({"t":0,"op":"header","platform":"linux","capture":"evdev"}
{"t":5000,"op":"report","at":5000,"dx":1,"dy":1}
{"t":5000,"op":"press","button":"left"}
{"t":6000,"op":"report","at":2000,"dx":2,"dy":-1}
{"t":6000,"op":"report","at":7250,"dx":3,"dy":0}
{"t":7000,"op":"release","button":"left"}
{"t":7000,"op":"report","at":2000}
)";
  const ToolRun exported = run_export_of(session, ExportFormat::mousetester);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out,
            "Kestrav session: linux evdev, delivery time\n0\nxCount,yCount,Time (ms),buttonflags\n"
            "1,-1,3,0\n2,1,0,1\n3,0,5.25,0\n0,0,0,2\n");
  const ToolRun imported = run_import_of(exported.out);
  ASSERT_EQ(imported.status, 0) << imported.err;
  const ToolRun again = run_export_of(imported.out, ExportFormat::mousetester);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, exported.out);

  // The plain CSV streams, so it counts from the first report: one stamped before it is before 0.
  const ToolRun csv = run_export_of(session, ExportFormat::csv);
  EXPECT_EQ(csv.out,
            "t_us,dx,dy,buttons_down,buttons_up,wheel,horizontal_wheel\n"
            "0,1,1,,,0,0\n-3000,2,-1,left,,0,0\n2250,3,0,,,0,0\n-3000,,,,left,0,0\n");
}

TEST(Export, MalformedLineLeavesTheMouseTesterLogUnwritten) {
  const ToolRun run = run_export_of("{\"t\":0,\"op\":\"report\"}\n{\"t\":1,\"op\":\"report\",\"dz\":1}\n",
                                    ExportFormat::mousetester);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "export: line 2: unknown field \"dz\"\n");
}

TEST(Import, MouseTesterRowsBecomeSessionLines) {
  const ToolRun run = run_import_of(
      "My mouse\r\n400\r\nxCount,yCount,Time (ms),buttonflags\r\n"
      "1,-2,0,0\r\n"
      "\r\n"
      "0,0,0.9996,1025\r\n"  // left down and a wheel; the time rounds to whole µs
      "2,1,0.5,3\r\n"        // dated before the previous row; left let go and pressed again in one record
      "0,0,1E-05,2\r\n"      // .NET's exponent form
      "0,0,3,48\r\n");       // a middle click in one record
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"({"t":0,"op":"header","version":")" KESTRAV_VERSION
                     R"(","platform":"import","capture":"mousetester","clock":"qpc","time_source":"delivery"}
# description: My mouse
{"t":0,"op":"report","dx":1,"dy":2}
{"t":1000,"op":"press","button":"left"}
{"t":1000,"op":"wheel","data":0,"horizontal":false}
{"t":1000,"op":"report","dx":0,"dy":0}
{"t":1000,"op":"release","button":"left"}
{"t":1000,"op":"press","button":"left"}
{"t":1000,"op":"report","at":500,"dx":2,"dy":-1}
{"t":1000,"op":"release","button":"left"}
{"t":1000,"op":"report","at":0,"dx":0,"dy":0}
{"t":3000,"op":"press","button":"middle"}
{"t":3000,"op":"release","button":"middle"}
{"t":3000,"op":"report","dx":0,"dy":0}
{"t":3000,"op":"reading","dpi":400}
)");
  EXPECT_EQ(run.err, "");
}

TEST(Import, OlderLogsWithoutButtonFlags) {
  const ToolRun run = run_import_of("MouseTester\n0\nxCount,yCount,Time (ms)\n5,5,0\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      run.out.ends_with("# description: MouseTester\n{\"t\":0,\"op\":\"report\",\"dx\":5,\"dy\":-5}\n"))
      << run.out << "no reading for an unknown CPI";
}

TEST(Import, MalformedLinesStopWithTheirNumber) {
  const std::string head = "d\n1600\nxCount,yCount,Time (ms),buttonflags\n";
  struct Case {
    std::string log, error;
  };
  const std::vector<Case> cases = {
      {"d\n", "line 2: the log ends before its column names (line 3)"},
      {"d\n1600.5\n", "line 2: the CPI must be a whole number from 0 to 65535, got \"1600.5\""},
      {"d\n70000\n", "line 2: the CPI must be a whole number from 0 to 65535, got \"70000\""},
      {"d\n400\nx,y,t\n",
       "line 3: expected the column names \"xCount,yCount,Time (ms),buttonflags\", got \"x,y,t\""},
      {head + "1,2,3\n", "line 4: expected 4 fields, got 3"},
      {head + "1,2,3,0\n1,2,3,0,0\n", "line 5: expected 4 fields, got 5"},
      {head + "1.5,2,3,0\n",
       "line 4: xCount must be a whole number from -2147483648 to 2147483647, got \"1.5\""},
      {head + "1,-2147483648,3,0\n",
       "line 4: yCount must be a whole number from -2147483647 to 2147483648, got \"-2147483648\""},
      {head + "1,2,-0.5,0\n", "line 4: Time (ms) must be a number of milliseconds from 0 on, got \"-0.5\""},
      {head + "1,2,nan,0\n", "line 4: Time (ms) must be a number of milliseconds from 0 on, got \"nan\""},
      {head + "1,2,3,4096\n", "line 4: buttonflags 4096 has bits no mouse record sets"},
      {head + "1,2,3,x\n", "line 4: buttonflags must be a whole number from 0 to 65535, got \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const ToolRun run = run_import_of(c.log);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "import: " + c.error + "\n");
    // Nothing for a file that is no log; the rows before a bad row stay written.
    const bool in_head = c.error.starts_with("line 2") || c.error.starts_with("line 3");
    EXPECT_EQ(run.out.empty(), in_head) << run.out;
    if (c.error.starts_with("line 5")) {
      EXPECT_TRUE(run.out.ends_with("{\"t\":3000,\"op\":\"report\",\"dx\":1,\"dy\":-2}\n"));
    }
  }
}

// Found by trying hostile files: import echoed fields raw in its errors, and its description line, so ESC
// and BEL reached the terminal.
TEST(Import, OutsideTextReachesNoTerminalAsItIs) {
  const std::string head = "d\n0\nxCount,yCount,Time (ms),buttonflags\n";
  struct Case {
    const char* name;
    std::string log;
    std::string out_part;  // in standard output
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a field in an error", head + "1,2,\x1b[2J\x07,0\n", "",
       "import: line 4: Time (ms) must be a number of milliseconds from 0 on, got \"\\u001b[2J\\u0007\"\n"},
      {"a C1 control in an error", head + "1\xc2\x9b,2,0,0\n", "",
       "import: line 4: xCount must be a whole number from -2147483648 to 2147483647, got \"1\\u009b\"\n"},
      {"the CPI in an error", "d\n\x1b[31m\n", "",
       "import: line 2: the CPI must be a whole number from 0 to 65535, got \"\\u001b[31m\"\n"},
      {"the description", "my\x1b[2Jmouse\x07\rx\n0\nxCount,yCount,Time (ms)\n",
       "# description: my [2Jmouse  x\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = run_import_of(c.log);
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(run.out.find(c.out_part), std::string::npos) << run.out;
  }
}

TEST(Import, MouseTesterLogComesBackRowForRow) {
  // A log as MouseTester saves it: 320 rows at 1000 Hz with host jitter in whole µs, clicks of the left,
  // right and X1 buttons, wheel records without motion, a click within one record.
  const std::string log = read_fixture("mousetester_1600cpi_1000hz.csv");
  const ToolRun imported = run_import_of(log);
  ASSERT_EQ(imported.status, 0) << imported.err;
  const ToolRun exported = run_export_of(imported.out, ExportFormat::mousetester);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, log);
  EXPECT_EQ(exported.err, "");
}

}  // namespace
}  // namespace kestrav::cli
