// libFuzzer target: decode_dpi_report of every protocol. The first byte picks the protocol, the rest is a
// run of input reports (each preceded by its length byte, cut at 256 bytes) decoded against one port table,
// as one open port would see them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hid_dpi/dpi_protocol.hpp"

using namespace kestrav::dpi;

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool table_in_range(const DpiTable& table) {
  for (std::uint16_t dpi : table) {
    if (dpi < min_table_dpi || dpi > max_table_dpi) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const DpiProtocol protocol = static_cast<DpiProtocol>(data[0] % 3);
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  DpiTable table = DEFAULT_DPI_TABLE;
  while (!rest.empty()) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
    const auto report = rest.subspan(1, length);
    rest = rest.subspan(1 + length);
    const DpiTable before = table;
    const auto reading = decode_dpi_report(protocol, table, report);
    if (!reading) {
      check(table == before);
      continue;
    }
    (void)format_reading_line(protocol, report, *reading);
    if (protocol == DpiProtocol::Nordic) {
      check(reading->kind == ReadingKind::direct && table == before);
      continue;
    }
    check(reading->index <= 5);
    check(table_in_range(table) || table == DEFAULT_DPI_TABLE);
    check(reading->dpi == table[reading->index]);
    if (reading->kind == ReadingKind::table) check(reading->table == table);
    if (reading->kind == ReadingKind::level) check(table == before);
  }
  return 0;
}
