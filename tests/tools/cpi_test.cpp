#include "cpi.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

ToolRun cpi(const std::string& session, bool json = true, double distance_mm = 85.6) {
  return run_tool(session, [&](std::istream& in, std::ostream& out, std::ostream& err) {
    return run_cpi(in, out, err, {distance_mm, json});
  });
}

// The synthetic recordings of make_cpi_fixtures.py give what was checked by hand once (golden/): a
// 1600 CPI mouse within a count of its step, and a mouse at half its setting whose step changed between
// trials, each trial held against its own step.
TEST(Cpi, FixtureRecordingsAsChecked) {
  const char* const names[] = {"cpi_1600_card", "cpi_half_step_switch"};
  for (const char* name : names) {
    const std::string input = read_fixture(std::string(name) + ".jsonl");
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(name) + (json ? " --json" : ""));
      const ToolRun run = cpi(input, json);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, read_fixture(std::string("golden/") + name + (json ? ".cpi.json" : ".cpi.txt")));
    }
  }
}

// Ten reports of (dx, dy) from `t_us`, 1 ms apart, as report lines.
std::string stroke(std::uint64_t t_us, int dx, int dy, bool counts = true) {
  std::string lines;
  for (int i = 0; i < 10; ++i) {
    lines += R"({"t":)" + std::to_string(t_us + static_cast<std::uint64_t>(i) * 1000) + R"(,"op":"report")";
    if (counts) lines += R"(,"dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy);
    lines += "}\n";
  }
  return lines;
}

TEST(Cpi, WhatARecordingSays) {
  struct Case {
    const char* name;
    std::string session;
    std::string expected_start;  // of the JSON line after "trials"
    std::string expected_end;
  };
  const std::string three = stroke(0, 40, 0) + stroke(1'000'000, 40, 0) + stroke(2'000'000, 0, -40);
  const Case cases[] = {
      {"no reports", "", R"({"distance_mm":25.4,"trials":[],)", R"("verdict":"too_few_trials"})"},
      // X11's pointer reports carry no counts: the figure cannot come from them.
      {"reports without counts", stroke(0, 0, 0, false) + stroke(1'000'000, 0, 0, false),
       R"({"distance_mm":25.4,"trials":[],)", R"("verdict":"not_device_counts"})"},
      {"three trials, no DPI reading", three,
       R"({"distance_mm":25.4,"trials":[{"axis":"x","counts":400,"off_axis_counts":0,"duration_ms":9,)",
       R"("reported_dpi":null,"deviation_percent":null,"xy_asymmetry_percent":0,"slow_fast_percent":null,"verdict":"ok"})"},
      // The step of a trial is the last reading at or before its last report; the deviation is against the
      // last step of the whole recording.
      {"readings before and after",
       "{\"t\":0,\"op\":\"reading\",\"dpi\":800}\n" + three +
           "{\"t\":3000000,\"op\":\"reading\",\"dpi\":400}\n",
       R"({"distance_mm":25.4,"trials":[{"axis":"x","counts":400,"off_axis_counts":0,"duration_ms":9,"speed_mm_s":2822.2,"cpi":400,"reported_dpi":800},)",
       R"("reported_dpi":400,"deviation_percent":0,"xy_asymmetry_percent":0,"slow_fast_percent":null,"verdict":"ok"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = cpi(c.session, true, 25.4);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.expected_start)) << run.out;
    EXPECT_TRUE(run.out.ends_with(c.expected_end + "\n")) << run.out;
  }
}

TEST(Cpi, BadRecordingsStopWithTheLine) {
  struct Case {
    const char* name;
    std::string session;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a malformed line", stroke(0, 1, 0) + "{\"t\":1,\"op\":\"fly\"}\n", 2,
       "cpi: line 11: unknown op \"fly\"\n"},
      {"t going back", "{\"t\":5,\"op\":\"report\"}\n{\"t\":4,\"op\":\"report\"}\n", 2,
       "cpi: line 2: t 4 is before the previous line's 5\n"},
      {"a last line cut off", stroke(0, 1, 0) + "{\"t\":20000,\"op\":\"rep", 0,
       "cpi: line 11: the recording ends mid-line; its last line is left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = cpi(c.session);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace kestrav::cli
