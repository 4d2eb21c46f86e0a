// The top-level collections of a report descriptor, read through the bounded item walk.
#include "util/hid_items.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrav {
namespace {

TEST(FirstTopLevelUsage, Cases) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    Bytes descriptor;
    std::optional<TopLevelUsage> expected;
  };
  const std::vector<Case> cases = {
      {"generic desktop mouse",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0, 0xC0},
       TopLevelUsage{0x0001, 0x0002}},
      {"vendor page 0xff01 usage 0x10",
       {0x06, 0x01, 0xFF, 0x09, 0x10, 0xA1, 0x01, 0x85, 0xF0, 0xC0},
       TopLevelUsage{0xFF01, 0x0010}},
      {"4-byte usage carries its page",
       {0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0},
       TopLevelUsage{0xFF00, 0x0002}},
      {"first usage before the collection counts",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0x09, 0x03, 0xA1, 0x01},
       TopLevelUsage{0xFF00, 0x0002}},
      {"no collection", {0x05, 0x01, 0x09, 0x02}, std::nullopt},
      {"cut in the middle", {0x06, 0x01}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_top_level_usage(c.descriptor), c.expected);
  }
}

}  // namespace
}  // namespace kestrav
