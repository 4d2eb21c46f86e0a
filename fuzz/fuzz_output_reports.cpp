// libFuzzer target: the report descriptor walk, the choice of output report, the table request and the
// top-level usage, on descriptors of up to 4096 bytes (the largest the monitor reads).
#include <cstddef>
#include <cstdint>
#include <span>

#include "hid_dpi/dpi_protocol.hpp"
#include "util/hid_items.hpp"

using namespace kestrav::dpi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::span<const std::uint8_t> descriptor(data, size);
  const auto reports = parse_output_reports(descriptor);
  if (reports.size() > size) __builtin_trap();  // every entry takes at least one item byte
  for (const OutputReportInfo& report : reports) {
    if (report.length < 1) __builtin_trap();
  }
  (void)kestrav::first_top_level_usage(descriptor);
  const auto chosen = choose_output_report(reports);
  if (!chosen) return 0;
  const auto protocol = protocol_for_report_id(chosen->report_id);
  if (!protocol) return 0;
  const auto request = build_dpi_table_request(*protocol, *chosen);
  if (chosen->length > max_table_request_length) {
    if (request) __builtin_trap();
    return 0;
  }
  if (!request || request->size() != chosen->length || (*request)[0] != chosen->report_id) __builtin_trap();
  return 0;
}
