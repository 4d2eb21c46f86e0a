// The vendor DPI report protocols: which family an interface speaks, the input reports that carry the DPI,
// the walk of a report descriptor for its writable output reports, and the request for the DPI table.
// Pure: bytes in, values out; no I/O and no clock.
//
// A decoded report is a DecodedDpi; kestrav::DpiReading (dpi_state.hpp) is what the monitor shares with the
// page: the last DPI and whether an interface is open.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrav::dpi {

enum class DpiProtocol { Nordic, Tamsel, Veyrin };

// "Nordic", "Tamsel" or "Veyrin", as log lines write it.
std::string_view protocol_label(DpiProtocol protocol);

// DPI of levels 1 to 6, level 1 first.
using DpiTable = std::array<std::uint16_t, 6>;
inline constexpr DpiTable DEFAULT_DPI_TABLE{800, 1600, 2400, 3200, 5000, 12000};
// Table values from a device are clamped to this range, inclusive.
inline constexpr std::uint16_t min_table_dpi = 50;
inline constexpr std::uint16_t max_table_dpi = 50000;

// Target interfaces, chosen by the top-level collection's usage page and usage alone.
inline constexpr std::uint16_t nordic_usage_page = 0xFF00;
inline constexpr std::uint16_t nordic_usage = 0x0002;
inline constexpr std::uint16_t tamsel_veyrin_usage_page = 0xFF01;
inline constexpr std::uint16_t tamsel_veyrin_usage = 0x0010;

enum class ReadingKind { direct, table, level };

// What one input report says of the DPI.
struct DecodedDpi {
  std::uint16_t dpi = 0;
  ReadingKind kind = ReadingKind::direct;
  DpiTable table{};        // the port's table after the report (kind table only)
  std::uint8_t index = 0;  // current level as a table index 0..5 (kinds table and level)
  std::uint8_t rate = 0;   // rate byte minus one, floored at 0 (kind level only)
  friend bool operator==(const DecodedDpi&, const DecodedDpi&) = default;
};

// Decodes one input report exactly as the read returned it (1 to 256 bytes). A table report replaces
// `port_table`; a report that matches none of the protocol's layouts gives nothing and leaves it alone.
std::optional<DecodedDpi> decode_dpi_report(DpiProtocol protocol, DpiTable& port_table,
                                            std::span<const std::uint8_t> report);

// "06 00 00 20 03": two lowercase hex digits per byte, one blank between bytes.
std::string format_report_bytes(std::span<const std::uint8_t> bytes);

// The monitor's log line for one reading, line feed included.
std::string format_reading_line(DpiProtocol protocol, std::span<const std::uint8_t> report,
                                const DecodedDpi& reading);

struct OutputReportInfo {
  std::uint8_t report_id = 0;  // Report ID in force at the Output item, 0 when none was declared
  std::uint64_t length = 0;    // bytes a write carries, the Report ID byte included
  friend bool operator==(const OutputReportInfo&, const OutputReportInfo&) = default;
};

// Every Output main item of a report descriptor, in descriptor order.
std::vector<OutputReportInfo> parse_output_reports(std::span<const std::uint8_t> descriptor);

// The first entry with Report ID 0xF0, else the first with 0x00, else the first of all.
std::optional<OutputReportInfo> choose_output_report(std::span<const OutputReportInfo> reports);

// 0x00 is Tamsel, 0xF0 is Veyrin; any other Report ID is unsupported.
std::optional<DpiProtocol> protocol_for_report_id(std::uint8_t report_id);

// Longest table request we build. The length comes from sizes and counts that the device's descriptor
// chooses and can reach about 512 MiB; no real output report comes near 64 KiB.
inline constexpr std::uint64_t max_table_request_length = 64 * 1024;

// The output report asking a Tamsel or Veyrin device for its DPI table. Nothing for Nordic, and nothing
// when the report is longer than max_table_request_length.
std::optional<std::vector<std::uint8_t>> build_dpi_table_request(DpiProtocol protocol,
                                                                 const OutputReportInfo& info);

}  // namespace kestrav::dpi
