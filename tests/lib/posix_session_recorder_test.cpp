// The recorder against a real write error on a real file: the process's file size limit (RLIMIT_FSIZE), past
// which write() fails with EFBIG once SIGXFSZ is ignored, as a full disk fails it with ENOSPC.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/session_recorder.hpp"
#include "raw_input/pointer_input.hpp"
#include "session/session_format.hpp"

namespace kestrav {
namespace {

const TimePoint origin{};

// Sets the file size limit for the test's lifetime; the old limit and signal disposition come back after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_old_handler)(int) = SIG_DFL;
};

// Found by trying it: a write that failed midway left half a line at the end of the file, which every tool
// then refused as malformed. The file now ends at the last whole line.
TEST(SessionRecorderWriteError, TheFileIsCutBackToItsLastWholeLineAndTheFailureIsReportedOnce) {
  const auto path = std::filesystem::temp_directory_path() / "kestrav-rec-write-error.jsonl";
  std::vector<std::string> errors;
  auto opened = SessionRecorder::open(
      path.string(), true, origin, [] { return origin; },
      [&errors](std::string_view line) { errors.emplace_back(line); });
  ASSERT_TRUE(opened.ok()) << opened.error();
  SessionRecorder& recorder = *opened.value();
  CaptureState store(origin);
  store.set_observer(&recorder);
  {
    const FileSizeLimit limit(1000);  // about 30 lines; not a line boundary
    for (std::int32_t x = 0; x < 200; ++x) {
      input_position(store, x, -x);
      if (x % 50 == 49) recorder.write_pending();
    }
    store.set_observer(nullptr);
    recorder.finish();
  }
  EXPECT_EQ(errors, std::vector<std::string>{"recording to " + path.string() +
                                             " failed: File too large; capture goes on"});
  EXPECT_EQ(recorder.incomplete(),
            "the recording " + path.string() +
                " is incomplete: writing it failed (File too large); it ends at the last "
                "whole line written before");

  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 1000U);
  EXPECT_EQ(text.back(), '\n') << "ends mid-line";
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, end - start);
    EXPECT_TRUE(session::parse_session_line(line).ok()) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_GT(lines, 20U) << "what was written before the failure is kept";
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrav
