// Which hidraw nodes the seat user may open for the DPI readout, decided from the report descriptor alone
// (kestrav-hid-id, run by udev): least privilege, because a hidraw node carries everything its interface
// sends, keystrokes included.
#pragma once

#include <cstdint>
#include <span>

namespace kestrav {

// True only for a whole, well-formed descriptor with a DPI target collection (0xFF00/0x0002 or
// 0xFF01/0x0010) whose every other top-level collection is vendor-defined (usage page 0xFF00 to 0xFFFF) or
// a pointer or mouse (Generic Desktop 0x01/0x01, 0x01/0x02). A keyboard, keypad, consumer control or any
// other collection beside it, a cut or empty descriptor: false.
bool is_dpi_target_descriptor(std::span<const std::uint8_t> descriptor);

}  // namespace kestrav
