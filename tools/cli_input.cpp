/*
 * Opens the input of the tools that read a whole recording and reads a recording into a sink. A
 * bad line, an unreadable input or a cut-off last line is reported on the error stream under the
 * tool's name.
 */
#include "cli_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace kestrav::cli {

std::optional<InputFile> InputFile::open(const std::string& tool, const std::string& path) {
  InputFile input;
  // For "-", no file is opened: the size stays 0, the name stays "standard input", and stream()
  // falls back to std::cin.
  if (path == "-") return input;
  input.m_name = path;
  input.m_file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*input.m_file) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", tool.c_str(), path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A size that cannot be read, such as for a pipe given by path, is set to 0, the same as
  // standard input.
  input.m_size = error ? 0 : static_cast<std::uint64_t>(size);
  return input;
}

std::istream& InputFile::stream() const {
  return m_file ? *m_file : std::cin;
}

Progress InputFile::progress(const std::string& tool) const {
  ProgressSettings settings;
  settings.terminal = stderr_is_terminal();
  return Progress(tool, std::cerr, m_size, std::move(settings));
}

bool read_recording(std::string_view tool, std::istream& in, session::SessionSink& sink,
                    const std::optional<std::uint64_t>& cut_off_line, std::ostream& err, Progress* progress,
                    std::string_view input_name, std::ostream* out) {
  const std::optional<session::SessionError> error = session::read_session(in, sink, line_progress(progress));
  // The progress line is finished before any message, so an error is not written into an
  // unfinished progress line.
  if (progress != nullptr) progress->finish();
  if (error) {
    // Output already written is flushed first, so it stays ahead of the error text when both
    // streams go to one terminal.
    if (out != nullptr) out->flush();
    err << tool << ": " << session::error_text(*error, input_name) << '\n';
    return false;
  }
  if (cut_off_line) err << tool << ": " << session::cut_off_text(*cut_off_line) << '\n';
  return true;
}

}  // namespace kestrav::cli
