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
