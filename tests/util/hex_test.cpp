// Hex digits from device paths, udev properties and tool arguments; hex text in log lines.
#include "util/hex.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace kestrav {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexDigitValue, EveryByteValue) {
  for (int c = CHAR_MIN; c <= CHAR_MAX; ++c) {
    const char ch = static_cast<char>(c);
    int expected = -1;
    if (ch >= '0' && ch <= '9') expected = ch - '0';
    if (ch >= 'a' && ch <= 'f') expected = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') expected = ch - 'A' + 10;
    SCOPED_TRACE(c);
    EXPECT_EQ(hex_digit_value(ch), expected);
  }
}

TEST(ParseHexU32, WholeTextOfOneToEightDigits) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Case> cases = {
      {"one digit", "7", 7},
      {"udev's 8-digit vendor field", "0000046D", 0x046D},
      {"mixed case", "c52B", 0xC52B},
      {"largest", "ffffffff", 0xFFFFFFFFu},
      {"empty", "", std::nullopt},
      {"nine digits", "000000001", std::nullopt},
      {"trailing blank", "12 ", std::nullopt},
      {"sign", "-1", std::nullopt},
      {"0x prefix", "0x12", std::nullopt},
      {"NUL inside",
       std::string_view("1\0"
                        "2",
                        3),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_hex_u32(c.text), c.value);
  }
}

TEST(ParseHexBytes, PairsWithSeparatorsBetweenBytes) {
  struct Case {
    const char* name;
    std::string_view text;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"packed", "0600002003", {0x06, 0x00, 0x00, 0x20, 0x03}},
      {"the monitor's own log form", "06 00 00 20 03", {0x06, 0x00, 0x00, 0x20, 0x03}},
      {"colons, dashes, tabs and line ends", "aa:BB-cc\tdd\r\n", {0xAA, 0xBB, 0xCC, 0xDD}},
      {"upper case", "FAFF", {0xFA, 0xFF}},
      {"separators only", " : - ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Bytes> parsed = parse_hex_bytes(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), c.bytes);
  }
}

TEST(ParseHexBytes, ErrorsNameTheCharacterAndItsPosition) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"odd count", "abc", "odd number of hex digits"},
      {"separator inside a byte", "a b", "separator inside a byte at character 2"},
      {"line end inside the last byte", "aa d\r", "separator inside a byte at character 5"},
      {"letter beyond f", "0g", "not a hex digit: 'g' at character 2"},
      {"control byte shown escaped", "00\x01", "not a hex digit: '\\x01' at character 3"},
      {"high byte shown escaped", "\xff", "not a hex digit: '\\xff' at character 1"},
      {"0x prefix", "0x12", "not a hex digit: 'x' at character 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Bytes> parsed = parse_hex_bytes(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(HexText, LowerCaseZeroPaddedToTheMinimum) {
  struct Case {
    std::uint32_t value;
    int min_digits;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 1, "0"},
      {0, 4, "0000"},
      {0xF0, 2, "f0"},
      {0xF0, 4, "00f0"},
      {0xFF00, 4, "ff00"},
      {0x12345, 4, "12345"},
      {0xFFFFFFFFu, 0, "ffffffff"},
      {5, 0, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex_text(c.value, c.min_digits), c.text);
  }
  std::string bytes;
  for (int b : {0x00, 0x0A, 0xA0, 0xFF}) append_hex_byte(bytes, static_cast<std::uint8_t>(b));
  EXPECT_EQ(bytes, "000aa0ff");
}

}  // namespace
}  // namespace kestrav
