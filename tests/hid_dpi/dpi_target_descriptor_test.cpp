// Which hidraw nodes the udev rule may grant, from the report descriptor alone: a DPI target with nothing
// beside it but vendor or mouse collections; never a keyboard, keypad or consumer control beside it, never
// a descriptor that cannot be read whole.
#include "hid_dpi/dpi_target_descriptor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrav {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Application collections, each with one input byte so that they are not empty.
const Bytes nordic_dpi = {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x15, 0x00, 0x26,
                          0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
const Bytes veyrin_dpi = {0x06, 0x01, 0xFF, 0x09, 0x10, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
const Bytes vendor_other = {0x06, 0x42, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                            0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
// A mouse: Generic Desktop / Mouse with a Pointer physical collection inside.
const Bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09,
                     0x19, 0x01, 0x29, 0x03, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0xC0, 0xC0};
const Bytes keyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07,
                        0x75, 0x08, 0x95, 0x06, 0x81, 0x00, 0xC0};
const Bytes keypad = {0x05, 0x01, 0x09, 0x07, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00, 0xC0};
const Bytes consumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};

TEST(DpiTargetDescriptor, GrantsOnlyADpiTargetWithHarmlessNeighbours) {
  struct Case {
    const char* name;
    Bytes descriptor;
    bool granted;
  };
  const Case cases[] = {
      {"vendor-only DPI interface", nordic_dpi, true},
      {"the other DPI usage", veyrin_dpi, true},
      {"DPI beside a mouse", join({mouse, nordic_dpi}), true},
      {"DPI beside another vendor collection", join({veyrin_dpi, vendor_other}), true},
      // A 4-byte usage carries its page: 0xFF00/0x0002 without a Usage Page item.
      {"DPI usage with its page inside", {0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0}, true},
      {"DPI beside a keyboard", join({nordic_dpi, keyboard}), false},
      {"DPI beside a keypad", join({keypad, nordic_dpi}), false},
      {"DPI beside a consumer control", join({nordic_dpi, consumer}), false},
      {"a vendor collection that is no DPI target", vendor_other, false},
      {"a mouse alone", mouse, false},
      {"empty", {}, false},
      {"cut in the middle of an item", Bytes(nordic_dpi.begin(), nordic_dpi.end() - 3), false},
      {"a collection never closed", Bytes(nordic_dpi.begin(), nordic_dpi.end() - 1), false},
      {"an end without a collection", join({nordic_dpi, {0xC0}}), false},
      // A long item is skipped by the walk: what it holds cannot be judged.
      {"a long item", join({nordic_dpi, {0xFE, 0x02, 0x10, 0x05, 0x01}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_dpi_target_descriptor(c.descriptor), c.granted);
  }
}

}  // namespace
}  // namespace kestrav
