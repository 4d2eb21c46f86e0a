/*
 * Turns strings, integers and doubles into JSON text, either appended to a caller's std::string or
 * written into a caller's buffer. Strings get their quote, backslash and C0 control bytes escaped.
 * Integers go through std::to_chars, and the appending forms are built on the buffer-writing ones.
 * Doubles become null when they are not finite, plain digits when they are whole, and the shortest
 * round-trip text otherwise.
 */
#include "util/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "util/hex.hpp"

namespace kestrav {

void append_json_string(std::string& out, std::string_view text) {
  // Reserves enough for the case where nothing needs escaping, plus the two quotes; each escape
  // grows the string past this.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (const char ch : text) {
    // Taken as unsigned so that UTF-8 bytes 0x80 and above compare as large values and reach the
    // default branch unchanged, instead of passing the c < 0x20 test.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          append_hex_byte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

char* write_json_integer(char* out, std::int64_t value) noexcept {
  // json_integer_max_chars is exactly the length of the longest int64 or uint64 text, so to_chars
  // never runs out of room and .ptr is the end of the digits.
  return std::to_chars(out, out + json_integer_max_chars, value).ptr;
}

char* write_json_integer(char* out, std::uint64_t value) noexcept {
  return std::to_chars(out, out + json_integer_max_chars, value).ptr;
}

void append_json_integer(std::string& out, std::int64_t value) {
  std::array<char, json_integer_max_chars> digits{};
  out.append(digits.data(), write_json_integer(digits.data(), value));
}

void append_json_integer(std::string& out, std::uint64_t value) {
  std::array<char, json_integer_max_chars> digits{};
  out.append(digits.data(), write_json_integer(digits.data(), value));
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 32> buffer{};
  // Whole numbers below 2^53 in plain digits: the shortest form of 300000 is "3e+05", which is valid JSON
  // but not what a person reading µs expects. Everything else in shortest round-trip form.
  const bool whole = value == std::trunc(value) && std::fabs(value) < 9007199254740992.0;
  // Example: 300000.0 is whole, so it is written in fixed form as "300000". 0.25 is not whole and
  // gets its shortest form "0.25". 1e300 is whole but not below 2^53, so it stays "1e+300". A
  // whole value below 2^53 has at most 17 characters with its sign, which fits the 32-byte buffer.
  const std::to_chars_result written =
      whole ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), written.ptr);
}

}  // namespace kestrav
