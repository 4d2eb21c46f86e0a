// What every tool over a whole file (replay, analyze, export, import) does with a file cut off as it was
// written and with one the system cannot read. Found by trying hostile files: a cut-off recording was refused
// whole, and a directory or an EIO ended each tool with a core dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "analyze.hpp"
#include "export.hpp"
#include "replay.hpp"
#include "tool_run.hpp"

namespace kestrav::cli {
namespace {

using Run = std::function<int(std::istream&, std::ostream&, std::ostream&)>;

struct Tool {
  const char* name;
  Run run;
  std::string whole;     // a file whose last line ends in its line feed
  std::string cut;       // what is appended to `whole` by a writer stopped mid-line
  std::string warning;   // standard error for whole + cut
  std::string bad_last;  // a malformed last line that ends in its line feed: an error as before
};

constexpr const char* session = R"({"t":0,"op":"header","time_source":"device"}
{"t":1000,"op":"report","dx":1,"dy":0}
{"t":2000,"op":"report","dx":1,"dy":0}
{"t":2500,"op":"reading","dpi":800}
)";

std::vector<Tool> tools() {
  const std::string log = "d\n800\nxCount,yCount,Time (ms),buttonflags\n1,0,0,0\n1,0,1,0\n";
  return {
      {"replay",
       [](std::istream& in, std::ostream& out, std::ostream& err) { return run_replay(in, out, err); },
       session, R"({"t":3000,"op":"rea)",
       "replay: line 5: the recording ends mid-line; its last line is left out\n",
       "{\"t\":3000,\"op\":\"rea\n"},
      {"analyze",
       [](std::istream& in, std::ostream& out, std::ostream& err) {
         return run_analyze(in, out, err, {.window_us = 1000, .json = true});
       },
       session, R"({"t":3000,"op":"report","at":29)",
       "analyze: line 5: the recording ends mid-line; its last line is left out\n",
       "{\"t\":3000,\"op\":\"report\",\"at\":29\n"},
      {"export mousetester",
       [](std::istream& in, std::ostream& out, std::ostream& err) {
         return run_export(in, out, err, ExportFormat::mousetester);
       },
       session, R"({"t":3000,"op":"rep)",
       "export: line 5: the recording ends mid-line; its last line is left out\n", "{\"t\":3000,\"op\n"},
      {"export csv",
       [](std::istream& in, std::ostream& out, std::ostream& err) {
         return run_export(in, out, err, ExportFormat::csv);
       },
       session, R"({"t":3000,"op":"rep)",
       "export: line 5: the recording ends mid-line; its last line is left out\n", "{\"t\":3000,\"op\n"},
      {"import",
       [](std::istream& in, std::ostream& out, std::ostream& err) { return run_import(in, out, err); }, log,
       "1,0,2.0", "import: line 6: the log ends mid-line; its last row is left out\n", "1,0,2.0\n"},
  };
}

TEST(HostileFiles, ALastLineCutOffIsLeftOutWithAWarning) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    const ToolRun whole = run_tool(tool.whole, tool.run);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const ToolRun cut = run_tool(tool.whole + tool.cut, tool.run);
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, whole.out) << "the output of the lines before it";
    EXPECT_EQ(cut.err, tool.warning);

    const ToolRun bad = run_tool(tool.whole + tool.bad_last, tool.run);
    EXPECT_EQ(bad.status, 2) << "a malformed last line with its line feed was not cut off";
    EXPECT_TRUE(bad.err.find(": line 5: ") != std::string::npos ||
                bad.err.find(": line 6: ") != std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.err.find("mid-line"), std::string::npos) << bad.err;
  }
}

TEST(HostileFiles, ALastRowWithoutItsLineFeedThatReadsIsKept) {
  const ToolRun run = run_tool(
      "d\n0\nxCount,yCount,Time (ms),buttonflags\n1,0,0,0\n2,0,1,0",
      [](std::istream& in, std::ostream& out, std::ostream& err) { return run_import(in, out, err); });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("{\"t\":1000,\"op\":\"report\",\"dx\":2,\"dy\":0}\n")) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(HostileFiles, AFileThatCannotBeReadIsRefusedWithTheReason) {
  struct Input {
    const char* name;
    std::string path;
    std::string reason;
  };
  const std::vector<Input> inputs = {
      {"a directory", std::filesystem::temp_directory_path().string(), "Is a directory"},
      // Address 0 of the process is never mapped: reading the memory file from its start fails with EIO.
      {"EIO", "/proc/self/mem", "Input/output error"},
  };
  for (const Input& input : inputs) {
    for (const Tool& tool : tools()) {
      SCOPED_TRACE(std::string(input.name) + ", " + tool.name);
      std::ifstream in(input.path, std::ios::binary);
      if (!in) GTEST_SKIP() << input.path << " does not open here (only Linux opens a directory as a file)";
      std::ostringstream out, err;
      EXPECT_EQ(tool.run(in, out, err), 2);
      const std::string name = std::string(tool.name).substr(0, std::string(tool.name).find(' '));
      EXPECT_EQ(err.str(), name + ": cannot read the input: " + input.reason + "\n");
    }
  }
}

}  // namespace
}  // namespace kestrav::cli
