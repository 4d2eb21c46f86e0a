/*
 * Tests the decoding of Windows hub replies. decode_connection_info reads speed, bcdUSB and IDs
 * from a USB_NODE_CONNECTION_INFORMATION_EX reply, corrected by its V2 reply when one is given.
 * find_interrupt_in picks the interrupt IN endpoint of a configuration descriptor. The instance-id
 * helpers turn a raw-input device path into an instance id and an interface number.
 * decode_hub_replies joins the replies into a link whose JSON is checked. Replies are written as
 * hex text and turned into bytes by bytes().
 */
#include "usb_link/hub_reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/hex.hpp"

namespace kestrav::usb_link {
namespace {

// Parses spaced hex into bytes; a bad text is a test failure and gives no bytes. Cases pass "" for
// an absent V2 reply, which must parse to an empty vector.
std::vector<std::uint8_t> bytes(std::string_view hex) {
  auto parsed = parse_hex_bytes(hex);
  EXPECT_TRUE(parsed) << hex;
  return parsed ? parsed.value() : std::vector<std::uint8_t>{};
}

// USB_NODE_CONNECTION_INFORMATION_EX for a device on port 3: the 18-byte device descriptor (bcdUSB 2.00,
// 046D:C07D), configuration 1, then the speed byte, not a hub, address 5, two open pipes, connected, and the
// pipe list (the interrupt IN endpoint and its schedule offset).
std::string connection_ex(std::string_view speed, std::string_view bcd = "00 02") {
  // Port 3 comes first as a 4-byte little-endian number, then the 18-byte descriptor. bcdUSB sits
  // in descriptor bytes 2 and 3 (default 00 02 = 0x0200), the VID bytes 6d 04 give 0x046D and the
  // PID bytes 7d c0 give 0xC07D. Configuration, speed, hub flag, a 2-byte address, a 4-byte pipe
  // count and a 4-byte status follow. That is 4+18+1+1+1+2+4+4 = 35 bytes before the 11-byte pipe
  // entry.
  return "03 00 00 00  12 01 " + std::string(bcd) + " 00 00 00 08 6d 04 7d c0 11 01 01 02 00 01  01 " +
         std::string(speed) + " 00 05 00 02 00 00 00 01 00 00 00  07 05 81 03 08 00 01 00 00 00 00";
}

// USB_NODE_CONNECTION_INFORMATION_EX_V2 for port 3: Length 16, USB 1.1/2.0/3.0 supported, `flags`.
std::string connection_v2(std::string_view flags, std::string_view length = "10") {
  // 16 bytes made of four 4-byte little-endian fields: port, Length (0x10 = 16), supported
  // protocols and flags.
  return "03 00 00 00 " + std::string(length) + " 00 00 00 07 00 00 00 " + std::string(flags) + " 00 00 00";
}

// The configuration descriptor of a two-function gaming mouse: interface 0 a boot mouse (HID, protocol 2)
// with its interrupt IN endpoint 0x81 at bInterval 1; interface 1 a vendor HID function at 0x82, bInterval 4.
constexpr std::string_view two_functions =
    "09 02 3b 00 02 01 04 a0 32"
    "  09 04 00 00 01 03 01 02 00  09 21 11 01 00 01 22 43 00  07 05 81 03 08 00 01"
    "  09 04 01 00 01 03 00 00 00  09 21 11 01 00 01 22 b1 00  07 05 82 03 14 00 04";

TEST(HubReply, ConnectionSpeedFromBothReplies) {
  struct Case {
    const char* name;
    std::string ex;
    std::string v2;
    std::optional<UsbSpeed> speed;
  };
  // EX's speed byte alone gives low, full, high or super. With a V2 reply, flag 01 lifts EX's high
  // to super and 05 lifts it to super_plus, while 02 alone keeps high. A wrong Length or a V2
  // reply too short fails the whole decode rather than falling back to EX.
  const Case cases[] = {
      {"low speed", connection_ex("00"), "", UsbSpeed::low},
      {"full speed", connection_ex("01"), "", UsbSpeed::full},
      {"high speed", connection_ex("02"), "", UsbSpeed::high},
      {"a SuperSpeed device reads high in EX; V2 says it operates at SuperSpeed", connection_ex("02"),
       connection_v2("01"), UsbSpeed::super},
      {"SuperSpeed+", connection_ex("02"), connection_v2("05"), UsbSpeed::super_plus},
      {"capable but not operating at SuperSpeed: what EX says", connection_ex("02"), connection_v2("02"),
       UsbSpeed::high},
      {"EX's own SuperSpeed value", connection_ex("03"), "", UsbSpeed::super},
      {"a speed Windows does not define", connection_ex("07"), "", std::nullopt},
      {"V2 with a wrong Length", connection_ex("02"), connection_v2("01", "0c"), std::nullopt},
      {"V2 cut short", connection_ex("02"), "03 00 00 00 10 00 00 00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ex = bytes(c.ex);
    const auto v2 = bytes(c.v2);
    const auto info = decode_connection_info(ex, v2);
    ASSERT_EQ(info.has_value(), c.speed.has_value());
    if (!info) continue;
    EXPECT_EQ(info->speed, *c.speed);
    // Every case shares connection_ex's descriptor, so the IDs and bcdUSB must come out the same
    // whatever the speed.
    EXPECT_EQ(info->bcd_usb, 0x0200);
    EXPECT_EQ(info->vendor_id, 0x046D);
    EXPECT_EQ(info->product_id, 0xC07D);
  }
}

TEST(HubReply, ConnectionInfoCutShortAtEveryLength) {
  const auto whole = bytes(connection_ex("01"));
  // Sizes 0 to 34 all fail and 35 succeeds. The fixed part up to the status field is required; the
  // pipe entry is not.
  for (std::size_t size = 0; size < 35; ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(decode_connection_info(std::span(whole).first(size)));
  }
  EXPECT_TRUE(decode_connection_info(std::span(whole).first(35)));
}

TEST(HubReply, InterruptInEndpointOfTheMouseInterface) {
  struct Case {
    const char* name;
    std::string configuration;
    std::optional<std::uint8_t> interface_number;
    std::optional<std::uint8_t> address;
    std::uint8_t b_interval;
  };
  // The cases pick in this order: the named interface number, else the boot mouse interface
  // (subclass 01, protocol 02), else the first HID interface (class 03). Within it, the interrupt
  // IN endpoint with the lowest address at alternate setting 0 wins. An IN address has bit 7 set
  // and interrupt attributes are 03, so 0x01 (OUT) and 0x82 with 02 (bulk) give way to 0x84 with
  // bInterval 0x0a = 10.
  const Case cases[] = {
      {"the interface MI_01 names", std::string(two_functions), 1, 0x82, 4},
      {"the interface MI_00 names", std::string(two_functions), 0, 0x81, 1},
      {"no MI_xx: the boot mouse interface", std::string(two_functions), std::nullopt, 0x81, 1},
      {"no MI_xx and no boot protocol: the first HID interface",
       "09 02 19 00 01 01 00 a0 32  09 04 00 00 01 03 00 00 00  07 05 83 03 40 00 01", std::nullopt, 0x83, 1},
      {"two interrupt IN endpoints: the lowest address",
       "09 02 20 00 01 01 00 a0 32  09 04 00 00 02 03 01 02 00  07 05 83 03 40 00 08  07 05 81 03 08 00 02", 0,
       0x81, 2},
      {"an OUT and a bulk endpoint are passed over",
       "09 02 27 00 01 01 00 a0 32  09 04 00 00 03 03 01 02 00  07 05 01 03 08 00 01  07 05 82 02 40 00 00"
       "  07 05 84 03 08 00 0a",
       0, 0x84, 10},
      {"alternate setting 1 is not what the device runs",
       "09 02 29 00 01 01 00 a0 32  09 04 00 00 01 03 01 02 00  07 05 82 03 08 00 04"
       "  09 04 00 01 01 03 01 02 00  07 05 81 03 08 00 01",
       0, 0x82, 4},
      {"an interface without an interrupt IN endpoint",
       "09 02 19 00 01 01 00 a0 32  09 04 00 00 01 03 01 02 00  07 05 01 03 08 00 01", 0, std::nullopt, 0},
      {"an interface number not there", std::string(two_functions), 2, std::nullopt, 0},
      {"a descriptor running past the end", "09 02 19 00 01 01 00 a0 32  09 04 00 00 01 03 01 02 00  07 05 81 03",
       0, std::nullopt, 0},
      {"bLength 0 would never move on", "09 02 19 00 01 01 00 a0 32  00 04 00 00 01 03 01 02 00", 0, std::nullopt,
       0},
      {"empty", "", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Truncated input, a descriptor running past the end and a bLength of 0 (which would never
    // advance the walk) must all give no endpoint. The b_interval column goes unchecked in those
    // rows.
    const auto found = find_interrupt_in(bytes(c.configuration), c.interface_number);
    ASSERT_EQ(found.has_value(), c.address.has_value());
    if (!found) continue;
    EXPECT_EQ(found->address, *c.address);
    EXPECT_EQ(found->b_interval, c.b_interval);
  }
}

TEST(HubReply, InstanceIdAndInterfaceFromARawInputName) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> instance_id;
    std::optional<std::uint8_t> interface_number;
  };
  const Case cases[] = {
      {"a composite device's mouse function",
       R"(\\?\HID#VID_046D&PID_C07D&MI_00#7&1a2b3c&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd})",
       R"(HID\VID_046D&PID_C07D&MI_00\7&1a2b3c&0&0000)", 0},
      {"its second function, lower case", R"(\\?\hid#vid_1532&pid_0084&mi_0a#8&2b&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd})",
       R"(hid\vid_1532&pid_0084&mi_0a\8&2b&0&0000)", 10},
      {"a single-function mouse: no interface number",
       R"(\\?\HID#VID_046D&PID_C077#7&3a&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd})",
       R"(HID\VID_046D&PID_C077\7&3a&0&0000)", std::nullopt},
      {"not an interface path", R"(HID\VID_046D&PID_C077\7&3a&0&0000)", std::nullopt, std::nullopt},
      {"no class GUID", R"(\\?\HID#VID_046D&PID_C077#7&3a&0&0000)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> id = instance_id_from_interface_path(c.path);
    EXPECT_EQ(id, c.instance_id);
    EXPECT_EQ(interface_number_from_instance_id(id.value_or("")), c.interface_number);
  }
  // A non-hex digit after MI_ gives no number rather than a partial one.
  EXPECT_EQ(interface_number_from_instance_id("USB\\VID_1&PID_2&MI_0G\\1"), std::nullopt);
}

TEST(HubReply, AllThreeRepliesGiveTheLink) {
  const auto ex = bytes(connection_ex("01"));
  const auto configuration = bytes(two_functions);
  // With no V2 reply and no interface number, the full-speed byte gives 12 Mb/s. The boot mouse
  // interface gives endpoint 0x81 with bInterval 1, hence 1000 us and a 1000 Hz ceiling under
  // Windows rules.
  const auto link = decode_hub_replies(ex, {}, configuration, std::nullopt);
  ASSERT_TRUE(link);
  std::string json;
  append_link_json(json, link, HostRules::windows);
  EXPECT_EQ(json,
            R"({"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81","b_interval":1,"interval_us":1000,)"
            R"("scheduled_interval_us":1000,"ceiling_hz":1000})");
  // A configuration cut to 20 bytes, or an EX reply cut to 10, makes the whole link fail.
  EXPECT_FALSE(decode_hub_replies(ex, {}, std::span(configuration).first(20), std::nullopt));
  EXPECT_FALSE(decode_hub_replies(std::span(ex).first(10), {}, configuration, std::nullopt));
}

}  // namespace
}  // namespace kestrav::usb_link
