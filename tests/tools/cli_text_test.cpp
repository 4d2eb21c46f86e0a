// Outside text in the tools' listings and tables: a clean path or name as it is, anything that could drive
// a terminal quoted and escaped. Found by trying hostile devices: hid-list printed a path's control
// characters as they were, and measure's table a path named on the command line.
#include "cli_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure_report.hpp"

namespace kestrav::cli {
namespace {

TEST(ShownText, CleanTextAsItIsElseQuotedAndEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::size_t max_chars = 256;
  };
  const std::vector<Case> cases = {
      {"a hidraw path", "/dev/hidraw2", "/dev/hidraw2"},
      {"a Windows interface path keeps its backslashes", R"(\\?\HID#VID_046D&PID_C52B#{4d1e55b2})",
       R"(\\?\HID#VID_046D&PID_C52B#{4d1e55b2})"},
      {"a name with spaces and accents", "Souris \xc3\xa9l\xc3\xa9gante", "Souris \xc3\xa9l\xc3\xa9gante"},
      {"ESC and BEL", "/dev/x\x1b[2J\x07", R"("/dev/x\u001b[2J\u0007")"},
      {"a line break", "a\nb", R"("a\nb")"},
      {"CSI as U+009B", "a\xc2\x9b?25l", R"("a\u009b?25l")"},
      {"DEL", "a\x7f", R"("a\u007f")"},
      {"invalid UTF-8", "a\xff", "\"a\xef\xbf\xbd\""},
      {"a double quote: quoted, so that no plain text looks quoted", "a\"b", R"("a\"b")"},
      {"longer than the limit: cut", std::string(9, 'x'), "\"xxxxxxxx\xe2\x80\xa6\"", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_text(c.text, c.max_chars), c.shown);
  }
}

TEST(ShownText, MeasureRowsShowAHostilePathEscaped) {
  const std::string path = "/tmp/\x1b]0;owned\x07";
  const DeviceMeasurement measurement{path, {}, 0, "monotonic", {}};
  for (const std::string& line : {measurement_table_row(measurement), measurement_live_line(path, 0, {}),
                                  measurement_json(measurement)}) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(R"("/tmp/\u001b]0;owned\u0007")"), std::string::npos);
    for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  }
}

}  // namespace
}  // namespace kestrav::cli
