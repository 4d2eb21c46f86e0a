// Log lines reach standard error with exactly one line feed each: the callers hand lines with one (the DPI
// monitor's) and without (the host's error lines), and neither may come out doubled or run together.
#include "util/stderr_line.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kestrav {
namespace {

// What `write` puts on standard error, caught in a temporary file.
template <class Write>
std::string captured(Write write) {
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  write();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(StderrLine, OneLineFeedPerLine) {
  struct Case {
    const char* name;
    std::string line, written;
  };
  const Case cases[] = {
      {"a line without its line feed", "recording failed", "recording failed\n"},
      {"a line with one", "[HID DPI] monitor stopped\n", "[HID DPI] monitor stopped\n"},
      {"an empty line", "", "\n"},
      {"a line feed inside is the caller's", "a\nb", "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(captured([&] { write_stderr_line(c.line); }), c.written);
  }
  EXPECT_EQ(captured([] { write_stderr("\r\x1b[Kstatus"); }), "\r\x1b[Kstatus") << "no line feed added";
}

}  // namespace
}  // namespace kestrav
