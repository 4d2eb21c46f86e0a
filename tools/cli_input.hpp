// The input file of the tools that read a whole recording (analyze, export, import): a path, or standard
// input for "-", with its size for the progress line.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "progress.hpp"
#include "session/store_view.hpp"

namespace kestrav::cli {

class InputFile {
 public:
  // Opens `path` ("-": standard input); on failure writes "TOOL: cannot open PATH: <reason>" to standard
  // error and gives nothing.
  static std::optional<InputFile> open(const std::string& tool, const std::string& path);

  std::istream& stream() const;
  std::uint64_t size() const { return m_size; }  // 0 for standard input
  // The input as messages name it: its path, or "standard input".
  const std::string& name() const { return m_name; }

  // The progress line for reading this input, on standard error.
  Progress progress(const std::string& tool) const;

 private:
  std::unique_ptr<std::ifstream> m_file;  // null for standard input
  std::uint64_t m_size = 0;
  std::string m_name = "standard input";
};

// Reads a whole recording into `sink`, with `progress`'s line. A bad line or an unreadable input is told on
// `err` ("TOOL: line N: ...") and gives false; `out`, when given, is flushed first, so what a tool wrote stays
// ahead of the error. A last line cut off, which the sink noted in `cut_off_line`, is told, and what came
// before it counts.
bool read_recording(std::string_view tool, std::istream& in, session::SessionSink& sink,
                    const std::optional<std::uint64_t>& cut_off_line, std::ostream& err, Progress* progress,
                    std::string_view input_name, std::ostream* out = nullptr);

}  // namespace kestrav::cli
