// Decoders, descriptor walk and table request of the DPI protocols, as tables of cases.
#include "hid_dpi/dpi_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "hid_dpi/descriptor_rebuild.hpp"
#include "util/hid_items.hpp"

namespace kestrav::dpi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A Veyrin table frame: 0x0E, 10 bytes, level, 12 table bytes (24 bytes in all).
Bytes veyrin_table_frame(std::uint8_t level, const Bytes& table_field) {
  Bytes frame{0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, level};
  frame.insert(frame.end(), table_field.begin(), table_field.end());
  return frame;
}

// A Tamsel table frame: 0xAA 0x0E, 10 bytes, level, 12 table bytes (25 bytes in all).
Bytes tamsel_table_frame(std::uint8_t level, const Bytes& table_field) {
  Bytes frame{0xAA, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, level};
  frame.insert(frame.end(), table_field.begin(), table_field.end());
  return frame;
}

const Bytes table_400_to_2400{0x90, 0x01, 0x20, 0x03, 0xB0, 0x04, 0x40, 0x06, 0xD0, 0x07, 0x60, 0x09};

Bytes prefixed(Bytes prefix, const Bytes& rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

Bytes without_last(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

struct DecodeCase {
  const char* name;
  DpiProtocol protocol;
  Bytes report;
  std::optional<std::uint16_t> dpi;  // nothing: no reading
  ReadingKind kind = ReadingKind::direct;
  std::uint8_t index = 0;
  std::uint8_t rate = 0;
};

TEST(DecodeDpiReport, ReadingsFromOneReportAgainstTheDefaultTable) {
  const std::vector<DecodeCase> cases = {
      {"nordic 06 00 00 20 03 is 800", DpiProtocol::Nordic, {0x06, 0x00, 0x00, 0x20, 0x03}, 800},
      {"nordic longer report keeps offset 3",
       DpiProtocol::Nordic,
       {0x06, 0xFF, 0xFF, 0x40, 0x06, 0x99},
       1600},
      {"nordic 4 bytes", DpiProtocol::Nordic, {0x06, 0x00, 0x00, 0x20}, std::nullopt},
      {"nordic wrong report id", DpiProtocol::Nordic, {0x07, 0x00, 0x00, 0x20, 0x03}, std::nullopt},
      {"nordic one byte", DpiProtocol::Nordic, {0x06}, std::nullopt},

      {"veyrin table at offset 0", DpiProtocol::Veyrin, veyrin_table_frame(3, table_400_to_2400), 1200,
       ReadingKind::table, 2},
      {"veyrin table behind 3 bytes", DpiProtocol::Veyrin,
       prefixed({0x01, 0x02, 0x03}, veyrin_table_frame(2, table_400_to_2400)), 800, ReadingKind::table, 1},
      {"veyrin marker first at offset 4", DpiProtocol::Veyrin,
       prefixed({0x01, 0x02, 0x03, 0x04}, veyrin_table_frame(2, table_400_to_2400)), std::nullopt},
      {"veyrin table frame of 23 bytes", DpiProtocol::Veyrin,
       without_last(veyrin_table_frame(2, table_400_to_2400)), std::nullopt},
      {"veyrin table level 0 is index 0", DpiProtocol::Veyrin, veyrin_table_frame(0, table_400_to_2400), 400,
       ReadingKind::table, 0},
      {"veyrin table level 9 is index 5", DpiProtocol::Veyrin, veyrin_table_frame(9, table_400_to_2400), 2400,
       ReadingKind::table, 5},
      {"veyrin level 2 before any table",
       DpiProtocol::Veyrin,
       {0xFA, 0, 0, 0, 0, 0, 0, 0, 2, 5},
       1600,
       ReadingKind::level,
       1,
       4},
      {"veyrin level needs no 0x10 tag",
       DpiProtocol::Veyrin,
       {0xFA, 0, 0, 0, 0, 0, 0, 0x33, 6, 0},
       12000,
       ReadingKind::level,
       5,
       0},
      {"veyrin level 0", DpiProtocol::Veyrin, {0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 5}, std::nullopt},
      {"veyrin level 7", DpiProtocol::Veyrin, {0xFA, 0, 0, 0, 0, 0, 0, 0, 7, 5}, std::nullopt},
      {"veyrin level frame of 9 bytes", DpiProtocol::Veyrin, {0xFA, 0, 0, 0, 0, 0, 0, 0, 2}, std::nullopt},
      {"veyrin 0x0e wins over a later 0xfa",
       DpiProtocol::Veyrin,
       {0x0E, 0xFA, 0, 0, 0, 0, 0, 0, 2, 5},
       std::nullopt},
      {"veyrin no marker", DpiProtocol::Veyrin, {0x01, 0x02, 0x03}, std::nullopt},

      {"tamsel table", DpiProtocol::Tamsel, tamsel_table_frame(4, table_400_to_2400), 1600,
       ReadingKind::table, 3},
      {"tamsel table behind 2 bytes", DpiProtocol::Tamsel,
       prefixed({0x00, 0x01}, tamsel_table_frame(1, table_400_to_2400)), 400, ReadingKind::table, 0},
      {"tamsel table frame of 24 bytes", DpiProtocol::Tamsel,
       without_last(tamsel_table_frame(1, table_400_to_2400)), std::nullopt},
      {"tamsel level 2",
       DpiProtocol::Tamsel,
       {0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 2, 0},
       1600,
       ReadingKind::level,
       1,
       0},
      {"tamsel level without 0x10",
       DpiProtocol::Tamsel,
       {0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x11, 2, 3},
       std::nullopt},
      {"tamsel level frame of 10 bytes",
       DpiProtocol::Tamsel,
       {0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 2},
       std::nullopt},
      {"tamsel lone marker", DpiProtocol::Tamsel, {0x00, 0x00, 0x00, 0xAA}, std::nullopt},
      {"tamsel unknown code", DpiProtocol::Tamsel, {0xAA, 0x0F, 0, 0, 0, 0, 0, 0, 0x10, 2, 3}, std::nullopt},
      {"tamsel marker at offset 4", DpiProtocol::Tamsel,
       prefixed({1, 2, 3, 4}, {0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 2, 0}), std::nullopt},
      {"tamsel decoder ignores veyrin frames", DpiProtocol::Tamsel, veyrin_table_frame(2, table_400_to_2400),
       std::nullopt},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DpiTable table = DEFAULT_DPI_TABLE;
    const auto reading = decode_dpi_report(c.protocol, table, c.report);
    ASSERT_EQ(reading.has_value(), c.dpi.has_value());
    if (!reading) {
      EXPECT_EQ(table, DEFAULT_DPI_TABLE);
      continue;
    }
    EXPECT_EQ(reading->dpi, *c.dpi);
    EXPECT_EQ(reading->kind, c.kind);
    EXPECT_EQ(reading->index, c.index);
    EXPECT_EQ(reading->rate, c.rate);
  }
}

TEST(DecodeDpiReport, TableFieldRulesAndClamping) {
  struct Case {
    const char* name;
    Bytes field;
    DpiTable expected;
  };
  const std::vector<Case> cases = {
      {"starts 00 00 00, rest not zero", {0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9}, DEFAULT_DPI_TABLE},
      {"starts ff ff ff", {0xFF, 0xFF, 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8}, DEFAULT_DPI_TABLE},
      // 00 00 01: decoded; 0 and 1 clamp to 50, 60000 and 50001 to 50000.
      {"starts 00 00 01",
       {0x00, 0x00, 0x01, 0x00, 0x60, 0xEA, 0x20, 0x03, 0x50, 0xC3, 0x51, 0xC3},
       {50, 50, 50000, 800, 50000, 50000}},
      {"ordinary table", table_400_to_2400, {400, 800, 1200, 1600, 2000, 2400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (DpiProtocol protocol : {DpiProtocol::Veyrin, DpiProtocol::Tamsel}) {
      DpiTable table{1, 2, 3, 4, 5, 6};
      const Bytes report =
          protocol == DpiProtocol::Veyrin ? veyrin_table_frame(1, c.field) : tamsel_table_frame(1, c.field);
      const auto reading = decode_dpi_report(protocol, table, report);
      ASSERT_TRUE(reading);
      EXPECT_EQ(reading->table, c.expected);
      EXPECT_EQ(table, c.expected);
      EXPECT_EQ(reading->dpi, c.expected[0]);
    }
  }
}

TEST(DecodeDpiReport, LevelReportsUseThePortTableOfTheLastTableReport) {
  DpiTable table = DEFAULT_DPI_TABLE;
  const Bytes level3{0xFA, 0, 0, 0, 0, 0, 0, 0, 3, 0};
  EXPECT_EQ(decode_dpi_report(DpiProtocol::Veyrin, table, level3)->dpi, 2400);
  ASSERT_TRUE(decode_dpi_report(DpiProtocol::Veyrin, table, veyrin_table_frame(1, table_400_to_2400)));
  EXPECT_EQ(decode_dpi_report(DpiProtocol::Veyrin, table, level3)->dpi, 1200);
  // A report that yields nothing leaves the table alone.
  EXPECT_FALSE(decode_dpi_report(DpiProtocol::Veyrin, table, Bytes{0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(decode_dpi_report(DpiProtocol::Veyrin, table, level3)->dpi, 1200);
}

TEST(DecodeDpiReport, EveryLengthUpTo256IsSafe) {
  // Reports of 0..256 bytes of each fill: nothing may read past the end (run under ASan and assertions).
  for (DpiProtocol protocol : {DpiProtocol::Nordic, DpiProtocol::Tamsel, DpiProtocol::Veyrin}) {
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0x06}, std::uint8_t{0x0E}, std::uint8_t{0xAA},
                              std::uint8_t{0xFA}, std::uint8_t{0xFF}}) {
      for (std::size_t length = 0; length <= 256; ++length) {
        DpiTable table = DEFAULT_DPI_TABLE;
        (void)decode_dpi_report(protocol, table, Bytes(length, fill));
      }
    }
  }
}

TEST(FormatReadingLine, LogLinesOfEachKind) {
  struct Case {
    const char* name;
    DpiProtocol protocol;
    Bytes report;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"nordic",
       DpiProtocol::Nordic,
       {0x06, 0x00, 0x00, 0x20, 0x03},
       "[HID DPI][Nordic] IN   5 bytes: 06 00 00 20 03 | DPI=800\n"},
      {"veyrin level",
       DpiProtocol::Veyrin,
       {0xFA, 0, 0, 0, 0, 0, 0, 0, 2, 0x0A},
       "[HID DPI][Veyrin] IN  10 bytes: fa 00 00 00 00 00 00 00 02 0a | index=1, rate=9, DPI=1600\n"},
      {"tamsel table", DpiProtocol::Tamsel, tamsel_table_frame(2, table_400_to_2400),
       "[HID DPI][Tamsel] IN  25 bytes: aa 0e 00 00 00 00 00 00 00 00 00 00 02 90 01 20 03 b0 04 40 06 d0 07 "
       "60 09 | "
       "DPI table=[400, 800, 1200, 1600, 2000, 2400], current index=1, DPI=800\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpiTable table = DEFAULT_DPI_TABLE;
    const auto reading = decode_dpi_report(c.protocol, table, c.report);
    ASSERT_TRUE(reading);
    EXPECT_EQ(format_reading_line(c.protocol, c.report, *reading), c.line);
  }
  // The count takes three columns and grows past them.
  const Bytes long_report(256, 0x06);
  DpiTable table = DEFAULT_DPI_TABLE;
  const auto reading = decode_dpi_report(DpiProtocol::Nordic, table, long_report);
  ASSERT_TRUE(reading);
  EXPECT_EQ(format_reading_line(DpiProtocol::Nordic, long_report, *reading).substr(0, 30),
            "[HID DPI][Nordic] IN 256 bytes");
  EXPECT_EQ(format_report_bytes(Bytes{}), "");
}

TEST(ParseOutputReports, DescriptorWalks) {
  struct Case {
    const char* name;
    Bytes descriptor;
    std::vector<OutputReportInfo> expected;
  };
  const std::vector<Case> cases = {
      {"85 f0 75 08 95 40 91 02", {0x85, 0xF0, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02}, {{0xF0, 65}}},
      {"size 8 count 7", {0x75, 0x08, 0x95, 0x07, 0x91, 0x02}, {{0x00, 8}}},
      {"size 1 count 1", {0x75, 0x01, 0x95, 0x01, 0x91, 0x02}, {{0x00, 2}}},
      {"size 0", {0x75, 0x00, 0x95, 0x07, 0x91, 0x02}, {{0x00, 1}}},
      {"count 0 by default", {0x75, 0x08, 0x91, 0x02}, {{0x00, 1}}},
      {"state kept across reports",
       {0x85, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x85, 0xF0, 0x95, 0x20, 0x91, 0x02},
       {{0x00, 65}, {0xF0, 33}}},
      {"each output item is listed",
       {0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0x91, 0x03},
       {{0x00, 3}, {0x00, 3}}},
      {"report id takes the low byte", {0x86, 0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02}, {{0x05, 2}}},
      {"4-byte count, product wraps in 32 bits",
       {0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0x0F, 0x91, 0x02},
       {{0x00, (std::uint64_t{0xFFFFFFE0} + 7) / 8 + 1}}},
      {"input and feature items are not outputs", {0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xB1, 0x02}, {}},
      {"long item skipped", {0xFE, 0x02, 0x00, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02}, {{0x00, 2}}},
      {"lone 0xfe at the end", {0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0xFE}, {{0x00, 2}}},
      {"cut inside an item", {0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0x96, 0x01}, {{0x00, 2}}},
      {"push and pop not honoured", {0x75, 0x08, 0xA4, 0x95, 0x10, 0xB4, 0x91, 0x02}, {{0x00, 17}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_output_reports(c.descriptor), c.expected);
  }
}

TEST(ChooseOutputReport, PrefersF0ThenZeroThenFirst) {
  using List = std::vector<OutputReportInfo>;
  EXPECT_EQ(choose_output_report(List{}), std::nullopt);
  EXPECT_EQ(choose_output_report(List{{0x05, 8}, {0x00, 65}, {0xF0, 33}, {0xF0, 9}}),
            (OutputReportInfo{0xF0, 33}));
  EXPECT_EQ(choose_output_report(List{{0x05, 8}, {0x00, 65}, {0x00, 9}}), (OutputReportInfo{0x00, 65}));
  EXPECT_EQ(choose_output_report(List{{0x05, 8}, {0x07, 9}}), (OutputReportInfo{0x05, 8}));
  EXPECT_EQ(protocol_for_report_id(0x00), DpiProtocol::Tamsel);
  EXPECT_EQ(protocol_for_report_id(0xF0), DpiProtocol::Veyrin);
  EXPECT_EQ(protocol_for_report_id(0x05), std::nullopt);
}

TEST(BuildDpiTableRequest, RequestBytes) {
  Bytes tamsel(65, 0);
  const Bytes tamsel_head{0x00, 0x55, 0x0E, 0xA5, 0x0B, 0x30, 0x01, 0x01, 0x01};
  std::copy(tamsel_head.begin(), tamsel_head.end(), tamsel.begin());
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Tamsel, {0x00, 65}), tamsel);

  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Veyrin, {0xF0, 8}),
            (Bytes{0xF0, 0x0E, 0x01, 0x00, 0x2E, 0, 0, 0}));
  // Payload cut to L - 1 bytes.
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Tamsel, {0x00, 4}), (Bytes{0x00, 0x55, 0x0E, 0xA5}));
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Veyrin, {0xF0, 1}), (Bytes{0xF0}));
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Nordic, {0x00, 65}), std::nullopt);
}

TEST(BuildDpiTableRequest, RefusesLengthsNoRealReportReaches) {
  // Found by review: a descriptor of a few bytes could ask for a 512 MiB request.
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Veyrin, {0xF0, max_table_request_length})->size(),
            max_table_request_length);
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Veyrin, {0xF0, max_table_request_length + 1}), std::nullopt);
  const Bytes hostile{0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0x0F, 0x91, 0x02};
  const auto chosen = choose_output_report(parse_output_reports(hostile));
  ASSERT_TRUE(chosen);
  EXPECT_GT(chosen->length, 500'000'000u);
  EXPECT_EQ(build_dpi_table_request(DpiProtocol::Tamsel, *chosen), std::nullopt);
}

}  // namespace
}  // namespace kestrav::dpi

namespace kestrav::dpi {
namespace {

TEST(RebuildOutputDescriptor, WalksBackToTheParsedOutputReportsAndUsages) {
  struct Case {
    const char* name;
    std::uint16_t usage_page, usage, output_length;
    std::set<std::uint8_t> ids;
    std::vector<OutputReportInfo> expected;
  };
  const std::vector<Case> cases = {
      {"veyrin receiver", 0xFF01, 0x0010, 65, {0xF0}, {{0xF0, 65}}},
      {"tamsel receiver without report ids", 0xFF01, 0x0010, 65, {0x00}, {{0x00, 65}}},
      {"two ids share the longest length", 0xFF01, 0x0010, 33, {0x00, 0xF0}, {{0x00, 33}, {0xF0, 33}}},
      {"a long report needs a 2-byte count", 0xFF01, 0x0010, 1025, {0x05}, {{0x05, 1025}}},
      {"no output report", 0xFF00, 0x0002, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto descriptor = rebuild_output_descriptor(c.usage_page, c.usage, c.output_length, c.ids);
    EXPECT_EQ(parse_output_reports(descriptor), c.expected);
    EXPECT_EQ(first_top_level_usage(descriptor), (TopLevelUsage{c.usage_page, c.usage}));
  }
  // The monitor's choice over a rebuilt descriptor is the one it makes over the device's own.
  EXPECT_EQ(
      choose_output_report(parse_output_reports(rebuild_output_descriptor(0xFF01, 0x0010, 65, {0x00, 0xF0}))),
      (OutputReportInfo{0xF0, 65}));
}

}  // namespace
}  // namespace kestrav::dpi
