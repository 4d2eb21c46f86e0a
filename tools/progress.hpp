// The progress line of a tool reading a long file, on standard error. Nothing shows for a run shorter than
// the delay (a second by default). In a terminal one line is rewritten in place a few times a second and
// erased at the end; into a file or a pipe one line per second is written, so a log shows the pace without
// filling up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace kestrav::cli {

struct ProgressSettings {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds delay{1000};  // no line before this much time has passed
  bool terminal = false;                  // rewrite one line in place instead of writing lines
  std::function<Clock::time_point()> now = Clock::now;
};

class Progress {
 public:
  // `tool` starts every line; `total_bytes` is the input's size, 0 when unknown (standard input).
  Progress(std::string tool, std::ostream& err, std::uint64_t total_bytes, ProgressSettings settings);

  // One more line of `bytes` bytes (its newline included) has been read.
  void line_read(std::uint64_t bytes) {
    m_bytes += bytes;
    ++m_lines;
    if (++m_since_check >= check_every) check();
  }

  // The reading is over: in a terminal the line is erased.
  void finish();

  // The clock is read once every this many lines: a line takes about a microsecond to read.
  static constexpr std::uint64_t check_every = 4096;

 private:
  void check();
  std::string text(ProgressSettings::Clock::time_point now) const;

  std::string m_tool;
  std::ostream& m_err;
  std::uint64_t m_total;
  ProgressSettings m_settings;
  ProgressSettings::Clock::time_point m_start, m_next;
  std::uint64_t m_bytes = 0, m_lines = 0, m_since_check = 0;
  bool m_shown = false;
};

// The session reader's per-line callback for `progress`; none when it is null.
inline std::function<void(std::uint64_t bytes)> line_progress(Progress* progress) {
  if (progress == nullptr) return {};
  return [progress](std::uint64_t bytes) { progress->line_read(bytes); };
}

// Whether standard error is a terminal (linux_cli_terminal.cpp, win32_cli_terminal.cpp).
bool stderr_is_terminal();

}  // namespace kestrav::cli
