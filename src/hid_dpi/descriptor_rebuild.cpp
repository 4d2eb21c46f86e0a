#include "descriptor_rebuild.hpp"

namespace kestrav::dpi {
namespace {

// Short items (HID 1.11, 6.2.2.2): the prefix's low two bits give 1, 2 or 4 data bytes.
void append_item(std::vector<std::uint8_t>& out, std::uint8_t tag_and_type, std::uint32_t value) {
  const std::size_t size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
  const std::uint8_t size_code = size == 4 ? 3 : static_cast<std::uint8_t>(size);
  out.push_back(static_cast<std::uint8_t>(tag_and_type | size_code));
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

constexpr std::uint8_t usage_page_item = 0x04;    // global, tag 0
constexpr std::uint8_t usage_item = 0x08;         // local, tag 0
constexpr std::uint8_t collection_item = 0xA0;    // main, tag 0xA
constexpr std::uint8_t report_id_item = 0x84;     // global, tag 8
constexpr std::uint8_t report_size_item = 0x74;   // global, tag 7
constexpr std::uint8_t report_count_item = 0x94;  // global, tag 9
constexpr std::uint8_t output_item = 0x90;        // main, tag 9
constexpr std::uint8_t end_collection = 0xC0;
constexpr std::uint32_t application_collection = 0x01;
constexpr std::uint32_t data_variable_absolute = 0x02;

}  // namespace

std::vector<std::uint8_t> rebuild_output_descriptor(std::uint16_t usage_page, std::uint16_t usage,
                                                    std::uint16_t output_length,
                                                    const std::set<std::uint8_t>& output_report_ids) {
  std::vector<std::uint8_t> descriptor;
  append_item(descriptor, usage_page_item, usage_page);
  append_item(descriptor, usage_item, usage);
  append_item(descriptor, collection_item, application_collection);
  if (output_length > 0) {
    // One byte-wide field per data byte: the walk then gives back length = count + 1.
    for (std::uint8_t id : output_report_ids) {
      append_item(descriptor, report_id_item, id);
      append_item(descriptor, report_size_item, 8);
      append_item(descriptor, report_count_item, static_cast<std::uint32_t>(output_length - 1));
      append_item(descriptor, output_item, data_variable_absolute);
    }
  }
  descriptor.push_back(end_collection);
  return descriptor;
}

}  // namespace kestrav::dpi
