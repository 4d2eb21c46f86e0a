#include "util/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrav {
namespace {

TEST(JsonReader, AcceptsValidDocuments) {
  auto doc =
      parse_json(R"( {"a":[1,-2.5e3,true,false,null],"s":"q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","o":{}} )");
  ASSERT_TRUE(doc.ok()) << doc.error();
  const JsonValue& root = doc.value();
  const auto& a = root.find("a")->items();
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].as_int64(), 1);
  EXPECT_EQ(a[1].as_double(), -2500.0);
  EXPECT_EQ(a[1].as_int64(), std::nullopt) << "a fraction or exponent is not an integer";
  EXPECT_EQ(a[2].as_bool(), true);
  EXPECT_TRUE(a[4].is_null());
  EXPECT_EQ(*root.find("s")->as_string(), "q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(root.find("o")->kind(), JsonValue::Kind::object);
  EXPECT_EQ(root.find("missing"), nullptr);
}

TEST(JsonReader, IntegerRanges) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  const std::vector<Case> cases = {
      {"0", 0, 0},
      {"-0", 0, 0},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808u},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-1", -1, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value().as_int64(), c.i64);
    EXPECT_EQ(v.value().as_uint64(), c.u64);
  }
}

TEST(JsonReader, RefusesMalformedText) {
  const std::vector<std::string> bad = {
      "",
      "{",
      "{\"a\":1,}",
      "[1,]",
      "01",
      "1.",
      "-",
      ".5",
      "+1",
      "tru",
      "nul",
      "\"\\x\"",
      "\"a",
      "\"\x01\"",
      "{\"a\" 1}",
      "{a:1}",
      "[1 2]",
      "{} {}",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\u12g4\"",
      "{\"k\":1,\"k\":2}",  // duplicate keys: which one would count is ambiguous
      "1e999" /* parses, but is not a finite number */,
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    auto v = parse_json(text);
    if (text == "1e999") {
      ASSERT_TRUE(v.ok());
      EXPECT_EQ(v.value().as_double(), std::nullopt);
      continue;
    }
    EXPECT_FALSE(v.ok());
  }
}

// Found by trying hostile input: a line of 50 000 distinct keys took 52 s, each key checked against all
// before it. Small and large objects find a duplicate wherever it is, and name it safely.
TEST(JsonReader, DuplicateMembersInSmallAndLargeObjects) {
  const auto object = [](int keys, const std::string& extra) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + extra + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"small, no duplicate", object(3, "\"x\":1"), ""},
      {"small, duplicate", object(3, "\"k1\":1"), "duplicate member \"k1\" at offset 26"},
      {"large, no duplicate", object(50'000, "\"x\":1"), ""},
      {"large, the first key again at the end", object(50'000, "\"k0\":1"), "duplicate member \"k0\""},
      {"a duplicate name with a terminal control in it", "{\"\\u001b\":1,\"\\u001b\":2}",
       "duplicate member \"\\u001b\" at offset 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<JsonValue> parsed = parse_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << parsed.error();
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
    }
  }
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep(100000, '[');
  auto v = parse_json(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("nesting too deep"), std::string::npos);
  const std::string ok = std::string(json_max_depth - 1, '[') + std::string(json_max_depth - 1, ']');
  EXPECT_TRUE(parse_json(ok).ok());
}

}  // namespace
}  // namespace kestrav
