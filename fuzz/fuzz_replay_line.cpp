// libFuzzer target: one line of a session file (possibly hostile) through the replay tool (the session
// format's parser and reader, then the capture store), into a session that lives across inputs as a long
// replay does. A line is applied or refused with its number and a reason; nothing crashes, and an error
// text never carries a raw control character.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string_view>

#include "replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostringstream out;
  static std::ostringstream err;
  static auto session = std::make_unique<kestrav::cli::ReplaySession>(out, err);
  static std::uint64_t number = 0;
  // A fresh session now and then, so that an early large "t" does not refuse every later line.
  if (++number % 4096 == 0) session = std::make_unique<kestrav::cli::ReplaySession>(out, err);
  out.str({});
  err.str({});
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos) return 0;  // one line at a time, as the reader hands them
  if (!session->line(line, number)) {
    const std::string text = err.str();
    if (text.empty()) __builtin_trap();  // a refusal always says why
    for (const char c : text.substr(0, text.size() - 1)) {
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();  // input echoed raw
    }
  }
  return 0;
}
