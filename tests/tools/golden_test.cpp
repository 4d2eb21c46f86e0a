// Recordings already written read the same: analyze and export of the bundled example (0.1.1), the evdev
// fixture and a session with every operation give, byte for byte, what the tools gave before the session
// format had one home (fixtures/golden, written by that version's kestrav-cli). analyze's outputs have since
// gained the chatter and wheel figures after the timing ones, and nothing else changed in them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analyze.hpp"
#include "export.hpp"
#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

TEST(Golden, RecordingsAnalyzeAndExportAsBefore) {
  struct Session {
    std::string name, path;
    std::uint64_t window_us;  // for analyze --window-seconds
  };
  const std::vector<Session> sessions = {
      {"session", KESTRAV_EXAMPLES_DIR "/session.jsonl", 250'000},
      {"evdev_1000_to_500hz", KESTRAV_TOOLS_FIXTURES "/evdev_1000_to_500hz.jsonl", 250'000},
      {"every_op", KESTRAV_TOOLS_FIXTURES "/every_op.jsonl", 1'000},
  };
  for (const Session& session : sessions) {
    const std::string input = read_file(session.path);
    const std::string golden = std::string(KESTRAV_TOOLS_FIXTURES "/golden/") + session.name;
    struct Tool {
      std::string name, golden;
      std::function<int(std::istream&, std::ostream&, std::ostream&)> run;
    };
    const std::vector<Tool> tools = {
        {"analyze", golden + ".analyze.txt",
         [&](std::istream& in, std::ostream& out, std::ostream& err) {
           return run_analyze(in, out, err, {250'000, false});
         }},
        {"analyze --json", golden + ".analyze.jsonl",
         [&](std::istream& in, std::ostream& out, std::ostream& err) {
           return run_analyze(in, out, err, {session.window_us, true});
         }},
        {"export mousetester", golden + ".mousetester.csv",
         [](std::istream& in, std::ostream& out, std::ostream& err) {
           return run_export(in, out, err, ExportFormat::mousetester);
         }},
        {"export csv", golden + ".export.csv",
         [](std::istream& in, std::ostream& out, std::ostream& err) {
           return run_export(in, out, err, ExportFormat::csv);
         }},
    };
    for (const Tool& tool : tools) {
      SCOPED_TRACE(session.name + ": " + tool.name);
      const ToolRun run = run_tool(input, tool.run);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, read_file(tool.golden));
    }
  }
}

}  // namespace
}  // namespace kestrav::cli
