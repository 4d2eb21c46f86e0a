// libFuzzer target: one line of a session file (possibly hostile) through the format's parser and writer.
// A line is read or refused with a reason that carries no raw control character; an operation read is
// written as one line that reads back to the same operation and is written again the same (so the recorder
// and import never write what a reader refuses or reads differently).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "session/session_format.hpp"

namespace {

using kestrav::Result;
using namespace kestrav::session;

void check_written(const std::string& text) {
  // One line: its only line feed is the last character.
  if (text.empty() || text.find('\n') != text.size() - 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos) return 0;  // one line at a time, as the reader hands them
  const Result<Line> parsed = parse_session_line(line);
  if (!parsed) {
    if (parsed.error().empty()) __builtin_trap();  // a refusal always says why
    for (const char c : parsed.error()) {
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();  // input echoed raw
    }
    return 0;
  }
  if (const auto* entry = std::get_if<Entry>(&parsed.value())) {
    std::string text;
    append_session_line(text, *entry);
    check_written(text);
    const Result<Line> again = parse_session_line(std::string_view(text).substr(0, text.size() - 1));
    if (!again) __builtin_trap();
    const auto* same = std::get_if<Entry>(&again.value());
    if (same == nullptr || !(*same == *entry)) __builtin_trap();
    std::string rewritten;
    append_session_line(rewritten, *same);
    if (rewritten != text) __builtin_trap();
  } else if (const auto* description = std::get_if<Description>(&parsed.value())) {
    std::string text;
    append_description_line(text, description->text);
    check_written(text);
    const Result<Line> again = parse_session_line(std::string_view(text).substr(0, text.size() - 1));
    if (!again || !std::holds_alternative<Description>(again.value())) __builtin_trap();
  }
  return 0;
}
