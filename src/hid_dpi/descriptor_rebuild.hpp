// A report descriptor rebuilt from the parsed form a HID class driver keeps (Windows keeps no raw
// descriptor). It carries what the DPI monitor reads: the top-level collection's usages and one Output item
// per output Report ID.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace kestrav::dpi {

// `output_length` is the interface's output report length with the Report ID byte (HIDP_CAPS
// .OutputReportByteLength); 0 means the interface has no output report.
std::vector<std::uint8_t> rebuild_output_descriptor(std::uint16_t usage_page, std::uint16_t usage,
                                                    std::uint16_t output_length,
                                                    const std::set<std::uint8_t>& output_report_ids);

}  // namespace kestrav::dpi
