// Base64 (RFC 4648, section 4: the standard alphabet, padded), as a canvas's toDataURL writes it: the page
// hands the host a PNG this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrav {

// The bytes `text` stands for; nothing when it is not padded base64 of the standard alphabet (whitespace,
// the URL-safe alphabet, a missing or misplaced '=' or a length that is no multiple of 4 included).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace kestrav
