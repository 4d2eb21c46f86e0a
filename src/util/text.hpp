// Text conversions shared by every layer: UTF-8 out of code points, UTF-8 to and from wide strings (the
// HID library's and Windows' texts), and bytes made printable for log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrav {

// Appends code point `c` as UTF-8; the caller passes a valid scalar value.
void append_utf8(std::string& out, char32_t c);

// UTF-8 of a wide string (UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere); unpaired surrogates and
// values beyond U+10FFFF become U+FFFD. A null pointer gives "".
std::string wide_to_utf8(const wchar_t* text);
std::string wide_to_utf8(std::wstring_view text);
// The wide string of UTF-8 text (UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere); each invalid or
// incomplete sequence becomes one U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
// The same into `out`, replacing its content and keeping its room (a reply converted on every poll).
void utf8_to_wide(std::string_view text, std::wstring& out);

// `bytes` as text for a log line: valid UTF-8 is kept, every invalid sequence becomes U+FFFD.
std::string printable_utf8(std::string_view bytes);

// The length of the control character at `at` of valid UTF-8 `text`: 1 for C0 (line breaks, ESC, BEL) and
// DEL, 2 for C1 (U+0080 to U+009F, CSI among them), 0 for any other character.
std::size_t control_char_length(std::string_view text, std::size_t at) noexcept;

// Outside input as it may appear in an error message, in double quotes: control characters (C0, DEL, C1)
// escaped as in JSON (ESC, BEL, line feeds cannot reach a terminal as themselves), invalid UTF-8 as U+FFFD,
// and cut after `max_chars` characters with "…" (a 100 MB field is not printed back whole).
inline constexpr std::size_t echo_max_chars = 80;
std::string echo_input(std::string_view input, std::size_t max_chars = echo_max_chars);

}  // namespace kestrav
