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
  EXPECT_EQ(wide_to_utf8(nullptr), "");
  EXPECT_EQ(wide_to_utf8(L"Success"), "Success");
  EXPECT_EQ(wide_to_utf8(L"caf\u00e9 \u20ac"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Utf8ToWide, ReplacesInvalidSequencesAndRoundTrips) {
  // UTF-16 where wchar_t has 16 bits (Windows): U+1F600 is a surrogate pair; one unit elsewhere.
  const std::wstring smiley = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                   : std::wstring{static_cast<wchar_t>(0x1F600)};
  EXPECT_EQ(utf8_to_wide("a\xC3\xA9\xF0\x9F\x98\x80"), (std::wstring{L'a', wchar_t(0xE9)} + smiley));
  EXPECT_EQ(wide_to_utf8(utf8_to_wide("a\xC3\xA9\xF0\x9F\x98\x80")), "a\xC3\xA9\xF0\x9F\x98\x80");
  // An overlong form, an encoded surrogate and a cut sequence: never decoded as characters.
  const auto r = wchar_t(0xFFFD);
  EXPECT_EQ(utf8_to_wide("\xC0\xAF|\xED\xA0\x80|\xE2\x82"), (std::wstring{r, r, L'|', r, L'|', r}));
  if constexpr (sizeof(wchar_t) == 2) {
    EXPECT_EQ(wide_to_utf8(std::wstring{L'x', wchar_t(0xDC00)}), "x\xEF\xBF\xBD");  // an unpaired surrogate
  }
  // Into a reused buffer: the old text is replaced, not appended to.
  std::wstring reused = L"a much longer earlier reply";
  utf8_to_wide("ok", reused);
  EXPECT_EQ(reused, L"ok");
}

// Found by trying hostile input: error texts echoed it raw, so ESC and BEL reached the terminal and a 100 MB
// field was printed back whole.
TEST(EchoInput, QuotedEscapedAndCut) {
  struct Case {
    const char* name;
    std::string input;
    std::string echoed;
  };
  const Case cases[] = {
      {"plain", "wheel", "\"wheel\""},
      {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"terminal controls",
       "\x1b[2J\a"
       "bell",
       "\"\\u001b[2J\\u0007bell\""},
      {"exactly 80 characters: whole", std::string(80, 'x'), "\"" + std::string(80, 'x') + "\""},
      {"81: cut at 80, with an ellipsis", std::string(81, 'x'), "\"" + std::string(80, 'x') + "\u2026\""},
      {"cut on a character boundary", std::string(79, 'x') + "\u00e9\u00e9",
       "\"" + std::string(79, 'x') + "\u00e9\u2026\""},
      {"invalid UTF-8", "a\xff", "\"a\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo_input(c.input), c.echoed);
  }
  const std::string huge(100 * 1024 * 1024, 'z');
  EXPECT_EQ(echo_input(huge).size(), 80 + 2 + 3);
}

// Found by trying hostile files: JSON's escaping leaves DEL and the C1 controls as they are, and some
// terminals take U+009B as CSI, so a session's op name could still drive the terminal through an error text.
TEST(EchoInput, DelAndC1ControlsAreEscapedToo) {
  struct Case {
    const char* name;
    std::string input;
    std::string echoed;
  };
  const Case cases[] = {
      {"DEL", "a\x7f-", "\"a\\u007f-\""},
      {"CSI as U+009B", "\xc2\x9b?25l", "\"\\u009b?25l\""},
      {"the first and last C1", "\xc2\x80\xc2\x9f", "\"\\u0080\\u009f\""},
      {"the first character after C1 stays", "\xc2\xa0", "\"\xc2\xa0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo_input(c.input), c.echoed);
  }
}

}  // namespace
}  // namespace kestrav
