// What the tools over whole recordings (analyze, export, import) give for a text, and the fixtures.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kestrav::cli {

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs `tool(in, out, err)` with `input` as its input.
template <class Tool>
ToolRun run_tool(const std::string& input, Tool&& tool) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = tool(in, out, err);
  return {status, out.str(), err.str()};
}

inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string read_fixture(const std::string& name) {
  return read_file(std::string(KESTRAV_TOOLS_FIXTURES) + "/" + name);
}

}  // namespace kestrav::cli
