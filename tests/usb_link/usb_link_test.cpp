/*
 * Tests the USB link arithmetic. descriptor_interval turns a speed and bInterval into the interval
 * the endpoint asks for. scheduled_interval and link_timing apply the polling rules of Linux's
 * xHCI driver or of Windows to give the interval actually served and a ceiling of 1e6 / scheduled
 * microseconds. The sysfs, text and JSON helpers read and write those figures, and
 * compare_to_ceiling sets a measured report rate against the ceiling.
 */
#include "usb_link/usb_link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrav::usb_link {
namespace {

using std::chrono::microseconds;

// Each row: the descriptor's interval, what Linux's xHCI driver polls at, and what Windows polls at.
TEST(UsbLink, IntervalsAndCeilingBySpeedAndBInterval) {
  struct Case {
    const char* name;
    UsbSpeed speed;
    std::uint8_t b_interval;
    long long interval_us;
    long long linux_us;
    double linux_ceiling_hz;
    long long windows_us;
  };
  // Full and low speed ask for bInterval ms. High speed and SuperSpeed ask for 2^(bInterval-1) ×
  // 125 us: 4 gives 8 × 125 = 1000 us, 16 gives 32768 × 125 = 4,096,000 us, and 17 is clamped to
  // 16. Linux rounds full and low speed down to a power of two ms up to 128 ms, so 10 gives 8 and
  // 255 gives 128 (ceiling 1e6/128000 = 7.8125 Hz). Windows serves low-speed bIntervals 1 and 10
  // at 8 ms and caps high speed at 32 microframes = 4000 us.
  const Case cases[] = {
      {"full speed 1: 1000 Hz everywhere", UsbSpeed::full, 1, 1000, 1000, 1000, 1000},
      {"full speed 2: a power of two already", UsbSpeed::full, 2, 2000, 2000, 500, 2000},
      {"full speed 3: xHCI rounds down to 2 ms", UsbSpeed::full, 3, 3000, 2000, 500, 2000},
      {"full speed 10: asks 10 ms, served every 8", UsbSpeed::full, 10, 10000, 8000, 125, 8000},
      {"full speed 255: xHCI caps at 128 ms, Windows at 32", UsbSpeed::full, 255, 255000, 128000, 7.8125, 32000},
      {"low speed 1: Linux polls every 1 ms, Windows every 8", UsbSpeed::low, 1, 1000, 1000, 1000, 8000},
      {"low speed 10: 8 ms on both", UsbSpeed::low, 10, 10000, 8000, 125, 8000},
      {"low speed 16: Windows' next row", UsbSpeed::low, 16, 16000, 16000, 62.5, 16000},
      {"low speed 36: Windows' last row", UsbSpeed::low, 36, 36000, 32000, 31.25, 32000},
      {"high speed 1: one microframe, 8 kHz", UsbSpeed::high, 1, 125, 125, 8000, 125},
      {"high speed 4: eight microframes, 1 kHz", UsbSpeed::high, 4, 1000, 1000, 1000, 1000},
      {"high speed 16: 4.096 s on Linux, Windows caps at 32 microframes", UsbSpeed::high, 16, 4096000, 4096000,
       1e6 / 4096000, 4000},
      {"high speed 17: clamped to 16 as the kernel does", UsbSpeed::high, 17, 4096000, 4096000, 1e6 / 4096000,
       4000},
      {"SuperSpeed 1: as high speed", UsbSpeed::super, 1, 125, 125, 8000, 125},
      {"SuperSpeed+ 4", UsbSpeed::super_plus, 4, 1000, 1000, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses bcdUSB 2.00 and endpoint 0x81; only speed and bInterval vary.
    const UsbLink link{c.speed, 0x0200, 0x81, c.b_interval};
    const auto on_linux = link_timing(link, HostRules::linux_xhci);
    const auto on_windows = link_timing(link, HostRules::windows);
    ASSERT_TRUE(on_linux);
    ASSERT_TRUE(on_windows);
    // Both hosts report the same asked interval and differ only in the scheduled interval and
    // ceiling.
    EXPECT_EQ(on_linux->interval, microseconds(c.interval_us));
    EXPECT_EQ(on_windows->interval, microseconds(c.interval_us));
    EXPECT_EQ(on_linux->scheduled_interval, microseconds(c.linux_us));
    EXPECT_DOUBLE_EQ(on_linux->ceiling_hz, c.linux_ceiling_hz);
    EXPECT_EQ(on_windows->scheduled_interval, microseconds(c.windows_us));
    // The Windows ceiling is derived from the Windows interval rather than listed, e.g. 32000 us
    // gives 31.25 Hz.
    EXPECT_DOUBLE_EQ(on_windows->ceiling_hz, 1e6 / static_cast<double>(c.windows_us));
  }
}

// Windows' full-speed table row by row, at both edges of each row.
TEST(UsbLink, WindowsFullSpeedTableEdges) {
  struct Case {
    std::uint8_t b_interval;
    long long ms;
  };
  // Each pair is the first or last bInterval of a row. The ranges 1, 2-3, 4-7, 8-15, 16-31 and
  // 32-255 map to 1, 2, 4, 8, 16 and 32 ms.
  const Case cases[] = {{1, 1},   {2, 2},   {3, 2},   {4, 4},   {7, 4},   {8, 8},
                        {15, 8},  {16, 16}, {31, 16}, {32, 32}, {255, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.b_interval));
    EXPECT_EQ(scheduled_interval(UsbSpeed::full, c.b_interval, HostRules::windows), microseconds(c.ms * 1000));
  }
}

TEST(UsbLink, BIntervalZeroHasNoInterval) {
  for (const UsbSpeed speed : {UsbSpeed::low, UsbSpeed::full, UsbSpeed::high}) {
    SCOPED_TRACE(std::string(speed_name(speed)));
    // bInterval 0 asks for no interval at these speeds, and link_timing then gives nothing rather
    // than a zero or endless interval.
    EXPECT_FALSE(descriptor_interval(speed, 0));
    EXPECT_FALSE(link_timing(UsbLink{speed, 0x0110, 0x81, 0}, HostRules::linux_xhci));
    EXPECT_FALSE(link_timing(UsbLink{speed, 0x0110, 0x81, 0}, HostRules::windows));
  }
}

TEST(UsbLink, SysfsTexts) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<UsbSpeed> speed;
  };
  // The speed text is a Mb/s figure with an optional newline: 1.5, 12, 480, 5000, 10000 or 20000.
  // Anything else, 12.5 included, is no speed.
  const Case cases[] = {
      {"low", "1.5\n", UsbSpeed::low},
      {"full, as the code writes it", "12\n", UsbSpeed::full},
      {"high", "480", UsbSpeed::high},
      {"5 Gb/s", "5000\n", UsbSpeed::super},
      {"10 Gb/s", "10000\n", UsbSpeed::super_plus},
      {"20 Gb/s", "20000\n", UsbSpeed::super_plus_x2},
      {"the ABI document's misprint is not a speed", "12.5", std::nullopt},
      {"unknown", "unknown\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(speed_from_sysfs(c.text), c.speed);
  }
  struct Version {
    const char* text;
    std::optional<std::uint16_t> bcd;
    const char* written;
  };
  // The version text may carry a leading space and a newline and needs two digits after the dot.
  // It is read as BCD, so 10.00 gives 0x1000, and usb_version_text writes it back without the
  // padding.
  const Version versions[] = {
      {" 2.00\n", 0x0200, "2.00"}, {" 1.10\n", 0x0110, "1.10"}, {" 3.20", 0x0320, "3.20"},
      {"10.00", 0x1000, "10.00"},  {"2.0", std::nullopt, ""},   {"x.00", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Version& v : versions) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(bcd_usb_from_sysfs(v.text), v.bcd);
    if (v.bcd) {
      EXPECT_EQ(usb_version_text(*v.bcd), v.written);
    }
  }
}

TEST(UsbLink, JsonOfTheLinkMember) {
  struct Case {
    const char* name;
    std::optional<LinkFacts> link;
    HostRules rules;
    const char* want;
  };
  // bInterval 0 keeps the descriptor fields but writes null for the three derived figures.
  // Bluetooth writes only the bus, and an unreadable link writes the JSON literal null. speed_mbps
  // 1.5 shows low speed written as a fraction.
  const Case cases[] = {
      {"a full-speed 1000 Hz mouse", LinkFacts{LinkKind::usb, {UsbSpeed::full, 0x0200, 0x81, 1}},
       HostRules::linux_xhci,
       R"({"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":1,"interval_us":1000,)"
       R"("scheduled_interval_us":1000,"ceiling_hz":1000})"},
      {"a low-speed mouse on Windows: 1.5 Mb/s and a fractional ceiling",
       LinkFacts{LinkKind::usb, {UsbSpeed::low, 0x0110, 0x81, 36}}, HostRules::windows,
       R"({"bus":"usb","speed_mbps":1.5,"usb_version":"1.10","endpoint":"0x81","b_interval":36,)"
       R"("interval_us":36000,"scheduled_interval_us":32000,"ceiling_hz":31.25})"},
      {"an 8 kHz mouse on its second endpoint", LinkFacts{LinkKind::usb, {UsbSpeed::high, 0x0200, 0x82, 1}},
       HostRules::linux_xhci,
       R"({"bus":"usb","speed_mbps":480,"usb_version":"2.00","endpoint":"0x82","b_interval":1,"interval_us":125,)"
       R"("scheduled_interval_us":125,"ceiling_hz":8000})"},
      {"bInterval 0: the figures are null", LinkFacts{LinkKind::usb, {UsbSpeed::full, 0x0200, 0x81, 0}},
       HostRules::linux_xhci,
       R"({"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":0,"interval_us":null,)"
       R"("scheduled_interval_us":null,"ceiling_hz":null})"},
      {"Bluetooth", LinkFacts{LinkKind::bluetooth, {}}, HostRules::linux_xhci, R"({"bus":"bluetooth"})"},
      {"unreadable", std::nullopt, HostRules::linux_xhci, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // out starts as "x" to show that append_link_json adds after existing text rather than
    // replacing it.
    std::string out = "x";
    append_link_json(out, c.link, c.rules);
    EXPECT_EQ(out, std::string("x") + c.want);
  }
}

TEST(UsbLink, Summary) {
  struct Case {
    const char* name;
    LinkFacts link;
    HostRules rules;
    const char* want;
  };
  // "polled every" appears only when the scheduled interval differs from the asked one. High speed
  // states its interval in us, and bInterval 0 gives an empty summary.
  const Case cases[] = {
      {"met as asked", {LinkKind::usb, {UsbSpeed::full, 0x0200, 0x81, 1}}, HostRules::linux_xhci,
       "USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz"},
      {"polled faster than asked", {LinkKind::usb, {UsbSpeed::full, 0x0200, 0x81, 10}}, HostRules::linux_xhci,
       "USB full speed, endpoint asks for 10 ms, polled every 8 ms: ceiling 125 Hz"},
      {"8 kHz", {LinkKind::usb, {UsbSpeed::high, 0x0200, 0x81, 1}}, HostRules::linux_xhci,
       "USB high speed, endpoint asks for 125 us: ceiling 8000 Hz"},
      {"low speed on Windows", {LinkKind::usb, {UsbSpeed::low, 0x0110, 0x81, 1}}, HostRules::windows,
       "USB low speed, endpoint asks for 1 ms, polled every 8 ms: ceiling 125 Hz"},
      {"Bluetooth", {LinkKind::bluetooth, {}}, HostRules::linux_xhci, "Bluetooth: no USB endpoint to read"},
      {"bInterval 0", {LinkKind::usb, {UsbSpeed::full, 0x0200, 0x81, 0}}, HostRules::linux_xhci, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_summary(c.link, c.rules), c.want);
  }
}

TEST(UsbLink, MeasuredRateAgainstTheCeiling) {
  struct Case {
    const char* name;
    double measured;
    double ceiling;
    std::optional<CeilingVerdict> verdict;
    unsigned every;
    const char* sentence;
  };
  // met allows a small shortfall, such as 990 of 1000. A ceiling close to k ≥ 2 times the rate
  // gives every_kth with that k: 1000/333.3 ≈ 3.0003 gives 3. A ratio near no whole number, as
  // 1000/700 ≈ 1.43, is below, and a rate over the ceiling is above. every is 1 for those
  // verdicts, and a zero rate or ceiling gives no comparison.
  const Case cases[] = {
      {"exactly met", 1000, 1000, CeilingVerdict::met, 1, "the ceiling is met"},
      {"a report short over a short span", 990, 1000, CeilingVerdict::met, 1, "the ceiling is met"},
      {"500 Hz setting on a 1000 Hz link", 500, 1000, CeilingVerdict::every_kth, 2,
       "the mouse sends on every 2nd poll (its own setting)"},
      {"1000 Hz setting on an 8 kHz link", 1000, 8000, CeilingVerdict::every_kth, 8,
       "the mouse sends on every 8th poll (its own setting)"},
      {"every 3rd", 333.3, 1000, CeilingVerdict::every_kth, 3, "the mouse sends on every 3rd poll (its own setting)"},
      {"between two settings: motion that paused", 700, 1000, CeilingVerdict::below, 1,
       "below the ceiling: the mouse did not report on every poll"},
      {"above: batched stamps", 1250, 1000, CeilingVerdict::above, 1,
       "the measured rate is above the ceiling, so the stamps are batched and only the count can be trusted"},
      {"no rate", 0, 1000, std::nullopt, 0, ""},
      {"no ceiling", 1000, 0, std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto comparison = compare_to_ceiling(c.measured, c.ceiling);
    ASSERT_EQ(comparison.has_value(), c.verdict.has_value());
    if (!comparison) continue;
    EXPECT_EQ(comparison->verdict, *c.verdict);
    EXPECT_EQ(comparison->every, c.every);
    // ceiling_sentence writes the ordinal with its English suffix, as 2nd, 3rd and 8th show.
    EXPECT_EQ(ceiling_sentence(*comparison), c.sentence);
  }
}

}  // namespace
}  // namespace kestrav::usb_link
