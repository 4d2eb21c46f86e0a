// The input file of the tools that read a whole recording (analyze, export, import): a path, or standard
// input for "-", with its size for the progress line.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "progress.hpp"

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

}  // namespace kestrav::cli
