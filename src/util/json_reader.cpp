#include "util/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "util/hex.hpp"
#include "util/text.hpp"

namespace kestrav {

// Objects up to this size check a new key against the ones before it; larger ones are checked once, sorted.
constexpr std::size_t linear_duplicate_check = 16;

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : m_text(text) {}

  Result<JsonValue> parse() {
    JsonValue root;
    skip_space();
    if (!value(root, 0)) return Error{m_error};
    skip_space();
    if (m_pos != m_text.size()) return fail_result("unexpected text after the value");
    return root;
  }

 private:
  Result<JsonValue> fail_result(std::string_view what) {
    fail(what);
    return Error{m_error};
  }
  bool fail(std::string_view what) {
    if (m_error.empty()) m_error = std::string(what) + " at offset " + std::to_string(m_pos);
    return false;
  }
  bool at_end() const noexcept { return m_pos >= m_text.size(); }
  char peek() const noexcept { return at_end() ? '\0' : m_text[m_pos]; }
  void skip_space() noexcept {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
  }
  bool literal(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) return fail("invalid literal");
    m_pos += word.size();
    return true;
  }

  bool value(JsonValue& out, std::size_t depth) {
    if (depth >= json_max_depth) return fail("nesting too deep");
    switch (peek()) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"':
        out.m_kind = JsonValue::Kind::string;
        return string(out.m_text);
      case 't':
        out.m_kind = JsonValue::Kind::boolean;
        out.m_bool = true;
        return literal("true");
      case 'f':
        out.m_kind = JsonValue::Kind::boolean;
        out.m_bool = false;
        return literal("false");
      case 'n':
        out.m_kind = JsonValue::Kind::null;
        return literal("null");
      case '\0':
        if (at_end()) return fail("unexpected end of text");
        return fail("unexpected character");
      default:
        out.m_kind = JsonValue::Kind::number;
        return number(out.m_text);
    }
  }

  bool object(JsonValue& out, std::size_t depth) {
    out.m_kind = JsonValue::Kind::object;
    ++m_pos;  // {
    skip_space();
    if (peek() == '}') return ++m_pos, true;
    for (;;) {
      skip_space();
      if (peek() != '"') return fail("expected a member name");
      std::string key;
      if (!string(key)) return false;
      // Small objects (every bridge message) are checked as they grow; a large one once, sorted, at its end:
      // checking every key against all before it is quadratic (50 000 keys took 52 s).
      if (out.m_members.size() < linear_duplicate_check) {
        for (const auto& member : out.m_members) {
          if (member.first == key) return fail("duplicate member " + echo_input(key));
        }
      }
      skip_space();
      if (peek() != ':') return fail("expected ':'");
      ++m_pos;
      skip_space();
      JsonValue member;
      if (!value(member, depth + 1)) return false;
      out.m_members.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (peek() == ',') {
        ++m_pos;
        continue;
      }
      if (peek() == '}') {
        ++m_pos;
        return out.m_members.size() <= linear_duplicate_check || no_duplicate_members(out);
      }
      return fail("expected ',' or '}'");
    }
  }

  bool no_duplicate_members(const JsonValue& object) {
    std::vector<std::string_view> keys;
    keys.reserve(object.m_members.size());
    for (const auto& member : object.m_members) keys.emplace_back(member.first);
    std::sort(keys.begin(), keys.end());
    const auto twice = std::adjacent_find(keys.begin(), keys.end());
    return twice == keys.end() || fail("duplicate member " + echo_input(*twice));
  }

  bool array(JsonValue& out, std::size_t depth) {
    out.m_kind = JsonValue::Kind::array;
    ++m_pos;  // [
    skip_space();
    if (peek() == ']') return ++m_pos, true;
    for (;;) {
      skip_space();
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      out.m_items.push_back(std::move(item));
      skip_space();
      if (peek() == ',') {
        ++m_pos;
        continue;
      }
      if (peek() == ']') return ++m_pos, true;
      return fail("expected ',' or ']'");
    }
  }

  bool number(std::string& out) {
    const std::size_t start = m_pos;
    const auto digits = [this] {
      const std::size_t from = m_pos;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++m_pos;
      return m_pos - from;
    };
    if (peek() == '-') ++m_pos;
    if (peek() == '0') {
      ++m_pos;
    } else if (digits() == 0) {
      return fail("unexpected character");
    }
    if (peek() == '.') {
      ++m_pos;
      if (digits() == 0) return fail("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++m_pos;
      if (peek() == '+' || peek() == '-') ++m_pos;
      if (digits() == 0) return fail("invalid number");
    }
    out.assign(m_text.substr(start, m_pos - start));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++m_pos) {
      const int digit = hex_digit_value(peek());
      if (digit < 0) return fail("invalid \\u escape");
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool string(std::string& out) {
    ++m_pos;  // "
    out.clear();
    for (;;) {
      if (at_end()) return fail("unterminated string");
      const char c = m_text[m_pos++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = peek();
      ++m_pos;
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_text.substr(m_pos, 2) != "\\u") return fail("unpaired surrogate");
            m_pos += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("unpaired surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          --m_pos;
          return fail("invalid escape");
      }
    }
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::string m_error;
};

Result<JsonValue> parse_json(std::string_view text) {
  return JsonParser(text).parse();
}

std::optional<bool> JsonValue::as_bool() const noexcept {
  if (m_kind != Kind::boolean) return std::nullopt;
  return m_bool;
}

namespace {
template <class Int>
std::optional<Int> parse_integral(JsonValue::Kind kind, const std::string& text) noexcept {
  if (kind != JsonValue::Kind::number) return std::nullopt;
  if (text.find_first_of(".eE") != std::string::npos) return std::nullopt;
  Int value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::int64_t> JsonValue::as_int64() const noexcept {
  return parse_integral<std::int64_t>(m_kind, m_text);
}

std::optional<std::uint64_t> JsonValue::as_uint64() const noexcept {
  if (!m_text.empty() && m_text.front() == '-')
    return m_text == "-0" ? std::optional<std::uint64_t>(0) : std::nullopt;
  return parse_integral<std::uint64_t>(m_kind, m_text);
}

std::optional<double> JsonValue::as_double() const noexcept {
  if (m_kind != Kind::number) return std::nullopt;
  double value = 0.0;
  const char* end = m_text.data() + m_text.size();
  const auto [ptr, ec] = std::from_chars(m_text.data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

const JsonValue* JsonValue::find(std::string_view key) const noexcept {
  for (const auto& member : m_members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

std::string_view JsonValue::kind_name(Kind kind) noexcept {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "a boolean";
    case Kind::number:
      return "a number";
    case Kind::string:
      return "a string";
    case Kind::array:
      return "an array";
    case Kind::object:
      return "an object";
  }
  return "a value";
}

}  // namespace kestrav
