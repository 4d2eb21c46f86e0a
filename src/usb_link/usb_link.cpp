/*
 * Turns a USB link's facts into timing figures and text. speed_rows maps each speed to its sysfs
 * figure and its name, in both directions. descriptor_interval turns bInterval into microseconds
 * by the descriptor's rule, and scheduled_interval does so by Linux xHCI or Windows scheduling.
 * link_timing pairs the two and adds the ceiling, 1 s divided by the polled interval.
 * append_link_json and link_summary render that timing, compare_to_ceiling places a measured rate
 * against the ceiling, and ceiling_sentence words the verdict; every function works only on its
 * arguments.
 */
#include "usb_link/usb_link.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/json_writer.hpp"

namespace kestrav::usb_link {
namespace {

using std::chrono::microseconds;

constexpr microseconds microframe{125};
constexpr microseconds frame{1000};

bool high_speed_or_above(UsbSpeed speed) noexcept {
  return speed != UsbSpeed::low && speed != UsbSpeed::full;
}

// 2^(bInterval−1) microframes, bInterval clamped to 1..16 as Linux's xhci_parse_exponent_interval does
// (the configuration parser has already replaced anything outside it).
microseconds exponent_interval(std::uint8_t b_interval) {
  // Example: bInterval 4 gives exponent 3, so 8 × 125 µs = 1000 µs. A bInterval above 16 is
  // treated as 16.
  const unsigned exponent = std::clamp<unsigned>(b_interval, 1, 16) - 1;
  return microframe * (1U << exponent);
}

// xhci_parse_frame_interval: full and low speed are scheduled in microframes at the power of two at or
// below bInterval ms, between 1 ms and 128 ms: 2^clamp(fls(8 × bInterval) − 1, 3, 10) × 125 µs.
microseconds xhci_frame_interval(std::uint8_t b_interval) {
  // Example: bInterval 10 gives 8 × 10 = 80, whose bit width is 7, so the exponent is 6 and the
  // interval is 64 × 125 µs = 8 ms. bInterval 1 gives 1 ms, and bInterval 255 gives 2040, bit
  // width 11, clamped to 10, so 128 ms.
  const unsigned fls = static_cast<unsigned>(std::bit_width(8U * b_interval));
  const unsigned exponent = std::clamp<unsigned>(fls - 1, 3, 10);
  return microframe * (1U << exponent);
}

// Microsoft's tables (USB_ENDPOINT_DESCRIPTOR): low speed 0–15 → 8 ms, 16–35 → 16, 36–255 → 32; full
// speed 1 → 1, 2–3 → 2, 4–7 → 4, 8–15 → 8, 16–31 → 16, 32–255 → 32 ms; high speed 1 → 1 microframe,
// 2 → 2, 3 → 4, 4 → 8, 5 → 16, 6–255 → 32 microframes.
microseconds windows_interval(UsbSpeed speed, std::uint8_t b_interval) {
  if (speed == UsbSpeed::low) {
    if (b_interval <= 15) return frame * 8;
    return b_interval <= 35 ? frame * 16 : frame * 32;
  }
  if (speed == UsbSpeed::full) {
    // The largest power of two at or below bInterval, at most 32.
    return frame * std::min<unsigned>(std::bit_floor(static_cast<unsigned>(b_interval)), 32U);
  }
  // High speed and above: bInterval 7 is capped at 6, giving 2^5 = 32 microframes = 4 ms. This
  // needs bInterval ≥ 1, because 0 would underflow the shift; scheduled_interval rejects 0 before
  // calling here.
  return microframe * (1U << (std::min<unsigned>(b_interval, 6) - 1));
}

std::string_view ordinal_suffix(unsigned n) {
  // Checking the teens first gives 11th, 12th and 113th rather than 11st; otherwise the last digit
  // decides, as in 22nd and 103rd.
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// "1 ms", "125 us", "4.096 s": the interval as people read it.
std::string duration_text(microseconds value) {
  char text[32];
  const auto us = value.count();
  // %g prints up to six significant digits and drops trailing zeros: 4096000 µs becomes "4.096 s"
  // and 1500 µs becomes "1.5 ms".
  if (us >= 1'000'000) {
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(us) / 1e6);
  } else if (us >= 1000) {
    std::snprintf(text, sizeof text, "%g ms", static_cast<double>(us) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%lld us", static_cast<long long>(us));
  }
  return text;
}

std::string hertz_text(double hz) {
  std::string text;
  // Uses the JSON number format so the ceiling reads the same in text as in the JSON output.
  append_json_number(text, hz);
  return text + " Hz";
}

// Each speed as usb_device/speed writes it (Mb/s), as a number, and in words.
struct SpeedRow {
  UsbSpeed speed;
  std::string_view mbps_text;
  double mbps;
  std::string_view name;
};
constexpr SpeedRow speed_rows[] = {
    {UsbSpeed::low, "1.5", 1.5, "low"},
    {UsbSpeed::full, "12", 12, "full"},
    {UsbSpeed::high, "480", 480, "high"},
    {UsbSpeed::super, "5000", 5000, "super"},
    {UsbSpeed::super_plus, "10000", 10000, "super+"},
    {UsbSpeed::super_plus_x2, "20000", 20000, "super+ 20G"},
};

const SpeedRow& speed_row(UsbSpeed speed) noexcept {
  for (const SpeedRow& row : speed_rows) {
    if (row.speed == speed) return row;
  }
  // Unreachable while speed_rows lists every UsbSpeed; it returns the full-speed row so the
  // function still returns a reference.
  return speed_rows[1];  // every enumerator has its row
}

}  // namespace

std::optional<UsbSpeed> speed_from_sysfs(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  for (const SpeedRow& row : speed_rows) {
    if (row.mbps_text == text) return row.speed;
  }
  return std::nullopt;
}

std::string_view speed_mbps_text(UsbSpeed speed) noexcept {
  return speed_row(speed).mbps_text;
}

std::optional<UsbSpeed> speed_from_mbps(double mbps) {
  for (const SpeedRow& row : speed_rows) {
    // Exact double equality, so only the table's figures match; 12.0 does, 12.5 does not.
    if (row.mbps == mbps) return row.speed;
  }
  return std::nullopt;
}

std::string_view speed_name(UsbSpeed speed) noexcept {
  return speed_row(speed).name;
}

std::optional<microseconds> descriptor_interval(UsbSpeed speed, std::uint8_t b_interval) {
  if (b_interval == 0) return std::nullopt;
  if (high_speed_or_above(speed)) return exponent_interval(b_interval);
  // Below high speed the descriptor counts whole frames: bInterval 10 means 10 ms.
  return frame * b_interval;
}

std::optional<microseconds> scheduled_interval(UsbSpeed speed, std::uint8_t b_interval, HostRules rules) {
  if (b_interval == 0) return std::nullopt;
  if (rules == HostRules::windows) return windows_interval(speed, b_interval);
  if (high_speed_or_above(speed)) return exponent_interval(b_interval);
  return xhci_frame_interval(b_interval);
}

std::optional<LinkTiming> link_timing(const UsbLink& link, HostRules rules) {
  const std::optional<microseconds> asked = descriptor_interval(link.speed, link.b_interval);
  const std::optional<microseconds> polled = scheduled_interval(link.speed, link.b_interval, rules);
  if (!asked || !polled) return std::nullopt;
  // Example: full speed with bInterval 10 under Linux rules asks for 10 ms and is polled every
  // 8000 µs, so the ceiling is 1e6 / 8000 = 125 Hz.
  return LinkTiming{*asked, *polled, 1e6 / static_cast<double>(polled->count())};
}

std::string usb_version_text(std::uint16_t bcd_usb) {
  char text[8];
  // The major byte is printed in hex without padding and the minor byte as two hex digits: 0x0210
  // becomes "2.10", 0x0320 becomes "3.20".
  std::snprintf(text, sizeof text, "%x.%02x", static_cast<unsigned>(bcd_usb >> 8),
                static_cast<unsigned>(bcd_usb & 0xFF));
  return text;
}

std::optional<std::uint16_t> bcd_usb_from_sysfs(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t dot = text.find('.');
  // Requires one or two characters before the dot and exactly two after it, so "2.00" and "10.00"
  // pass while "2.0" and "2" fail.
  if (dot == std::string_view::npos || dot == 0 || dot > 2 || text.size() != dot + 3) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), text.data() + dot, major, 16);
  const auto second = std::from_chars(text.data() + dot + 1, end, minor, 16);
  // Both parts must parse completely as hex; a stray character such as in "2.0x" leaves a pointer
  // short of its end and is rejected.
  if (first.ec != std::errc() || first.ptr != text.data() + dot || second.ec != std::errc() ||
      second.ptr != end) {
    return std::nullopt;
  }
  // " 2.00\n" is trimmed to "2.00", giving major 2 and minor 0x00, so the result is 0x0200.
  return static_cast<std::uint16_t>(major << 8 | minor);
}

void append_link_json(std::string& out, const std::optional<LinkFacts>& link, HostRules rules) {
  if (!link) {
    out += "null";
    return;
  }
  if (link->kind == LinkKind::bluetooth) {
    out += R"({"bus":"bluetooth"})";
    return;
  }
  const UsbLink& usb = link->usb;
  out += R"({"bus":"usb","speed_mbps":)";
  out += speed_mbps_text(usb.speed);
  out += R"(,"usb_version":)";
  append_json_string(out, usb_version_text(usb.bcd_usb));
  char endpoint[8];
  // The endpoint address is printed as two lowercase hex digits, such as "0x81".
  std::snprintf(endpoint, sizeof endpoint, "0x%02x", static_cast<unsigned>(usb.endpoint));
  out += R"(,"endpoint":)";
  append_json_string(out, endpoint);
  out += R"(,"b_interval":)";
  append_json_integer(out, usb.b_interval);
  const std::optional<LinkTiming> timing = link_timing(usb, rules);
  if (!timing) {
    // bInterval 0 still writes its raw value above; only the three derived figures become null,
    // and the object is closed in the same literal.
    out += R"(,"interval_us":null,"scheduled_interval_us":null,"ceiling_hz":null})";
    return;
  }
  out += R"(,"interval_us":)";
  append_json_integer(out, timing->interval.count());
  out += R"(,"scheduled_interval_us":)";
  append_json_integer(out, timing->scheduled_interval.count());
  out += R"(,"ceiling_hz":)";
  append_json_number(out, timing->ceiling_hz);
  out += '}';
}

std::string link_summary(const LinkFacts& link, HostRules rules) {
  if (link.kind == LinkKind::bluetooth) return "Bluetooth: no USB endpoint to read";
  const std::optional<LinkTiming> timing = link_timing(link.usb, rules);
  if (!timing) return {};
  std::string text = "USB ";
  text += speed_name(link.usb.speed);
  text += " speed, endpoint asks for " + duration_text(timing->interval);
  // The polled interval is only added when it differs, as when 10 ms is asked for and 8 ms is
  // polled.
  if (timing->scheduled_interval != timing->interval) {
    text += ", polled every " + duration_text(timing->scheduled_interval);
  }
  return text + ": ceiling " + hertz_text(timing->ceiling_hz);
}

std::optional<CeilingComparison> compare_to_ceiling(double measured_hz, double ceiling_hz) {
  constexpr double tolerance = 0.03;
  // Written as !(x > 0) so that NaN, zero and negative figures all give nothing.
  if (!(measured_hz > 0) || !(ceiling_hz > 0)) return std::nullopt;
  const double ratio = measured_hz / ceiling_hz;
  if (ratio > 1 + tolerance) return CeilingComparison{CeilingVerdict::above, 1};
  // With a 1000 Hz ceiling, 970 to 1030 Hz counts as met and anything above 1030 Hz counts as
  // above.
  if (ratio >= 1 - tolerance) return CeilingComparison{CeilingVerdict::met, 1};
  const double polls = ceiling_hz / measured_hz;
  const double every = std::round(polls);
  // Example: 500 Hz against 1000 Hz gives polls 2.0, so every 2nd poll. 400 Hz gives 2.5, which
  // rounds to 3, and 2.5 / 3 is 17 % off, so the verdict is below. The cap at 1e6 keeps the cast
  // to unsigned in range.
  if (every >= 2 && std::abs(polls / every - 1) <= tolerance && every < 1e6) {
    return CeilingComparison{CeilingVerdict::every_kth, static_cast<unsigned>(every)};
  }
  return CeilingComparison{CeilingVerdict::below, 1};
}

std::string ceiling_sentence(const CeilingComparison& comparison) {
  switch (comparison.verdict) {
    case CeilingVerdict::met:
      return "the ceiling is met";
    case CeilingVerdict::every_kth:
      return "the mouse sends on every " + std::to_string(comparison.every) +
             std::string(ordinal_suffix(comparison.every)) + " poll (its own setting)";
    case CeilingVerdict::below:
      return "below the ceiling: the mouse did not report on every poll";
    case CeilingVerdict::above:
      return "the measured rate is above the ceiling, so the stamps are batched and only the count can be "
             "trusted";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace kestrav::usb_link
