// A small strict JSON reader for what reaches the host from outside: the page's command arguments and the
// replay tool's session lines. Whole-text parse into a tree; RFC 8259 grammar, nesting limited so hostile
// input cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace kestrav {

class JsonValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind() const noexcept { return m_kind; }
  bool is_null() const noexcept { return m_kind == Kind::null; }

  std::optional<bool> as_bool() const noexcept;
  // Integral numbers only (no fraction or exponent), within the type's range.
  std::optional<std::int64_t> as_int64() const noexcept;
  std::optional<std::uint64_t> as_uint64() const noexcept;
  std::optional<double> as_double() const noexcept;
  const std::string* as_string() const noexcept { return m_kind == Kind::string ? &m_text : nullptr; }

  // Object member by key; null when absent or when this is not an object.
  const JsonValue* find(std::string_view key) const noexcept;
  const std::vector<std::pair<std::string, JsonValue>>& members() const noexcept { return m_members; }
  const std::vector<JsonValue>& items() const noexcept { return m_items; }

  static std::string_view kind_name(Kind kind) noexcept;

 private:
  friend class JsonParser;
  Kind m_kind = Kind::null;
  bool m_bool = false;
  std::string m_text;  // string content, or the number's literal
  std::vector<JsonValue> m_items;
  std::vector<std::pair<std::string, JsonValue>> m_members;
};

inline constexpr std::size_t json_max_depth = 64;

// Parses one JSON text (surrounding whitespace allowed). Errors name what is wrong and the byte offset.
Result<JsonValue> parse_json(std::string_view text);

}  // namespace kestrav
