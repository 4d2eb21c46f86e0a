// Numbers as the tools and the bridge write them: whole values in plain digits (300000, never 3e+05),
// others in shortest round-trip form, and no non-finite value (JSON has none).
#include "util/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestrav {
namespace {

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

}  // namespace
}  // namespace kestrav
