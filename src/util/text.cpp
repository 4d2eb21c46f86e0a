/*
 * Converts between code points, UTF-8 and wide strings, and makes bytes presentable for display.
 * append_utf8 is the one encoder. wide_to_utf8 joins UTF-16 surrogate pairs before encoding, and
 * printable_utf8 copies valid sequences and encodes U+FFFD for broken ones. echo_input chains a
 * character-count cut, printable_utf8, append_json_string, and then a pass with
 * control_char_length that escapes DEL and C1. Invalid input never fails: it becomes U+FFFD.
 */
#include "util/text.hpp"

#include <cstdint>
#include <cwchar>

#include "util/hex.hpp"
#include "util/json_writer.hpp"

namespace kestrav {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  // Example: U+00E9 is below 0x800, so it becomes 0xC0|(0xE9>>6) = 0xC3 followed by
  // 0x80|(0xE9&0x3F) = 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string wide_to_utf8(const wchar_t* text) {
  return text == nullptr ? std::string() : wide_to_utf8(std::wstring_view(text, std::wcslen(text)));
}

std::string wide_to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    // Converted through the unsigned type first, so that a 16-bit unit such as 0xFFFF is not
    // sign-extended where wchar_t is signed.
    char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
        const auto low = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Example: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high
          // surrogate without a following low one is left as it is and replaced on the next line.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if (is_surrogate(c) || c > 0x10FFFF) c = replacement;
    append_utf8(out, c);
  }
  return out;
}

std::wstring utf8_to_wide(std::string_view text) {
  std::wstring out;
  utf8_to_wide(text, out);
  return out;
}

void utf8_to_wide(std::string_view text, std::wstring& out) {
  out.clear();
  out.reserve(text.size());
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    char32_t c = replacement;
    std::size_t length = 1;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and stray continuation bytes, keep c as U+FFFD and
    // consume one byte.
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t value = lead & (need == 2 ? 0x1Fu : need == 3 ? 0x0Fu : 0x07u);
      std::size_t k = 1;
      for (; k < need && i + k < text.size() && (byte(i + k) & 0xC0u) == 0x80u; ++k) {
        value = (value << 6) | (byte(i + k) & 0x3Fu);
      }
      // Two-byte overlongs are excluded already, because leads 0xC0 and 0xC1 are refused. Three-
      // and four-byte overlongs are caught here: E0 80 80 decodes to 0 and is rejected.
      const bool overlong = (need == 3 && value < 0x800) || (need == 4 && value < 0x10000);
      if (k == need && !overlong && value <= 0x10FFFF && !is_surrogate(value)) c = value;
      length = k;  // an incomplete sequence is replaced once, and reading goes on at the byte that broke it
    }
    // Above U+FFFF with a 16-bit wchar_t the value is split into a surrogate pair: U+1F600 gives
    // 0xD83D and 0xDE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += length;
  }
}

std::string printable_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07u, minimum = 0x10000;
    }
    // Take the longest valid prefix of the sequence; one U+FFFD replaces it if it is incomplete.
    std::size_t taken = 1;
    // length stays 0 for a byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF). Such a
    // byte is invalid at once and becomes one U+FFFD.
    bool valid = length != 0;
    while (valid && taken < length) {
      if (i + taken >= bytes.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<std::uint8_t>(bytes[i + taken]);
      if ((next & 0xC0u) != 0x80u) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3Fu);
      ++taken;
    }
    // A complete but disallowed sequence consumes only its lead byte. This covers overlongs like
    // E0 80 80, surrogates like ED A0 80, and values above U+10FFFF like F4 90 80 80. Each
    // following continuation byte then fails on its own, so E0 80 80 yields three U+FFFD.
    if (valid && (c < minimum || c > 0x10FFFF || is_surrogate(c))) {
      valid = false;
      taken = 1;
    }
    if (valid) {
      // The original bytes are copied unchanged.
      out.append(bytes.substr(i, length));
    } else {
      append_utf8(out, replacement);
    }
    i += taken;
  }
  return out;
}

std::size_t control_char_length(std::string_view text, std::size_t at) noexcept {
  const auto c = static_cast<unsigned char>(text[at]);
  // Reads text[at] without a bounds check, so at must be below text.size().
  if (c < 0x20 || c == 0x7F) return 1;
  // C1 in UTF-8: 0xC2, then 0x80 to 0x9F.
  const bool c1 = c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
  return c1 ? 2 : 0;
}

std::string echo_input(std::string_view input, std::size_t max_chars) {
  // Cut first, on a character boundary, so that a huge input is never copied whole.
  std::size_t end = 0;
  std::size_t chars = 0;
  // Counts a character as a lead byte plus its continuation bytes. Example: with max_chars 2,
  // "héllo" stops after h and é, at byte 3.
  while (end < input.size() && chars < max_chars) {
    ++end;
    while (end < input.size() && (static_cast<unsigned char>(input[end]) & 0xC0U) == 0x80U) ++end;
    ++chars;
  }
  std::string quoted;
  // printable_utf8 runs first, so the quoting and the control scan below see only valid UTF-8.
  append_json_string(quoted, printable_utf8(input.substr(0, end)));
  // JSON leaves DEL and the C1 controls as they are; some terminals act on them, so they are escaped too.
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    // append_json_string has already escaped every byte below 0x20, so only DEL and the C1 pairs
    // C2 80 to C2 9F can match here.
    const std::size_t control = control_char_length(quoted, i);
    if (control == 0) {
      out += quoted[i];
      continue;
    }
    i += control - 1;  // a C1 control's value is its second byte
    out += "\\u00";
    append_hex_byte(out, static_cast<std::uint8_t>(quoted[i]));
  }
  // The closing quote is the last character of out, so inserting at size() - 1 puts the ellipsis
  // inside the quotes.
  if (end < input.size()) out.insert(out.size() - 1, "\u2026");  // "…" inside the quotes
  return out;
}

}  // namespace kestrav
