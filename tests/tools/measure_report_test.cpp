#include "measure_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/json_writer.hpp"

namespace kestrav::cli {
namespace {

using std::chrono::nanoseconds;

TEST(MeasureReport, JsonLines) {
  IntervalStats jittered;
  jittered.reports = 4;
  jittered.span = nanoseconds(375'500);
  jittered.rate_hz = 3.0 / 375.5e-6;
  jittered.nearest_rate = 8000;
  jittered.intervals = IntervalPercentiles{nanoseconds(124'000), nanoseconds(125'500), nanoseconds(126'000),
                                           nanoseconds(126'000), nanoseconds(126'000)};
  IntervalStats single;
  single.reports = 1;
  struct Case {
    const char* name;
    DeviceMeasurement measurement;
    std::string want;
  };
  const Case cases[] = {
      {"fractions of a microsecond and a rate that is not whole, in shortest round-trip form",
       {"/dev/input/event5", jittered, 2, "monotonic"},
       R"({"path":"/dev/input/event5","reports":4,"span_us":375.5,"rate_hz":7989.347536617843,"nearest_rate":8000,)"
       R"("interval_us":{"p1":124,"p50":125.5,"p99":126,"p999":126,"max":126},"dropped":2,"clock":"monotonic"})"},
      {"one report: no intervals, no rate",
       {"/dev/input/event9", single, 0, "realtime"},
       R"({"path":"/dev/input/event9","reports":1,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,)"
       R"("dropped":0,"clock":"realtime"})"},
      {"a path named by the user is escaped",
       {"/tmp/a\"b\\c\n\x01", single, 0, "realtime"},
       R"({"path":"/tmp/a\"b\\c\n\u0001","reports":1,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,)"
       R"("dropped":0,"clock":"realtime"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(measurement_json(c.measurement), c.want);
  }
}

TEST(MeasureReport, NumbersJsonCannotCarryBecomeNull) {
  struct Case {
    const char* name;
    double value;
    const char* want;
  };
  const Case cases[] = {
      {"infinity", std::numeric_limits<double>::infinity(), "null"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "null"},
      {"negative zero reads back", -0.0, "-0"},
      {"tiny", 5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_json_number(out, c.value);
    EXPECT_EQ(out, c.want);
  }
}

TEST(MeasureReport, TableRowLinesUpUnderItsHeader) {
  IntervalStats stats;
  stats.reports = 200;
  stats.span = nanoseconds(199'000'000);
  stats.rate_hz = 1000;
  stats.nearest_rate = 1000;
  stats.intervals =
      IntervalPercentiles{nanoseconds(1'000'000), nanoseconds(1'000'000), nanoseconds(1'000'000),
                          nanoseconds(1'000'000), nanoseconds(1'000'000)};
  const std::string header = measurement_table_header();
  const std::string row = measurement_table_row({"/dev/input/event5", stats, 0, "monotonic"});
  EXPECT_EQ(row.substr(0, 20), "/dev/input/event5   ");
  // Each column ends where its heading ends (right-aligned numbers under right-aligned headings).
  for (const char* heading : {"reports", "rate Hz", "max us", "dropped"}) {
    SCOPED_TRACE(heading);
    const std::size_t end = header.find(heading) + std::string(heading).size();
    ASSERT_LT(end, row.size());
    EXPECT_NE(row[end - 1], ' ');
    EXPECT_EQ(row[end], ' ');
  }
  EXPECT_EQ(row.substr(row.size() - 9), "monotonic");
}

}  // namespace
}  // namespace kestrav::cli
