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

namespace kestrav {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Runs = std::vector<HidUsageRun>;

// The usages of the descriptor's last main item, as drivers/hid/hid-core.c completes them. Each of these
// shapes once read as Button or vendor usages where the kernel makes keyboard keys (page 0x07).
TEST(ReadHidLayout, CompletesUsagesAsTheKernelDoes) {
  struct Case {
    const char* name;
    Bytes descriptor;
    Runs expected;
  };
  const std::vector<Case> cases = {
      {"a usage takes the page in force at the main item, not the one before it",
       {0x05, 0x09, 0x09, 0x04, 0x05, 0x07, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00},
       {{0x00070004, 0x00070004}}},
      {"every usage before the last page takes it",
       {0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x05, 0x07, 0x81, 0x00},
       {{0x00070030, 0x00070030}, {0x00070031, 0x00070031}}},
      {"the walk back stops at a usage that already has the last page",
       {0x05, 0x07, 0x09, 0x04, 0x05, 0x09, 0x09, 0x05, 0x81, 0x00},
       {{0x00070004, 0x00070004}, {0x00090005, 0x00090005}}},
      {"Pop restores the page pushed",
       {0x05, 0x07, 0xA4, 0x05, 0x09, 0xB4, 0x19, 0x04, 0x29, 0x1D, 0x81, 0x00},
       {{0x00070004, 0x0007001D}}},
      {"a 4-byte usage range keeps its own page",
       {0x06, 0x00, 0xFF, 0x1B, 0x04, 0x00, 0x07, 0x00, 0x2B, 0x1D, 0x00, 0x07, 0x00, 0x81, 0x00},
       {{0x00070004, 0x0007001D}}},
      {"a 4-byte usage keeps its own page beside short ones",
       {0x05, 0x09, 0x0B, 0x04, 0x00, 0x07, 0x00, 0x09, 0x01, 0x81, 0x00},
       {{0x00070004, 0x00070004}, {0x00090001, 0x00090001}}},
      {"a 2-byte maximum completes the range with the page in force",
       {0x05, 0x09, 0x1B, 0x01, 0x00, 0x00, 0x00, 0x29, 0x03, 0x81, 0x00},
       {{0x00090001, 0x00090003}}},
      // hid_concatenate_last_usage_page compares the page item's whole value, so a 4-byte Usage Page never
      // stops the walk back and lends its low half.
      {"a 4-byte usage page lends its low half",
       {0x05, 0x09, 0x09, 0x01, 0x07, 0x07, 0x00, 0x01, 0x00, 0x81, 0x00},
       {{0x00070001, 0x00070001}}},
      {"a padding item has no usage", {0x75, 0x03, 0x95, 0x01, 0x81, 0x01}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HidLayout> layout = read_hid_layout(c.descriptor);
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->fields.empty());
    EXPECT_EQ(layout->fields.back().usages, c.expected);
  }
}

TEST(ReadHidLayout, FieldsBelongToTheInnermostApplication) {
  // A mouse with a keyboard application inside it.
  const Bytes nested = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x01,
                        0x09, 0x06, 0xA1, 0x01, 0x85, 0x03, 0x05, 0x07, 0x19, 0x04, 0x29, 0x1D, 0x91, 0x00,
                        0xC0, 0xB1, 0x01, 0xC0};
  const std::optional<HidLayout> layout = read_hid_layout(nested);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->applications.size(), 2u);
  EXPECT_EQ(layout->applications[0].usage, 0x00010002u);
  EXPECT_FALSE(layout->applications[0].nested);
  EXPECT_EQ(layout->applications[1].usage, 0x00010006u);
  EXPECT_TRUE(layout->applications[1].nested);
  ASSERT_EQ(layout->fields.size(), 3u);
  struct Expected {
    HidReportKind kind;
    std::uint8_t report_id;
    std::uint64_t bits;
    std::uint32_t application;
  };
  const Expected expected[] = {{HidReportKind::input, 0x02, 8, 0x00010002},
                               {HidReportKind::output, 0x03, 8, 0x00010006},
                               {HidReportKind::feature, 0x03, 8, 0x00010002}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layout->fields[i].kind, expected[i].kind);
    EXPECT_EQ(layout->fields[i].report_id, expected[i].report_id);
    EXPECT_EQ(layout->fields[i].bits, expected[i].bits);
    EXPECT_EQ(layout->fields[i].application, expected[i].application);
  }
}

// What hid_open_report refuses, and what this reading leaves undecided: nothing.
TEST(ReadHidLayout, RefusesWhatTheKernelRefusesOrIsNotModelled) {
  struct Case {
    const char* name;
    Bytes descriptor;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"an item cut short", {0x05, 0x01, 0x06, 0x00}},
      {"a long item", {0x05, 0x01, 0xFE, 0x01, 0x00, 0x00}},
      // fetch_item reads every prefix with tag 0xF as a long item.
      {"a tag-15 prefix", {0xF1, 0x00, 0x00, 0x00}},
      {"an unknown global tag", {0x05, 0x01, 0xC4}},
      {"Report ID 0", {0x85, 0x00}},
      {"Report Size over 256", {0x76, 0x01, 0x01}},
      {"Report Count over 12288", {0x96, 0x01, 0x30}},
      {"Push beyond four levels", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}},
      {"Pop without Push", {0xB4}},
      {"End Collection without a collection", {0xC0}},
      {"a collection left open", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}},
      {"a delimiter", {0xA9, 0x01, 0x09, 0x01, 0xA9, 0x00, 0x81, 0x00}},
      {"a usage range running backwards", {0x19, 0x05, 0x29, 0x03, 0x81, 0x00}},
      // The kernel clips it to its usage limit and carries on.
      {"a usage range past 12288 usages", {0x05, 0x09, 0x19, 0x04, 0x2B, 0x06, 0x00, 0x07, 0x00, 0x81, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_hid_layout(c.descriptor).has_value());
  }
}

}  // namespace
}  // namespace kestrav
