// A mouse's USB link: what the device and its endpoint descriptor say, how often the host controller really
// polls that endpoint, and the report-rate ceiling that follows. Portable: facts in, figures and text out.
//
// Sources of the rules (both are tables in tests/usb_link):
// - the descriptor's interval: Linux's usb_decode_interval (drivers/usb/core/endpoint.c) for interrupt
//   endpoints, which is how USB 2.0 section 9.6.6 defines bInterval;
// - what an xHCI controller schedules: xhci_parse_frame_interval / xhci_parse_exponent_interval
//   (drivers/usb/host/xhci-mem.c);
// - what Windows schedules: Microsoft's USB_ENDPOINT_DESCRIPTOR page (usbspec.h), its polling-period tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrav::usb_link {

// The link's signalling rate, as Linux's usb_device/speed names it in Mb/s.
enum class UsbSpeed : std::uint8_t { low, full, high, super, super_plus, super_plus_x2 };

// "1.5", "12", "480", "5000", "10000", "20000" (trailing blanks and a line feed allowed); nothing otherwise.
// NOTE: the kernel's ABI document for sysfs-bus-usb misprints full speed; the code writes "12".
std::optional<UsbSpeed> speed_from_sysfs(std::string_view text);
// The same figures as JSON numbers: 1.5, 12, 480, ...
std::string_view speed_mbps_text(UsbSpeed speed) noexcept;
// The speed whose figure in Mb/s is `mbps` (1.5, 12, 480, 5000, 10000, 20000); nothing otherwise.
std::optional<UsbSpeed> speed_from_mbps(double mbps);
// "low", "full", "high", "super", "super+" (10 Gb/s), "super+ 20G": the words the page and measure use.
std::string_view speed_name(UsbSpeed speed) noexcept;

// Whose scheduling rule a ceiling follows: a low-speed mouse at bInterval 1 is polled every 1 ms on Linux
// (xHCI) and every 8 ms on Windows.
enum class HostRules : std::uint8_t { linux_xhci, windows };

struct UsbLink {
  UsbSpeed speed = UsbSpeed::full;
  std::uint16_t bcd_usb = 0;     // the device descriptor's bcdUSB; 0x0200 says nothing about the speed
  std::uint8_t endpoint = 0;     // bEndpointAddress of the interface's interrupt IN endpoint (0x81)
  std::uint8_t b_interval = 0;   // that endpoint's bInterval, as the descriptor holds it
  bool operator==(const UsbLink&) const = default;
};

struct LinkTiming {
  std::chrono::microseconds interval{};            // what the descriptor asks for
  std::chrono::microseconds scheduled_interval{};  // what the controller polls at
  double ceiling_hz = 0;                           // 1 s / scheduled_interval: no more reports than this
};

// Nothing for bInterval 0, which no interrupt endpoint may carry (Linux replaces it when it reads the
// configuration, so sysfs never shows it; a captured Windows descriptor might).
std::optional<LinkTiming> link_timing(const UsbLink& link, HostRules rules);

// The descriptor's interval alone: at high speed and above 2^(bInterval−1) × 125 µs (bInterval clamped to
// 1..16), below it bInterval × 1 ms. Nothing for bInterval 0.
std::optional<std::chrono::microseconds> descriptor_interval(UsbSpeed speed, std::uint8_t b_interval);

// What the controller polls at under `rules`. Nothing for bInterval 0.
std::optional<std::chrono::microseconds> scheduled_interval(UsbSpeed speed, std::uint8_t b_interval,
                                                            HostRules rules);

// bcdUSB as the kernel's sysfs `version` writes it (%2x.%02x) without its leading blank: "2.00", "1.10",
// "3.20".
std::string usb_version_text(std::uint16_t bcd_usb);
// The sysfs `version` text back to bcdUSB (" 2.00\n" → 0x0200); nothing when it is not of that form.
std::optional<std::uint16_t> bcd_usb_from_sysfs(std::string_view text);

// What the `"link"` member holds: a USB link's facts, a Bluetooth link (no USB endpoint to read), or
// nothing known (written as null; the reader says why elsewhere).
enum class LinkKind : std::uint8_t { usb, bluetooth };
struct LinkFacts {
  LinkKind kind = LinkKind::usb;
  UsbLink usb;  // only for LinkKind::usb
  bool operator==(const LinkFacts&) const = default;
};

// Appends the link as JSON: {"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81",
// "b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000} in that order,
// {"bus":"bluetooth"}, or null. The three figures are null when link_timing gives nothing.
void append_link_json(std::string& out, const std::optional<LinkFacts>& link, HostRules rules);

// One line for people: "USB full speed, endpoint asks for 1 ms: ceiling 1000 Hz"; when the controller
// polls at another interval, "USB full speed, endpoint asks for 10 ms, polled every 8 ms: ceiling 125 Hz";
// "Bluetooth: no USB endpoint to read". Empty for a USB link with bInterval 0.
std::string link_summary(const LinkFacts& link, HostRules rules);

// How a measured rate stands to the ceiling.
enum class CeilingVerdict : std::uint8_t {
  met,           // within the tolerance of the ceiling
  every_kth,     // near ceiling / k for a whole k ≥ 2: the mouse sends on every k-th poll (its own setting)
  below,         // below the ceiling without such a k (the mouse did not report on every poll)
  above,         // above the ceiling: reports were stamped in batches, only their count can be trusted
};
struct CeilingComparison {
  CeilingVerdict verdict = CeilingVerdict::met;
  unsigned every = 1;  // k for every_kth
};
// Within 3 % counts as equal: the rate over a measured span is exact to about one report, and a mouse's
// clock and the host's differ by well under 1 %. Nothing when either figure is not positive.
std::optional<CeilingComparison> compare_to_ceiling(double measured_hz, double ceiling_hz);

// The sentence measure prints under its table for one device, ending without a full stop: "the ceiling is
// met", "the mouse sends on every 2nd poll (its own setting)", ...
std::string ceiling_sentence(const CeilingComparison& comparison);

}  // namespace kestrav::usb_link
