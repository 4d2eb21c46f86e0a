// Text that reaches log lines and the bridge from the HID library, device paths and Windows.
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace kestrav {
namespace {

TEST(PrintableUtf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The expected outputs show how many replacements a bad sequence gets. An overlong form, a
  // surrogate or a value past the top gets one per byte. A sequence cut short gets one in all, and
  // the ASCII byte after it is kept.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"ascii", "/dev/hidraw3", "/dev/hidraw3"},
      {"valid two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xB1",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xB1"},
      {"lone continuation byte",
       "a\x80"
       "b",
       "a" + fffd + "b"},
      {"truncated at the end", "a\xE2\x82", "a" + fffd},
      {"truncated before ascii",
       "\xE2\x82"
       "b",
       fffd + "b"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"0xff", "\xFF", fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable_utf8(c.in), c.out);
  }
}

TEST(WideToUtf8, ConvertsTheLibraryErrorTexts) {
  // A null pointer gives an empty string rather than failing, and non-ASCII wide characters come
  // out in their multi-byte UTF-8 forms.
  EXPECT_EQ(wide_to_utf8(nullptr), "");
  EXPECT_EQ(wide_to_utf8(L"Success"), "Success");
  EXPECT_EQ(wide_to_utf8(L"caf\u00e9 \u20ac"), "caf\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
}  // namespace kestrav
