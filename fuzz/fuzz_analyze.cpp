// libFuzzer target: a whole session file (possibly hostile) through kestrav-cli analyze: the reader, the
// store view, the timing figures of the whole recording and of its windows, in both forms. The first byte
// chooses the form and the window length; the rest is the file. Nothing crashes or overflows (UBSan), memory
// stays bounded whatever the times (windows of a millisecond over a pause of centuries are one row), a
// refusal always says why, and no message carries a raw control character.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "analyze.hpp"
#include "util/text.hpp"

namespace {

// Without windows, and the shortest, a common and a long length (µs).
constexpr std::optional<std::uint64_t> window_lengths[] = {std::nullopt, 1'000, 250'000, 1'000'000'000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kestrav::cli::AnalyzeOptions options{window_lengths[data[0] & 3u], (data[0] & 4u) != 0};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::ostringstream out, err;
  const int status = kestrav::cli::run_analyze(in, out, err, options);
  const std::string messages = err.str();
  if (status != 0 && messages.empty()) __builtin_trap();    // a refusal always says why
  if (status != 0 && !out.str().empty()) __builtin_trap();  // and writes no figures
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Outside text echoed raw.
    if (messages[i] != '\n' && kestrav::control_char_length(messages, i) != 0) __builtin_trap();
  }
  return 0;
}
