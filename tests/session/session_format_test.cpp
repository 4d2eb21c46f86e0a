// The session line grammar: every operation with every field read and written back unchanged, every
// refusal with its text, and the recordings already written (the bundled example, the tools' fixtures)
// rewritten byte for byte.
#include "session/session_format.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace kestrav::session {
namespace {

std::string written(const Entry& entry) {
  std::string out;
  append_session_line(out, entry);
  return out;
}

Reading full_reading() {
  Reading r;
  r.at = 160;
  r.window_x = -8;
  r.window_y = 30;
  r.scale_factor = 1.25;
  r.dpi.emplace(800);
  r.dpi_connected = true;
  r.coordinate_space = CoordinateSpace::sensor;
  return r;
}

Device full_speed_device() {
  return Device{"/dev/input/event5", "Kestrav test mouse", 1133, 49277, usb_link::HostRules::linux_xhci,
                std::optional<usb_link::LinkFacts>(
                    usb_link::LinkFacts{usb_link::LinkKind::usb, {usb_link::UsbSpeed::full, 0x0200, 0x81, 10}})};
}

Device low_speed_windows_device() {
  return Device{"\\\\?\\HID#VID_046D&PID_C00E", std::nullopt, std::nullopt, std::nullopt, usb_link::HostRules::windows,
                std::optional<usb_link::LinkFacts>(
                    usb_link::LinkFacts{usb_link::LinkKind::usb, {usb_link::UsbSpeed::low, 0x0110, 0x81, 36}})};
}

Reading null_dpi_reading() {
  Reading r;
  r.dpi.emplace();
  return r;
}

TEST(SessionLine, EveryOperationReadsAndWritesBackUnchanged) {
  struct Case {
    const char* name;
    std::string line;
    Entry entry;
  };
  Header full_header{"0.1.1", "linux", "evdev", "monotonic", TimeSource::device, "2026-12-17T08:40:00.123Z"};
  Header delivery_only;
  delivery_only.time_source = TimeSource::delivery;
  Header escaped;
  escaped.version = "a\"b\\c";
  Reading physical;
  physical.coordinate_space = CoordinateSpace::physical;
  Reading fraction;
  fraction.scale_factor = 0.1;
  fraction.window_x = 0;

  const std::vector<Case> cases = {
      {"a header with every field",
       R"({"t":0,"op":"header","version":"0.1.1","platform":"linux","capture":"evdev","clock":"monotonic",)"
       R"("time_source":"device","started":"2026-12-17T08:40:00.123Z"})",
       {0, full_header}},
      {"a header with no field", R"({"t":0,"op":"header"})", {0, Header{}}},
      {"a header's delivery time source",
       R"({"t":0,"op":"header","time_source":"delivery"})",
       {0, delivery_only}},
      {"a header string with quote and backslash",
       R"({"t":0,"op":"header","version":"a\"b\\c"})",
       {0, escaped}},
      {"a move at the int32 extremes",
       R"({"t":7,"op":"move","x":-2147483648,"y":2147483647})",
       {7, Move{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}}},
      {"a press", R"({"t":7,"op":"press","button":"x2"})", {7, Button{MouseButton::x2, true, std::nullopt}}},
      {"a release", R"({"t":7,"op":"release","button":"middle"})",
       {7, Button{MouseButton::middle, false, std::nullopt}}},
      {"a release with its own time", R"({"t":7,"op":"release","button":"left","at":5})",
       {7, Button{MouseButton::left, false, 5}}},
      {"a wheel", R"({"t":7,"op":"wheel","data":-32768,"horizontal":true})",
       {7, Wheel{-32768, true, std::nullopt}}},
      {"a wheel with its own time", R"({"t":7,"op":"wheel","data":120,"horizontal":false,"at":6})",
       {7, Wheel{120, false, 6}}},
      {"a report with its own time and counts",
       R"({"t":9,"op":"report","at":3,"dx":-1,"dy":2})",
       {9, Report{3, -1, 2}}},
      {"a report with nothing but its time", R"({"t":9,"op":"report"})", {9, Report{}}},
      {"a report with one count",
       R"({"t":9,"op":"report","dx":4})",
       {9, Report{std::nullopt, 4, std::nullopt}}},
      {"a hook message with mouse data",
       R"({"t":1,"op":"hook","msg":4294967295,"x":5,"y":-6,"mouse_data":131072})",
       {1, Hook{4294967295u, 5, -6, 131072u}}},
      {"a hook message without",
       R"({"t":1,"op":"hook","msg":512,"x":702,"y":501})",
       {1, Hook{512, 702, 501, std::nullopt}}},
      {"a raw record",
       R"({"t":1,"op":"raw","button_flags":65535,"button_data":65416,"last_x":-3,"last_y":4})",
       {1, Raw{65535, 65416, -3, 4}}},
      {"a clear at the largest t", R"({"t":9223372036854775,"op":"clear"})", {max_t_us, Clear{}}},
      {"set_enabled with its own time",
       R"({"t":400,"op":"set_enabled","at":300,"enabled":false})",
       {400, SetEnabled{300, false}}},
      {"set_enabled at its line's time",
       R"({"t":0,"op":"set_enabled","enabled":true})",
       {0, SetEnabled{std::nullopt, true}}},
      {"a reading with every field",
       R"({"t":170,"op":"reading","at":160,"window_x":-8,"window_y":30,"scale_factor":1.25,"dpi":800,)"
       R"("dpi_connected":true,"coordinate_space":"sensor"})",
       {170, full_reading()}},
      {"a reading without a DPI", R"({"t":1,"op":"reading","dpi":null})", {1, null_dpi_reading()}},
      {"a reading in physical coordinates, said",
       R"({"t":1,"op":"reading","coordinate_space":"physical"})",
       {1, physical}},
      {"a reading with a fractional scale",
       R"({"t":1,"op":"reading","window_x":0,"scale_factor":0.1})",
       {1, fraction}},
      {"a bare reading", R"({"t":1,"op":"reading"})", {1, Reading{}}},
      {"the largest dropped count",
       R"({"t":1,"op":"dropped","count":18446744073709551615})",
       {1, Dropped{std::numeric_limits<std::uint64_t>::max()}}},
      {"a lost count", R"({"t":1,"op":"lost","count":0})", {1, Lost{0}}},
      {"a USB mouse as capture met it",
       R"({"t":12,"op":"device","path":"/dev/input/event5","name":"Kestrav test mouse","vendor_id":1133,)"
       R"("product_id":49277,"rules":"linux","link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00",)"
       R"("endpoint":"0x81","b_interval":10,"interval_us":10000,"scheduled_interval_us":8000,"ceiling_hz":125}})",
       {12, full_speed_device()}},
      {"a low-speed mouse under Windows' rules: 1.5 Mb/s and a fractional ceiling",
       R"({"t":12,"op":"device","path":"\\\\?\\HID#VID_046D&PID_C00E","rules":"windows","link":{"bus":"usb",)"
       R"("speed_mbps":1.5,"usb_version":"1.10","endpoint":"0x81","b_interval":36,"interval_us":36000,)"
       R"("scheduled_interval_us":32000,"ceiling_hz":31.25}})",
       {12, low_speed_windows_device()}},
      {"a Bluetooth mouse", R"({"t":3,"op":"device","path":"/dev/input/event6","link":{"bus":"bluetooth"}})",
       {3, Device{"/dev/input/event6", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::optional<usb_link::LinkFacts>(usb_link::LinkFacts{usb_link::LinkKind::bluetooth, {}})}}},
      {"a link that could not be read", R"({"t":3,"op":"device","path":"/dev/input/event9","link":null})",
       {3, Device{"/dev/input/event9", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::optional<std::optional<usb_link::LinkFacts>>(std::in_place)}}},
      {"a device with nothing but its path", R"({"t":3,"op":"device","path":"/dev/input/event5"})",
       {3, Device{"/dev/input/event5", {}, {}, {}, {}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Line> parsed = parse_session_line(c.line);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Entry* entry = std::get_if<Entry>(&parsed.value());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(*entry == c.entry) << "read back as " << written(*entry);
    EXPECT_EQ(written(c.entry), c.line + "\n");
  }
}

TEST(SessionLine, RawButtonDataIsReadAsSigned16Bit) {
  EXPECT_EQ((Raw{0, 65416, 0, 0}.signed_button_data()), -120);
  EXPECT_EQ((Raw{0, 120, 0, 0}.signed_button_data()), 120);
}

TEST(SessionLine, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* name;
    std::string line, error;
  };
  const std::string i32_range = "(-2147483648 to 2147483647)";
  const std::vector<Case> cases = {
      {"not JSON", R"({"t":1,"op":"move","x":1)", "invalid JSON: expected ',' or '}' at offset 24"},
      {"an array", "[1]", "expected an object, got an array"},
      {"a string", R"("move")", "expected an object, got a string"},
      {"no t", R"({"op":"clear"})", "missing field \"t\""},
      {"t as a string", R"({"t":"5","op":"clear"})", "field \"t\" must be an integer, got a string"},
      {"t negative", R"({"t":-1,"op":"clear"})", "field \"t\" out of range (0 to 9223372036854775)"},
      {"t past the clock", R"({"t":9223372036854776,"op":"clear"})",
       "field \"t\" out of range (0 to 9223372036854775)"},
      {"t with a fraction", R"({"t":1.5,"op":"clear"})", "field \"t\" out of range (0 to 9223372036854775)"},
      {"no op", R"({"t":5})", "missing field \"op\""},
      {"op as a number", R"({"t":5,"op":5})", "field \"op\" must be a string, got a number"},
      {"an unknown op", R"({"t":5,"op":"fly"})", "unknown op \"fly\""},
      // Outside input in an error text: terminal controls escaped, anything past 80 characters cut.
      {"an op with terminal controls", "{\"t\":5,\"op\":\"fly\\u001b[2J\\u0007\"}",
       "unknown op \"fly\\u001b[2J\\u0007\""},
      {"a long op", "{\"t\":5,\"op\":\"" + std::string(200, 'o') + "\"}",
       "unknown op \"" + std::string(80, 'o') + "\u2026\""},
      {"an unknown field", R"({"t":5,"op":"report","dz":1})", "unknown field \"dz\""},
      {"an unknown field with controls", "{\"t\":5,\"op\":\"clear\",\"\\u001b\":1}",
       "unknown field \"\\u001b\""},
      {"a header field no header has", R"({"t":0,"op":"header","host":"a"})", "unknown field \"host\""},
      {"a header field not a string", R"({"t":0,"op":"header","clock":5})",
       "field \"clock\" must be a string, got a number"},
      {"an unknown time source", R"({"t":0,"op":"header","time_source":"wall"})",
       "unknown time source \"wall\" (device or delivery)"},
      {"a move without y", R"({"t":5,"op":"move","x":1})", "missing field \"y\""},
      {"x past int32", R"({"t":5,"op":"move","x":2147483648,"y":0})",
       "field \"x\" out of range " + i32_range},
      {"x with a fraction", R"({"t":5,"op":"move","x":1.5,"y":0})", "field \"x\" out of range " + i32_range},
      {"a press without a button", R"({"t":5,"op":"press"})", "missing field \"button\""},
      {"a button as a number", R"({"t":5,"op":"release","button":1})",
       "field \"button\" must be a string, got a number"},
      {"an unknown button", R"({"t":5,"op":"press","button":"fourth"})",
       "unknown button \"fourth\" (left, middle, right, x1 or x2)"},
      {"wheel data past int16", R"({"t":5,"op":"wheel","data":32768,"horizontal":false})",
       "field \"data\" out of range (-32768 to 32767)"},
      {"horizontal as a number", R"({"t":5,"op":"wheel","data":1,"horizontal":1})",
       "field \"horizontal\" must be a boolean, got a number"},
      {"a wheel without horizontal", R"({"t":5,"op":"wheel","data":1})", "missing field \"horizontal\""},
      {"at negative", R"({"t":5,"op":"report","at":-1})",
       "field \"at\" out of range (0 to 9223372036854775)"},
      {"at past the clock", R"({"t":5,"op":"set_enabled","at":9223372036854776,"enabled":true})",
       "field \"at\" out of range (0 to 9223372036854775)"},
      {"dx as a string", R"({"t":5,"op":"report","dx":"1"})",
       "field \"dx\" must be an integer, got a string"},
      {"msg negative", R"({"t":5,"op":"hook","msg":-1,"x":0,"y":0})",
       "field \"msg\" out of range (0 to 4294967295)"},
      {"mouse_data past uint32", R"({"t":5,"op":"hook","msg":512,"x":0,"y":0,"mouse_data":4294967296})",
       "field \"mouse_data\" out of range (0 to 4294967295)"},
      {"a hook without x", R"({"t":5,"op":"hook","msg":512,"y":0})", "missing field \"x\""},
      {"button_flags past uint16",
       R"({"t":5,"op":"raw","button_flags":65536,"button_data":0,"last_x":0,"last_y":0})",
       "field \"button_flags\" out of range (0 to 65535)"},
      {"button_data negative",
       R"({"t":5,"op":"raw","button_flags":0,"button_data":-1,"last_x":0,"last_y":0})",
       "field \"button_data\" out of range (0 to 65535)"},
      {"a raw record without last_y", R"({"t":5,"op":"raw","button_flags":0,"button_data":0,"last_x":0})",
       "missing field \"last_y\""},
      {"clear with a field", R"({"t":5,"op":"clear","all":true})", "unknown field \"all\""},
      {"set_enabled without enabled", R"({"t":5,"op":"set_enabled"})", "missing field \"enabled\""},
      {"enabled as a string", R"({"t":5,"op":"set_enabled","enabled":"yes"})",
       "field \"enabled\" must be a boolean, got a string"},
      {"a DPI past uint16", R"({"t":5,"op":"reading","dpi":70000})",
       "field \"dpi\" out of range (0 to 65535)"},
      {"a DPI as a string", R"({"t":5,"op":"reading","dpi":"800"})",
       "field \"dpi\" must be an integer, got a string"},
      {"a scale factor of 0", R"({"t":5,"op":"reading","scale_factor":0})",
       "field \"scale_factor\" out of range (a positive number)"},
      {"a negative scale factor", R"({"t":5,"op":"reading","scale_factor":-1.5})",
       "field \"scale_factor\" out of range (a positive number)"},
      // A scale no double holds would be written back as null, which no reader takes.
      {"a scale factor past any double", R"({"t":5,"op":"reading","scale_factor":1e999})",
       "field \"scale_factor\" out of range (a positive number)"},
      {"a scale factor as a string", R"({"t":5,"op":"reading","scale_factor":"1"})",
       "field \"scale_factor\" must be a number, got a string"},
      {"dpi_connected as a number", R"({"t":5,"op":"reading","dpi_connected":1})",
       "field \"dpi_connected\" must be a boolean, got a number"},
      {"a misspelt reading field", R"({"t":5,"op":"reading","dpi_conected":true})",
       "unknown field \"dpi_conected\""},
      {"an unknown coordinate space", R"({"t":5,"op":"reading","coordinate_space":"screen"})",
       "unknown coordinate_space \"screen\" (physical or sensor)"},
      {"a coordinate space as a number", R"({"t":5,"op":"reading","coordinate_space":1})",
       "field \"coordinate_space\" must be a string, got a number"},
      {"a negative count", R"({"t":5,"op":"dropped","count":-2})",
       "field \"count\" out of range (0 to 18446744073709551615)"},
      {"a count past uint64", R"({"t":5,"op":"dropped","count":18446744073709551616})",
       "field \"count\" out of range (0 to 18446744073709551615)"},
      {"lost without a count", R"({"t":5,"op":"lost"})", "missing field \"count\""},
      {"a device without its path", R"({"t":5,"op":"device","name":"m"})", "missing field \"path\""},
      {"a device's unknown rules", R"({"t":5,"op":"device","path":"p","rules":"macos"})",
       "unknown rules \"macos\" (linux or windows)"},
      {"a link of another bus", R"({"t":5,"op":"device","path":"p","link":{"bus":"serial"}})",
       "unknown link bus \"serial\" (usb or bluetooth)"},
      {"a link as a string", R"({"t":5,"op":"device","path":"p","link":"usb"})",
       "field \"link\" must be an object or null"},
      {"a speed no USB link has",
       R"({"t":5,"op":"device","path":"p","link":{"bus":"usb","speed_mbps":13,"usb_version":"2.00","endpoint":"0x81",)"
       R"("b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000}})",
       "field \"speed_mbps\" is not a USB speed (1.5, 12, 480, 5000, 10000 or 20000)"},
      {"a ceiling that does not follow from bInterval",
       R"({"t":5,"op":"device","path":"p","link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"0x81",)"
       R"("b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":8000}})",
       "field \"ceiling_hz\" does not follow from the link's speed and b_interval"},
      {"Windows' figures read under Linux's rules",
       R"({"t":5,"op":"device","path":"p","link":{"bus":"usb","speed_mbps":1.5,"usb_version":"1.10",)"
       R"("endpoint":"0x81","b_interval":1,"interval_us":1000,"scheduled_interval_us":8000,"ceiling_hz":125}})",
       "field \"scheduled_interval_us\" does not follow from the link's speed and b_interval"},
      {"an endpoint that is no address",
       R"({"t":5,"op":"device","path":"p","link":{"bus":"usb","speed_mbps":12,"usb_version":"2.00","endpoint":"81",)"
       R"("b_interval":1,"interval_us":1000,"scheduled_interval_us":1000,"ceiling_hz":1000}})",
       "field \"endpoint\" is not an endpoint address: \"81\""},
      {"a misspelt link field", R"({"t":5,"op":"device","path":"p","link":{"bus":"bluetooth","mac":"x"}})",
       "unknown field \"mac\""},
      {"a line's own field inside the link", R"({"t":5,"op":"device","path":"p","link":{"bus":"bluetooth","t":5}})",
       "unknown field \"t\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Line> parsed = parse_session_line(c.line);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(SessionLine, BlankLinesCommentsAndDescriptions) {
  struct Case {
    const char* name;
    std::string text;
    Line line;
  };
  const std::vector<Case> cases = {
      {"empty", "", Blank{}},
      {"blanks", " \t ", Blank{}},
      {"a carriage return alone", "\r", Blank{}},
      {"a comment", "# made by hand", Blank{}},
      {"a description", "# description: My mouse", Description{"My mouse"}},
      {"an indented description", "  # description: x", Description{"x"}},
      {"an empty description", "# description: ", Description{""}},
      {"a description from a CRLF file", "# description: a\tb\r", Description{"a\tb"}},
      {"no description without its blank", "#description: x", Blank{}},
      {"an operation from a CRLF file", "{\"t\":1,\"op\":\"clear\"}\r", Entry{1, Clear{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Line> parsed = parse_session_line(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_TRUE(parsed.value() == c.line);
  }

  std::string out;
  append_description_line(out, "My mouse, 1600 CPI");
  EXPECT_EQ(out, "# description: My mouse, 1600 CPI\n");
}

// What 0.1.1 wrote (the bundled example, with hook and raw lines) and the tools' fixture (a recording with
// a header, readings and reports with their own times) come back byte for byte: the writer keeps the
// recorder's field order and number forms.
TEST(SessionLine, RecordingsAlreadyWrittenAreRewrittenByteForByte) {
  for (const char* path :
       {KESTRAV_EXAMPLES_DIR "/session.jsonl", KESTRAV_TOOLS_FIXTURES "/evdev_1000_to_500hz.jsonl"}) {
    SCOPED_TRACE(path);
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file);
    int entries = 0;
    std::uint64_t number = 0;
    for (std::string text; std::getline(file, text);) {
      ++number;
      SCOPED_TRACE("line " + std::to_string(number));
      const Result<Line> parsed = parse_session_line(text);
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      if (const Entry* entry = std::get_if<Entry>(&parsed.value())) {
        EXPECT_EQ(written(*entry), text + "\n");
        ++entries;
      }
    }
    EXPECT_GT(entries, 700);
  }
}

}  // namespace
}  // namespace kestrav::session
