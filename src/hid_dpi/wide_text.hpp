// Text helpers for what the HID library and devices hand over.
#pragma once

#include <string>
#include <string_view>

namespace kestrav {

// UTF-8 of a wide string (UTF-16 where wchar_t has 16 bits, UTF-32 elsewhere); unpaired surrogates and
// values beyond U+10FFFF become U+FFFD. A null pointer gives "".
std::string wide_to_utf8(const wchar_t* text);

// `bytes` as text for a log line: valid UTF-8 is kept, every invalid sequence becomes U+FFFD.
std::string printable_utf8(std::string_view bytes);

}  // namespace kestrav
