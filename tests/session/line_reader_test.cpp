// The bounded line reader: where each line ends, the last one without its line feed, and inputs that cannot
// be read at all.
#include "session/line_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/session_reader.hpp"

namespace kestrav::session {
namespace {

// Every read of `input` to its end, as "line:TEXT", "unterminated:TEXT", "too_long", "end".
std::vector<std::string> reads_of(const std::string& input, std::size_t max) {
  std::istringstream in(input);
  std::vector<std::string> reads;
  std::string text;
  for (;;) {
    switch (read_line(in, text, max)) {
      case LineRead::line:
        reads.push_back("line:" + text);
        break;
      case LineRead::unterminated:
        reads.push_back("unterminated:" + text);
        break;
      case LineRead::too_long:
        reads.push_back("too_long");
        return reads;
      case LineRead::error:
        reads.push_back("error:" + text);
        return reads;
      case LineRead::end:
        reads.push_back("end");
        return reads;
    }
  }
}

TEST(LineReader, EachLineAndHowItEnds) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> reads;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {"end"}},
      {"lines ending in line feeds", "a\nb\n", {"line:a", "line:b", "end"}},
      {"a last line without its line feed", "a\nb", {"line:a", "unterminated:b", "end"}},
      {"an empty line is a line", "\n", {"line:", "end"}},
      {"a line at the cap", "abc\nd", {"line:abc", "unterminated:d", "end"}},
      {"a line over the cap", "abcd\n", {"too_long"}},
      {"a last line over the cap", "a\nabcd", {"line:a", "too_long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reads_of(c.input, 3), c.reads);
  }
}

// Inputs the system refuses to read, each with its reason as the tools show it.
struct Unreadable {
  const char* name;
  std::string path;
  const char* reason;
};

std::vector<Unreadable> unreadable_inputs() {
  return {
      {"a directory", std::filesystem::temp_directory_path().string(), "Is a directory"},
      // Address 0 of the process is never mapped: reading the memory file from its start fails with EIO.
      {"EIO: /proc/self/mem at address 0", "/proc/self/mem", "Input/output error"},
  };
}

// Found by trying hostile files: libstdc++'s file buffer throws from a failed read(2), and the exception
// ended every tool with a core dump.
TEST(LineReader, AnInputThatCannotBeReadIsAnErrorWithTheReason) {
  for (const Unreadable& c : unreadable_inputs()) {
    SCOPED_TRACE(c.name);
    std::ifstream in(c.path, std::ios::binary);
    if (!in) GTEST_SKIP() << c.path << " does not open here (only Linux opens a directory as a file)";
    std::string text;
    EXPECT_EQ(read_line(in, text), LineRead::error);
    EXPECT_EQ(text, c.reason);
    EXPECT_EQ(read_line(in, text), LineRead::error) << "a failed stream stays failed";
  }
}

TEST(SessionReader, AnInputThatCannotBeReadSaysWhyAndWhere) {
  for (const Unreadable& c : unreadable_inputs()) {
    SCOPED_TRACE(c.name);
    std::ifstream in(c.path, std::ios::binary);
    if (!in) GTEST_SKIP() << c.path << " does not open here";
    OperationSink nothing;
    SessionReader reader(nothing);
    const std::optional<SessionError> error = reader.read(in);
    ASSERT_TRUE(error);
    EXPECT_EQ(error_text(*error, "FILE"), std::string("cannot read FILE: ") + c.reason);
  }
}

}  // namespace
}  // namespace kestrav::session
