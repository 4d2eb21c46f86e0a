// Small pieces of JSON output: quoted strings (the one quoting function: the bridge's replies, the tools'
// lines), integers (the one way to write one: session lines, snapshots, the tools' figures) and numbers in
// their shortest round-trip form.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrav {

// Appends `text` as a JSON string: quote, backslash and control characters escaped; other bytes as they are
// (the caller passes UTF-8: printable_utf8 in text.hpp makes device bytes so).
void append_json_string(std::string& out, std::string_view text);
std::string json_quote(std::string_view text);  // the same, as a new string

// The longest integer text: "-9223372036854775808", "18446744073709551615".
inline constexpr std::size_t json_integer_max_chars = 20;

// Writes `value` in plain decimal digits at `out`, which has room for json_integer_max_chars; returns the
// end. For writers that fill a buffer sized once (the snapshot); everyone else appends.
char* write_json_integer(char* out, std::int64_t value) noexcept;
char* write_json_integer(char* out, std::uint64_t value) noexcept;

void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);

// Any other integer type (bool is none), widened by its signedness to one of the two above (an int32 would
// otherwise be ambiguous between them).
template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool>;

template <JsonInteger Int>
char* write_json_integer(char* out, Int value) noexcept {
  if constexpr (std::is_signed_v<Int>) {
    return write_json_integer(out, static_cast<std::int64_t>(value));
  } else {
    return write_json_integer(out, static_cast<std::uint64_t>(value));
  }
}
template <JsonInteger Int>
void append_json_integer(std::string& out, Int value) {
  if constexpr (std::is_signed_v<Int>) {
    append_json_integer(out, static_cast<std::int64_t>(value));
  } else {
    append_json_integer(out, static_cast<std::uint64_t>(value));
  }
}

// Appends `value` in the shortest form that reads back to the same double (std::to_chars); a value that is
// not finite, which JSON cannot carry, becomes null.
void append_json_number(std::string& out, double value);

}  // namespace kestrav
