// libFuzzer target: a session file for the replay tool (JSON Lines, possibly hostile): it prints snapshots
// or stops at the first bad line with its number, and never crashes or grows without bound.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  const int status = kestrav::cli::run_replay(in, out, err);
  if (status != 0 && err.str().empty()) __builtin_trap();  // a failure always says why
  return 0;
}
