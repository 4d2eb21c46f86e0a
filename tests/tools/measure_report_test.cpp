/*
 * Checks how the measure tool's results are written out: one JSON line per device, a table row
 * lined up under its header, the devices listing with the reason a link is missing, the USB link's
 * ceiling beside the rate, JSON numbers at their edges, the window of recent reports and the live
 * line. Each test builds IntervalStats, InputFaults or DeviceMeasurement values by hand and checks
 * the text either byte for byte or by column positions taken from measurement_table_header(). The
 * tests share no state, and none depends on another running first.
 */
#include "measure_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/json_writer.hpp"

namespace kestrav::cli {
namespace {

using std::chrono::nanoseconds;

// Four reports spanning 375.5 µs give three intervals, so the rate is 3 / 375.5e-6 s ≈ 7989.35 Hz,
// nearest the 8000 Hz step; the expected line prints every digit of it.
TEST(MeasureReport, JsonLines) {
  IntervalStats jittered;
  jittered.reports = 4;
  jittered.span = nanoseconds(375'500);
  jittered.rate_hz = 3.0 / 375.5e-6;
  jittered.nearest_rate = 8000;
  // Percentiles in the order p1, p50, p99, p999, max, as the "interval_us" keys show; nanosecond
  // values come out as microseconds with fractions kept (125'500 ns is 125.5).
  jittered.intervals = IntervalPercentiles{nanoseconds(124'000), nanoseconds(125'500), nanoseconds(126'000),
                                           nanoseconds(126'000), nanoseconds(126'000)};
  // Only the count is set: the expected line shows the defaults as a span and rate of 0 and
  // interval_us as null, since one report has no interval.
  IntervalStats single;
  single.reports = 1;
  struct Case {
    const char* name;
    const char* path;
    IntervalStats stats;
    std::uint64_t dropped;
    const char* clock;
    const char* want;
  };
  const Case cases[] = {
      {"fractions of a microsecond and a rate that is not whole, in shortest round-trip form",
       "/dev/input/event5", jittered, 2, "monotonic",
       R"({"path":"/dev/input/event5","reports":4,"span_us":375.5,"rate_hz":7989.347536617843,"nearest_rate":8000,)"
       R"("interval_us":{"p1":124,"p50":125.5,"p99":126,"p999":126,"max":126},"dropped":2,"clock":"monotonic",)"
       R"("presses":0,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null})"},
      {"one report: no intervals, no rate", "/dev/input/event9", single, 0, "realtime",
       R"({"path":"/dev/input/event9","reports":1,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,)"
       R"("dropped":0,"clock":"realtime","presses":0,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null})"},
      {"a path named by the user is escaped", "/tmp/a\"b\\c\n\x01", single, 0, "realtime",
       R"({"path":"/tmp/a\"b\\c\n\u0001","reports":1,"span_us":0,"rate_hz":0,"nearest_rate":0,"interval_us":null,)"
       R"("dropped":0,"clock":"realtime","presses":0,"chatter":0,"wheel_events":0,"blips":0,"link":null,"ceiling_note":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty InputFaults gives zero presses, chatter, wheel events and blips, and no link gives
    // null for both link fields.
    EXPECT_EQ(measurement_json({c.path, c.stats, c.dropped, c.clock, InputFaults{}}), c.want);
  }
}

// 100 reports over 198 ms are 99 intervals of 2 ms, so 500 Hz against a link polled every 1 ms
// (1000 Hz): the note says the mouse sends on every 2nd poll.
TEST(MeasureReport, TheLinksCeilingBesideTheRate) {
  IntervalStats at_500;
  at_500.reports = 100;
  at_500.span = nanoseconds(198'000'000);
  at_500.rate_hz = 500;
  at_500.nearest_rate = 500;
  // The expected JSON shows these facts as 12 Mbps, usb_version "2.00", endpoint "0x81" and
  // b_interval 1.
  const usb_link::LinkFacts full_speed{usb_link::LinkKind::usb, {usb_link::UsbSpeed::full, 0x0200, 0x81, 1}};
  const usb_link::LinkFacts bluetooth{usb_link::LinkKind::bluetooth, {}};
  struct Case {
    const char* name;
    std::optional<usb_link::LinkFacts> link;
    usb_link::HostRules rules;
    const char* ceiling_column;
    const char* json_tail;
  };
  const Case cases[] = {
      {"a 500 Hz setting on a 1000 Hz link", full_speed, usb_link::HostRules::linux_xhci, "1000",
       R"j("link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":1,)j"
       R"j("interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000},"ceiling_note":"USB full speed, )j"
       R"j(endpoint asks for 1 ms: ceiling 1000 Hz; the mouse sends on every 2nd poll (its own setting)"})j"},
      {"Bluetooth: no ceiling to compare with", bluetooth, usb_link::HostRules::linux_xhci, "-",
       R"("link":{"bus":"bluetooth"},"ceiling_note":null})"},
      {"no link read", std::nullopt, usb_link::HostRules::linux_xhci, "-", R"("link":null,"ceiling_note":null})"},
  };
  const std::string header = measurement_table_header();
  // Index just past the "ceiling Hz" heading; the ceiling value must end there, with "-" standing
  // in the same place when there is no ceiling.
  const std::size_t column_end = header.find("ceiling Hz") + std::string("ceiling Hz").size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceMeasurement measurement{"/dev/input/event5", at_500, 0, "monotonic", {}, c.link, c.rules};
    const std::string json = measurement_json(measurement);
    // Only the tail from the "link" key on is compared; the fields before it are covered by
    // JsonLines.
    EXPECT_EQ(json.substr(json.find("\"link\"")), c.json_tail);
    // The ceiling stands right-aligned under its heading.
    const std::string row = measurement_table_row(measurement);
    const std::string column(c.ceiling_column);
    // The value plus one more character: the column's last character sits under the heading's last
    // one and a space follows.
    EXPECT_EQ(row.substr(column_end - column.size(), column.size() + 1), column + " ");
  }
}

TEST(MeasureReport, DevicesLinesAndWhyALinkIsMissing) {
  std::vector<usb_link::MouseReport> reports(3);
  // The fields in order are path, name, vendor and product ids, whether the node is readable, the
  // reason it is not, the link facts, and why there are none; only reports without link facts add
  // a line to standard error.
  reports[0] = {"/dev/input/event5", "Mouse", 1133, 49277, true, std::nullopt,
                usb_link::LinkFacts{usb_link::LinkKind::bluetooth, {}}, {}};
  reports[1] = {"/dev/input/event6", "Locked \xc2\x9b", 1, 2, false, "Permission denied", std::nullopt,
                "no USB device above the node"};
  // An ESC in the path is escaped in the JSON output and, in the error text, quoted as a whole,
  // while the clean path of event6 is written as it is.
  reports[2] = {"/dev/input/\x1b[2J", "", 0, 0, true, std::nullopt, std::nullopt, "udev does not list the node"};
  const DevicesOutput output = devices_output(reports, usb_link::HostRules::linux_xhci);
  EXPECT_EQ(output.out,
            R"({"path":"/dev/input/event5","name":"Mouse","vendor_id":1133,"product_id":49277,"readable":true,)"
            R"("reason":null,"link":{"bus":"bluetooth"}})"
            "\n"
            R"({"path":"/dev/input/event6","name":"Locked \u009b","vendor_id":1,"product_id":2,"readable":false,)"
            R"("reason":"Permission denied","link":null})"
            "\n"
            R"({"path":"/dev/input/\u001b[2J","name":"","vendor_id":0,"product_id":0,"readable":true,"reason":null,)"
            R"("link":null})"
            "\n");
  // A path with a control character reaches the terminal quoted and escaped.
  EXPECT_EQ(output.err,
            "devices: no link facts for /dev/input/event6: no USB device above the node\n"
            "devices: no link facts for \"/dev/input/\\u001b[2J\": udev does not list the node\n");
}

// JSON has no infinity or NaN, so both become null; negative zero keeps its sign, and the smallest
// positive subnormal double is written in its shortest form.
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
  InputFaults faults;
  faults.buttons[0].presses = 12;
  faults.buttons[0].press_bounce = 2;
  // Chatter adds press bounces and spurious releases over every button (2 + 1 = 3); blips add
  // reverse and leading blips over both wheels (1 + 3 = 4).
  faults.buttons[2].spurious_release = 1;
  faults.vertical.reverse_blips = 1;
  faults.horizontal.leading_blips = 3;
  const std::string row = measurement_table_row({"/dev/input/event5", stats, 0, "monotonic", faults});
  // The path column is padded to 20 characters.
  EXPECT_EQ(row.substr(0, 20), "/dev/input/event5   ");
  // Each column ends where its heading ends (right-aligned numbers under right-aligned headings).
  for (const char* heading : {"reports", "rate Hz", "max us", "dropped", "chatter", "blips"}) {
    SCOPED_TRACE(heading);
    const std::size_t end = header.find(heading) + std::string(heading).size();
    ASSERT_LT(end, row.size());
    // A right-aligned number ends in a non-space under its heading's last character, and a space
    // separates it from the next column.
    EXPECT_NE(row[end - 1], ' ');
    EXPECT_EQ(row[end], ' ');
  }
  // The clock is the last column, with nothing after it.
  EXPECT_EQ(row.substr(row.size() - 9), "monotonic");
  // Chatter over every button, blips over both wheels.
  const std::size_t chatter_end = header.find("chatter") + 7;
  EXPECT_EQ(row.substr(chatter_end - 7, 7), "      3");
  const std::size_t blips_end = header.find("blips") + 5;
  EXPECT_EQ(row.substr(blips_end - 5, 5), "    4");
  EXPECT_TRUE(measurement_json({"/dev/input/event5", stats, 0, "monotonic", faults})
                  .ends_with(R"("clock":"monotonic","presses":12,"chatter":3,"wheel_events":0,"blips":4,"link":null,"ceiling_note":null})"));
}

}  // namespace
}  // namespace kestrav::cli

namespace kestrav::cli {
namespace {

// A point in time the given number of microseconds after the clock's epoch, so the cases can be
// written in whole microseconds.
TimePoint at_us(std::int64_t us) {
  return TimePoint{} + std::chrono::microseconds(us);
}

TEST(MeasureReport, RecentReportsAreTheLastWindowOfTheDevicesOwnTime) {
  const std::vector<TimePoint> times{at_us(0), at_us(500'000), at_us(1'000'000), at_us(1'500'000),
                                     at_us(2'000'000)};
  struct Case {
    const char* name;
    std::vector<TimePoint> times;
    std::chrono::microseconds window;
    std::size_t first;  // index of the first report kept
  };
  // The window is inclusive: with the newest report at 2.0 s and a 1 s window, the report at
  // exactly 1.0 s (index 2) is kept, and a zero window keeps only the newest.
  const Case cases[] = {
      {"a report exactly one window before the newest is kept", times, std::chrono::microseconds(1'000'000),
       2},
      {"a window longer than the run keeps all", times, std::chrono::microseconds(9'000'000), 0},
      {"a zero window keeps the newest only", times, std::chrono::microseconds(0), 4},
      {"one report", {at_us(7)}, std::chrono::microseconds(1'000'000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const TimePoint> recent = recent_reports(c.times, c.window);
    ASSERT_EQ(recent.size(), c.times.size() - c.first);
    EXPECT_EQ(recent.front(), c.times[c.first]);
  }
  // With no reports there is no newest one to count back from, so the span is empty.
  EXPECT_TRUE(recent_reports({}, std::chrono::microseconds(1'000'000)).empty());
}

TEST(MeasureReport, LiveLineShowsTheCountAndTheRecentRate) {
  IntervalStats recent;
  recent.rate_hz = 999.5;
  recent.nearest_rate = 1000;
  recent.intervals = IntervalPercentiles{std::chrono::microseconds(990), std::chrono::microseconds(1000),
                                         std::chrono::microseconds(1010), std::chrono::microseconds(1020),
                                         std::chrono::microseconds(1125)};
  // The rate has two decimals followed by the nearest step in parentheses; p50 (1000 µs) and max
  // (1125 µs) are taken from the second and fifth percentiles and printed with one decimal.
  EXPECT_EQ(measurement_live_line("/dev/input/event5", 12345, recent),
            "/dev/input/event5       12345 reports   last second:    999.50 Hz (1000)  p50  1000.0 us  max  "
            "1125.0 us");
}

}  // namespace
}  // namespace kestrav::cli
