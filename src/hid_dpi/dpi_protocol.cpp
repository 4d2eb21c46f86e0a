/*
 * Decodes the vendor DPI input reports of three device families and builds the request that asks a
 * device for its DPI table. Nordic reports carry the DPI directly. Tamsel and Veyrin reports are
 * found by a marker byte and are either table reports, which replace the caller's per-port table,
 * or level reports, which look the DPI up in that table, so the table a port holds depends on the
 * order its reports arrive in. A walk of the report descriptor's Output items yields the report
 * choice, the protocol and the request length used by the monitor.
 */
#include "dpi_protocol.hpp"

#include <algorithm>

#include "util/hex.hpp"
#include "util/hid_items.hpp"

namespace kestrav::dpi {
namespace {

// Report layouts. Offsets count from the first byte the read returned (Nordic) or from the frame marker
// (Tamsel, Veyrin); the marker is looked for among the first four bytes.
constexpr std::uint8_t nordic_report_id = 0x06;
// Five bytes are needed so that both bytes of the little-endian DPI at offset 3 are present.
constexpr std::size_t nordic_min_length = 5;
constexpr std::size_t nordic_dpi_offset = 3;

// The marker must sit at index 0 to 3 of the report; later occurrences are ignored.
constexpr std::size_t marker_search_span = 4;
constexpr std::uint8_t tamsel_marker = 0xAA;
constexpr std::uint8_t table_code = 0x0E;
constexpr std::uint8_t level_code = 0xFA;

// 25 is the values offset 13 plus the 12-byte field, so the whole table lies inside the frame.
constexpr std::size_t tamsel_table_min_length = 25;
constexpr std::size_t tamsel_table_level_offset = 12;
constexpr std::size_t tamsel_table_values_offset = 13;
// 11 is the rate offset 10 plus one.
constexpr std::size_t tamsel_level_min_length = 11;
constexpr std::size_t tamsel_level_tag_offset = 8;
constexpr std::uint8_t tamsel_level_tag = 0x10;
constexpr std::size_t tamsel_level_level_offset = 9;
constexpr std::size_t tamsel_level_rate_offset = 10;

// 24 is the values offset 12 plus the 12-byte field.
constexpr std::size_t veyrin_table_min_length = 24;
constexpr std::size_t veyrin_table_level_offset = 11;
constexpr std::size_t veyrin_table_values_offset = 12;
// 10 is the rate offset 9 plus one.
constexpr std::size_t veyrin_level_min_length = 10;
constexpr std::size_t veyrin_level_level_offset = 8;
constexpr std::size_t veyrin_level_rate_offset = 9;

// Six little-endian 16-bit values, one per DpiTable entry.
constexpr std::size_t table_field_length = 12;

std::uint16_t read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Low byte first, e.g. bytes 20 03 give 0x0320, which is 800, as in the Nordic report "06 00 00
  // 20 03".
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Returns the index of the first byte among the first four that equals either a or b. Tamsel
// passes its single marker as both.
std::optional<std::size_t> find_marker(std::span<const std::uint8_t> report, std::uint8_t a, std::uint8_t b) {
  const std::size_t span = std::min(report.size(), marker_search_span);
  for (std::size_t i = 0; i < span; ++i) {
    if (report[i] == a || report[i] == b) return i;
  }
  return std::nullopt;
}

std::uint8_t index_from_level(std::uint8_t level) {
  // Maps a 1-based level byte to an index from 0 to 5: levels 0 and 1 both give 0, 3 gives 2, and
  // 7 or above gives 5.
  return static_cast<std::uint8_t>(std::min(level == 0 ? 0 : level - 1, 5));
}

std::uint8_t rate_from_byte(std::uint8_t rate) {
  // Rate byte minus one, with 0 staying 0, so 1 and 0 both give 0.
  return rate == 0 ? 0 : static_cast<std::uint8_t>(rate - 1);
}

// The 12-byte table field and the 1-based level byte of a table report.
DecodedDpi decode_table(DpiTable& port_table, std::span<const std::uint8_t> field, std::uint8_t level) {
  // Only the first three bytes of the field are tested; if they are all 00 or all FF, the table
  // falls back to the default and the rest is not read.
  const bool all_zero = field[0] == 0x00 && field[1] == 0x00 && field[2] == 0x00;
  const bool all_ff = field[0] == 0xFF && field[1] == 0xFF && field[2] == 0xFF;
  DpiTable table = DEFAULT_DPI_TABLE;
  if (!all_zero && !all_ff) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      // Each value is clamped, e.g. bytes 0A 00 (10) give 50 and bytes FF FF (65535) give 50000.
      table[i] = std::clamp(read_u16_le(field, 2 * i), min_table_dpi, max_table_dpi);
    }
  }
  // port_table is overwritten even when the default was used, so a blank table report resets the
  // port's table.
  port_table = table;
  DecodedDpi reading;
  reading.kind = ReadingKind::table;
  reading.table = table;
  reading.index = index_from_level(level);
  reading.dpi = table[reading.index];
  return reading;
}

std::optional<DecodedDpi> decode_level(const DpiTable& port_table, std::uint8_t level, std::uint8_t rate) {
  // Unlike table reports, an out-of-range level byte gives no reading instead of being clamped.
  if (level < 1 || level > 6) return std::nullopt;
  DecodedDpi reading;
  reading.kind = ReadingKind::level;
  reading.index = static_cast<std::uint8_t>(level - 1);
  reading.rate = rate_from_byte(rate);
  // The DPI comes from the port's last decoded table, or the default table if none has arrived
  // yet.
  reading.dpi = port_table[reading.index];
  return reading;
}

std::optional<DecodedDpi> decode_nordic(std::span<const std::uint8_t> report) {
  if (report.size() < nordic_min_length || report[0] != nordic_report_id) return std::nullopt;
  DecodedDpi reading;
  reading.kind = ReadingKind::direct;
  reading.dpi = read_u16_le(report, nordic_dpi_offset);
  return reading;
}

std::optional<DecodedDpi> decode_tamsel(DpiTable& port_table, std::span<const std::uint8_t> report) {
  const auto start = find_marker(report, tamsel_marker, tamsel_marker);
  if (!start) return std::nullopt;
  const auto frame = report.subspan(*start);
  // Both layouts need the code byte right after the marker.
  if (frame.size() < 2) return std::nullopt;
  if (frame[1] == table_code) {
    if (frame.size() < tamsel_table_min_length) return std::nullopt;
    return decode_table(port_table, frame.subspan(tamsel_table_values_offset, table_field_length),
                        frame[tamsel_table_level_offset]);
  }
  if (frame[1] == level_code) {
    if (frame.size() < tamsel_level_min_length || frame[tamsel_level_tag_offset] != tamsel_level_tag) {
      return std::nullopt;
    }
    return decode_level(port_table, frame[tamsel_level_level_offset], frame[tamsel_level_rate_offset]);
  }
  return std::nullopt;
}

std::optional<DecodedDpi> decode_veyrin(DpiTable& port_table, std::span<const std::uint8_t> report) {
  const auto start = find_marker(report, table_code, level_code);
  if (!start) return std::nullopt;
  const auto frame = report.subspan(*start);
  // find_marker matched either code, so when frame[0] is not the table code it is the level code
  // and falls through to the level layout.
  if (frame[0] == table_code) {
    if (frame.size() < veyrin_table_min_length) return std::nullopt;
    return decode_table(port_table, frame.subspan(veyrin_table_values_offset, table_field_length),
                        frame[veyrin_table_level_offset]);
  }
  if (frame.size() < veyrin_level_min_length) return std::nullopt;
  return decode_level(port_table, frame[veyrin_level_level_offset], frame[veyrin_level_rate_offset]);
}

std::string format_table(const DpiTable& table) {
  std::string text = "[";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(table[i]);
  }
  return text + "]";
}

}  // namespace

std::string_view protocol_label(DpiProtocol protocol) {
  switch (protocol) {
    case DpiProtocol::Nordic:
      return "Nordic";
    case DpiProtocol::Tamsel:
      return "Tamsel";
    case DpiProtocol::Veyrin:
      return "Veyrin";
  }
  // Reached only for a value outside the enum's three names.
  return "Nordic";
}

std::optional<DecodedDpi> decode_dpi_report(DpiProtocol protocol, DpiTable& port_table,
                                            std::span<const std::uint8_t> report) {
  switch (protocol) {
    case DpiProtocol::Nordic:
      return decode_nordic(report);
    case DpiProtocol::Tamsel:
      return decode_tamsel(port_table, report);
    case DpiProtocol::Veyrin:
      return decode_veyrin(port_table, report);
  }
  return std::nullopt;
}

std::string format_report_bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Reserves two hex digits and one blank per byte.
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    append_hex_byte(text, bytes[i]);
  }
  return text;
}

std::string format_reading_line(DpiProtocol protocol, std::span<const std::uint8_t> report,
                                const DecodedDpi& reading) {
  std::string count = std::to_string(report.size());
  // Pads the byte count on the left to three characters, e.g. 5 becomes "  5"; counts of three
  // digits or more are left as they are.
  if (count.size() < 3) count.insert(0, 3 - count.size(), ' ');
  std::string line = "[HID DPI][";
  line += protocol_label(protocol);
  line += "] IN " + count + " bytes: " + format_report_bytes(report) + " | ";
  switch (reading.kind) {
    case ReadingKind::direct:
      line += "DPI=" + std::to_string(reading.dpi);
      break;
    case ReadingKind::table:
      line += "DPI table=" + format_table(reading.table) +
              ", current index=" + std::to_string(reading.index) + ", DPI=" + std::to_string(reading.dpi);
      break;
    case ReadingKind::level:
      line += "index=" + std::to_string(reading.index) + ", rate=" + std::to_string(reading.rate) +
              ", DPI=" + std::to_string(reading.dpi);
      break;
  }
  return line + "\n";
}

std::vector<OutputReportInfo> parse_output_reports(std::span<const std::uint8_t> descriptor) {
  // Global items Report Size, Report ID, Report Count and main item Output (HID 1.11, 6.2.2.4 and 6.2.2.7).
  constexpr unsigned tag_output = 0x9, tag_report_size = 0x7, tag_report_id = 0x8, tag_report_count = 0x9;

  std::vector<OutputReportInfo> reports;
  // The globals keep their last value across items, so each Output item uses the Report ID, size
  // and count declared most recently before it; with no Report ID declared, the ID is 0.
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint8_t report_id = 0;
  for_each_hid_item(descriptor, [&](const HidItem& item) {
    if (item.type == hid_item_global) {
      if (item.tag == tag_report_size) report_size = item.data;
      // Only the low byte of a Report ID item is kept.
      if (item.tag == tag_report_id) report_id = static_cast<std::uint8_t>(item.data & 0xFFu);
      if (item.tag == tag_report_count) report_count = item.data;
    } else if (item.type == hid_item_main && item.tag == tag_output) {
      // size x count is taken in 32-bit arithmetic and wraps; the length is what the wrapped product gives.
      const std::uint32_t bits = report_size * report_count;
      // Bits are rounded up to whole bytes, then one byte is added for the Report ID, e.g. size 8
      // and count 63 give 504 bits, 63 bytes and a length of 64.
      reports.push_back({report_id, (std::uint64_t{bits} + 7) / 8 + 1});
    }
    return true;
  });
  return reports;
}

std::optional<OutputReportInfo> choose_output_report(std::span<const OutputReportInfo> reports) {
  // 0xF0 is searched before 0x00, so a descriptor that has both yields the 0xF0 report and hence
  // Veyrin.
  for (std::uint8_t wanted : {std::uint8_t{0xF0}, std::uint8_t{0x00}}) {
    auto found = std::find_if(reports.begin(), reports.end(),
                              [wanted](const OutputReportInfo& r) { return r.report_id == wanted; });
    if (found != reports.end()) return *found;
  }
  // An empty list is the only case that gives nothing.
  if (reports.empty()) return std::nullopt;
  return reports.front();
}

std::optional<DpiProtocol> protocol_for_report_id(std::uint8_t report_id) {
  if (report_id == 0x00) return DpiProtocol::Tamsel;
  if (report_id == 0xF0) return DpiProtocol::Veyrin;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> build_dpi_table_request(DpiProtocol protocol,
                                                                 const OutputReportInfo& info) {
  // The "read current DPI table" commands of each family's configuration tool.
  static constexpr std::array<std::uint8_t, 8> tamsel_payload{0x55, 0x0E, 0xA5, 0x0B, 0x30, 0x01, 0x01, 0x01};
  static constexpr std::array<std::uint8_t, 4> veyrin_payload{0x0E, 0x01, 0x00, 0x2E};
  std::span<const std::uint8_t> payload;
  if (protocol == DpiProtocol::Tamsel) payload = tamsel_payload;
  if (protocol == DpiProtocol::Veyrin) payload = veyrin_payload;
  if (payload.empty()) return std::nullopt;
  // A zero length is refused, as is one above the limit; 1 is accepted and yields a request with
  // only the Report ID byte.
  if (info.length < 1 || info.length > max_table_request_length) return std::nullopt;

  std::vector<std::uint8_t> request(static_cast<std::size_t>(info.length), 0);
  request[0] = info.report_id;
  // The payload is cut to fit after the Report ID byte, and bytes past it stay zero. For example,
  // a Veyrin report of length 64 gets byte 0 set to 0xF0, then 4 payload bytes, then 59 zero
  // bytes.
  const std::size_t copied = std::min(payload.size(), request.size() - 1);
  std::copy_n(payload.begin(), copied, request.begin() + 1);
  return request;
}

}  // namespace kestrav::dpi
