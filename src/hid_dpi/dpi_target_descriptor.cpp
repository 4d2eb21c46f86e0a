#include "hid_dpi/dpi_target_descriptor.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "hid_dpi/dpi_protocol.hpp"
#include "util/hid_items.hpp"

namespace kestrav {
namespace {

constexpr std::uint32_t usage(std::uint16_t page, std::uint16_t id) {
  return (std::uint32_t{page} << 16) | id;
}
constexpr std::uint16_t page_of(std::uint32_t full) {
  return static_cast<std::uint16_t>(full >> 16);
}

// HID Usage Tables 1.4: Generic Desktop (0x01), Button (0x09), Consumer (0x0C).
constexpr std::uint16_t generic_desktop = 0x01;
constexpr std::uint16_t button_page = 0x09;
constexpr std::uint32_t gd_pointer = usage(generic_desktop, 0x01);
constexpr std::uint32_t gd_mouse = usage(generic_desktop, 0x02);
constexpr std::uint32_t gd_x = usage(generic_desktop, 0x30);
constexpr std::uint32_t gd_y = usage(generic_desktop, 0x31);
constexpr std::uint32_t gd_wheel = usage(generic_desktop, 0x38);
constexpr std::uint32_t consumer_ac_pan = usage(0x0C, 0x0238);
constexpr std::uint16_t vendor_pages_from = 0xFF00;

constexpr std::uint32_t nordic_target = usage(dpi::nordic_usage_page, dpi::nordic_usage);
constexpr std::uint32_t tamsel_veyrin_target = usage(dpi::tamsel_veyrin_usage_page, dpi::tamsel_veyrin_usage);

// The vendor protocol of Logitech's receivers, which carries the paired keyboards' keys and takes pairing
// commands (drivers/hid/hid-logitech-dj.c: the HID++ short collection 0xFF00/0x0001 with report 0x10, the
// long one 0xFF00/0x0002 with 0x11, very long 0x12, and the DJ collection 0xFF00/0x0004 with 0x20, 0x21).
constexpr std::uint32_t hidpp_short_collection = usage(0xFF00, 0x0001);
constexpr std::uint32_t dj_collection = usage(0xFF00, 0x0004);
constexpr std::array<std::uint8_t, 5> hidpp_dj_report_ids{0x10, 0x11, 0x12, 0x20, 0x21};

// Report IDs of the decoder's reports (dpi_protocol.cpp): Nordic reads input 0x06; the table request goes
// out as Veyrin's 0xF0 or Tamsel's unnumbered report.
constexpr std::uint8_t nordic_input_id = 0x06;
constexpr std::uint8_t veyrin_output_id = 0xF0;

enum class Collection { nordic, tamsel_veyrin, mouse, vendor, refused };

Collection classify(std::uint32_t application) {
  if (application == nordic_target) return Collection::nordic;
  if (application == tamsel_veyrin_target) return Collection::tamsel_veyrin;
  if (application == gd_mouse || application == gd_pointer) return Collection::mouse;
  if (application == hidpp_short_collection || application == dj_collection) return Collection::refused;
  if (page_of(application) >= vendor_pages_from) return Collection::vendor;
  return Collection::refused;
}

bool is_dpi_target(Collection c) {
  return c == Collection::nordic || c == Collection::tamsel_veyrin;
}

// An input usage a pointer or the DPI protocols send: nothing a keyboard, keypad or consumer control has.
bool input_run_allowed(const HidUsageRun& run) {
  const std::uint16_t page = page_of(run.first);
  if (page != page_of(run.last)) return false;
  if (page == button_page || page == dpi::nordic_usage_page || page == dpi::tamsel_veyrin_usage_page) return true;
  const auto single = [&run](std::uint32_t u) { return run.first == u && run.last == u; };
  return (run.first >= gd_x && run.last <= gd_y) || single(gd_wheel) || single(consumer_ac_pan);
}

bool field_allowed(const HidMainField& field, Collection collection) {
  if (field.kind == HidReportKind::input &&
      !std::all_of(field.usages.begin(), field.usages.end(), input_run_allowed)) {
    return false;
  }
  const bool hidpp_or_dj_id = std::find(hidpp_dj_report_ids.begin(), hidpp_dj_report_ids.end(),
                                        field.report_id) != hidpp_dj_report_ids.end();
  switch (collection) {
    case Collection::mouse:
      return true;
    case Collection::vendor:
      return !hidpp_or_dj_id && field.kind == HidReportKind::input;
    case Collection::nordic:
      return field.kind == HidReportKind::input && (field.report_id == nordic_input_id || field.report_id == 0);
    case Collection::tamsel_veyrin:
      if (hidpp_or_dj_id) return false;
      if (field.kind == HidReportKind::input) return true;
      // The request is written at the report's length, Report ID byte included (parse_output_reports).
      return field.kind == HidReportKind::output &&
             (field.report_id == veyrin_output_id || field.report_id == 0) &&
             (field.bits + 7) / 8 + 1 <= dpi::max_table_request_length;
    case Collection::refused:
      return false;
  }
  return false;
}

}  // namespace

bool is_dpi_target_descriptor(std::span<const std::uint8_t> descriptor) {
  const std::optional<HidLayout> layout = read_hid_layout(descriptor);
  if (!layout) return false;
  bool has_target = false;
  for (const HidApplication& application : layout->applications) {
    const Collection collection = classify(application.usage);
    if (application.nested || collection == Collection::refused) return false;
    has_target = has_target || is_dpi_target(collection);
  }
  if (!has_target) return false;

  const auto numbered = [](const HidMainField& f) { return f.report_id != 0; };
  const auto& fields = layout->fields;
  if (std::any_of(fields.begin(), fields.end(), numbered) && !std::all_of(fields.begin(), fields.end(), numbered)) {
    return false;
  }
  return std::all_of(fields.begin(), fields.end(),
                     [](const HidMainField& f) { return field_allowed(f, classify(f.application)); });
}

}  // namespace kestrav
