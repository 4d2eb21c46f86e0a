// Numbers as the tools and the bridge write them: whole values in plain digits (300000, never 3e+05),
// others in shortest round-trip form, and no non-finite value (JSON has none).
#include "util/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kestrav {
namespace {

template <class Int>
std::string text_of(Int value) {
  std::string out;
  append_json_integer(out, value);
  return out;
}

TEST(JsonNumber, WholeValuesInDigitsOthersShortest) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {300000.0, "300000"},
      {-2.0, "-2"},
      {0.0, "0"},
      {999.9749806099727, "999.9749806099727"},
      {0.125, "0.125"},
      {9007199254740991.0, "9007199254740991"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_number(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// Every integer width reaches the same two writers; the extremes must come out whole (a buffer one character
// short cuts INT64_MIN's last digit, and an int32 passed to the wrong overload would wrap).
TEST(JsonInteger, EveryWidthInPlainDigits) {
  struct Case {
    const char* name;
    std::string (*write)();
    const char* text;
  };
  const Case cases[] = {
      {"int64 min", [] { return text_of(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
      {"int64 max", [] { return text_of(std::numeric_limits<std::int64_t>::max()); }, "9223372036854775807"},
      {"uint64 max", [] { return text_of(std::numeric_limits<std::uint64_t>::max()); },
       "18446744073709551615"},
      {"zero", [] { return text_of(std::uint64_t{0}); }, "0"},
      {"int32 min", [] { return text_of(std::numeric_limits<std::int32_t>::min()); }, "-2147483648"},
      {"uint32 max", [] { return text_of(std::numeric_limits<std::uint32_t>::max()); }, "4294967295"},
      {"int16 -1", [] { return text_of(std::int16_t{-1}); }, "-1"},
      {"uint16 max", [] { return text_of(std::numeric_limits<std::uint16_t>::max()); }, "65535"},
      {"long long", [] { return text_of(-5LL); }, "-5"},
      {"unsigned long", [] { return text_of(7UL); }, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.text);
  }
}

TEST(JsonInteger, AppendsAfterWhatIsThereAndWritesInPlace) {
  std::string out = "{\"n\":";
  append_json_integer(out, std::int64_t{-42});
  EXPECT_EQ(out, "{\"n\":-42");

  // The in-place form stops where the digits end, within json_integer_max_chars.
  std::string buffer(json_integer_max_chars + 1, '#');
  char* end = write_json_integer(buffer.data(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(end - buffer.data(), static_cast<std::ptrdiff_t>(json_integer_max_chars));
  EXPECT_EQ(buffer, "-9223372036854775808#");
}

}  // namespace
}  // namespace kestrav
