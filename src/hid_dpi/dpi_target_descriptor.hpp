// Which hidraw nodes the seat user may open for the DPI readout, decided from the report descriptor alone
// (kestrav-hid-id, run by udev): least privilege, because a hidraw node carries everything its interface
// sends and takes every report written to it (a receiver's keystrokes and pairing commands among them).
#pragma once

#include <cstdint>
#include <span>

namespace kestrav {

// True only for a descriptor the kernel accepts, read as the kernel reads it (read_hid_layout), whose
// Application collections are a DPI target (0xFF00/0x0002 or 0xFF01/0x0010), mice and pointers (Generic
// Desktop 0x01/0x02, 0x01/0x01) and other vendor collections (pages 0xFF00 to 0xFFFF), with at least one
// DPI target, none nested in another collection, and whose reports are only:
// - inputs whose every usage is a pointer's (Generic Desktop X, Y, Wheel; Button; Consumer AC Pan) or on
//   the DPI protocols' vendor pages 0xFF00 and 0xFF01; padding items carry no usage;
// - in the 0xFF00/0x0002 collection, inputs with the report ID the decoder reads (0x06), or none at all
//   when the descriptor numbers no report; no output or feature reports;
// - in the 0xFF01/0x0010 collection, inputs, and outputs with the report ID of the DPI table request
//   (0xF0, or none) no longer than the monitor ever writes; no feature reports;
// - in other vendor collections, inputs only; in mouse collections anything else too.
// Never a collection of another vendor protocol that multiplexes a receiver's devices (HID++ 0xFF00/0x0001,
// DJ 0xFF00/0x0004) nor a vendor report with HID++ or DJ report IDs (0x10, 0x11, 0x12, 0x20, 0x21); never a
// descriptor that mixes numbered and unnumbered reports.
bool is_dpi_target_descriptor(std::span<const std::uint8_t> descriptor);

}  // namespace kestrav
