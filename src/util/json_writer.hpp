// Small pieces of JSON output: quoted strings (the one quoting function: the bridge's replies, the tools'
// lines) and numbers in their shortest round-trip form.
#pragma once

#include <string>
#include <string_view>

namespace kestrav {

// Appends `text` as a JSON string: quote, backslash and control characters escaped; other bytes as they are
// (the caller passes UTF-8: printable_utf8 in text.hpp makes device bytes so).
void append_json_string(std::string& out, std::string_view text);
std::string json_quote(std::string_view text);  // the same, as a new string

// Appends `value` in the shortest form that reads back to the same double (std::to_chars); a value that is
// not finite, which JSON cannot carry, becomes null.
void append_json_number(std::string& out, double value);

}  // namespace kestrav
