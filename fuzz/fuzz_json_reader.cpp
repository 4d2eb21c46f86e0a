// libFuzzer target: the JSON reader, which parses every bridge message on the window's thread and every
// line of a session file. Whatever the bytes, it answers a value or an error, within its depth bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/json_reader.hpp"

namespace {

// Visits the whole value, as callers do with what they find.
void walk(const kestrav::JsonValue& value, int depth) {
  if (depth > static_cast<int>(kestrav::json_max_depth)) __builtin_trap();  // the reader's bound failed
  (void)value.as_bool();
  (void)value.as_double();
  (void)value.as_int64();
  (void)value.as_uint64();
  for (const auto& member : value.members()) walk(member.second, depth + 1);
  for (const auto& item : value.items()) walk(item, depth + 1);
  (void)value.find("command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kestrav::Result<kestrav::JsonValue> parsed = kestrav::parse_json(text);
  if (parsed.ok()) walk(parsed.value(), 0);
  return 0;
}
