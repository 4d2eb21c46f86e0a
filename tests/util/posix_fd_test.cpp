// The owned file descriptor and the small-file read that the hidraw descriptor and the udev watcher use.
#include "util/posix_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrav {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhateverPathItTakes) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    UniqueFd read_end(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    UniqueFd moved(std::move(read_end));
    EXPECT_FALSE(read_end.valid());
    EXPECT_EQ(moved.get(), pipe_ends[0]);
    write_end = std::move(moved);  // the write end is closed, the read end changes owner
    EXPECT_FALSE(is_open(pipe_ends[1]));
    EXPECT_TRUE(is_open(pipe_ends[0]));
    write_end.reset();
    EXPECT_FALSE(is_open(pipe_ends[0]));
    EXPECT_FALSE(write_end.valid());
  }
  EXPECT_FALSE(UniqueFd().valid());
  EXPECT_FALSE(UniqueFd(-1));
}

class ReadFileStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kestrav-posix-fd-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    m_path = name;
    const std::string content = "0123456789";
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  void TearDown() override {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  std::string m_path;
};

TEST_F(ReadFileStart, FillsTheBufferOrStopsAtTheEnd) {
  struct Case {
    const char* name;
    std::size_t buffer_size;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"buffer smaller than the file", 4, "0123"},
      {"buffer larger than the file", 4096, "0123456789"},
      {"empty buffer", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(c.buffer_size);
    const Result<std::size_t> got = read_file_start(m_path, buffer);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.value())),
              c.expected);
  }
}

TEST_F(ReadFileStart, FailuresNameThePathAndTheSystemText) {
  std::vector<std::uint8_t> buffer(16);
  const Result<std::size_t> missing = read_file_start(m_path + ".missing", buffer);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot open " + m_path + ".missing: No such file or directory");
  const Result<std::size_t> directory = read_file_start("/tmp", buffer);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "cannot read /tmp: Is a directory");
}

}  // namespace
}  // namespace kestrav
