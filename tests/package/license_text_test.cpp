/*
 * Checks how DecodeLicense turns the bytes of a license into UTF-16 text. A byte order mark at the
 * start selects the encoding, bytes without one go to an ANSI decoder that the caller may replace,
 * and the line breaks of the decoded text become CR LF.
 */
#include "package/license_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace instkit::package {
namespace {

struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::u16string text;
};

// Broken input never fails: half a UTF-16 unit or a cut UTF-8 sequence each becomes one U+FFFD.
TEST(LicenseText, ByteOrderMarksChooseTheEncodingAndAreDropped) {
  const std::vector<Case> cases = {
      {"empty", {}, u""},
      {"UTF-16LE", {0xFF, 0xFE, 'O', 0, 'K', 0, 0x1F, 0x04}, u"OK\u041F"},
      {"UTF-16BE", {0xFE, 0xFF, 0, 'O', 0, 'K', 0x04, 0x1F}, u"OK\u041F"},
      {"UTF-8", {0xEF, 0xBB, 0xBF, 'O', 'K', 0xD0, 0x9F}, u"OK\u041F"},
      {"UTF-8 mark alone", {0xEF, 0xBB, 0xBF}, u""},
      // FF FE is tested first: the UTF-16LE text FF FE followed by 00 00 is not UTF-32.
      {"FF FE then NUL", {0xFF, 0xFE, 0, 0}, std::u16string(1, u'\0')},
      {"odd UTF-16 tail", {0xFF, 0xFE, 'A', 0, 'B'}, u"A\uFFFD"},
      {"invalid UTF-8", {0xEF, 0xBB, 0xBF, 0xC3}, u"\uFFFD"},
      // No mark: the ANSI code page (Windows-1251 by default). EF BB alone is not a mark.
      {"ANSI Cyrillic", {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}, u"Привет"},
      {"ANSI high punctuation", {0xA8, 0xB8, 0xB9, 0x96, 0x88}, u"Ёё№–€"},
      {"partial UTF-8 mark", {0xEF, 0xBB, 'x'}, u"\u043F\u00BBx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeLicense(c.bytes), c.text);
  }
}

TEST(LicenseText, EveryLineBreakBecomesCrLf) {
  const std::vector<std::uint8_t> ansi = {'a', '\r', '\n', 'b', '\r', 'c', '\n',
                                          'd', '\n', '\r', 'e', '\r', '\n'};
  // Only CR followed by LF is one break, so the LF CR after 'd' gives two.
  EXPECT_EQ(DecodeLicense(ansi), u"a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
  // A CR as the very last character has nothing after it to pair with and still becomes CR LF.
  const std::vector<std::uint8_t> utf16 = {0xFF, 0xFE, 'x', 0, '\n', 0, 'y', 0, '\r', 0};
  EXPECT_EQ(DecodeLicense(utf16), u"x\r\ny\r\n");
}

TEST(LicenseText, BytesWithoutAMarkGoToTheDecoderPassedIn) {
  std::vector<std::uint8_t> seen;
  const AnsiDecoder decoder = [&](std::span<const std::uint8_t> bytes) {
    seen.assign(bytes.begin(), bytes.end());
    return std::u16string(u"decoded\n");
  };
  // The decoder returned a bare LF, so line breaks are converted after decoding, whichever decoder
  // ran.
  EXPECT_EQ(DecodeLicense(std::vector<std::uint8_t>{0x80, 'q'}, decoder), u"decoded\r\n");
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x80, 'q'}));
  // Without this the bytes of the first call would still be there and the last check would fail.
  seen.clear();
  EXPECT_EQ(DecodeLicense(std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF, 'q'}, decoder), u"q");
  EXPECT_TRUE(seen.empty()) << "a marked text never reaches the ANSI decoder";
}

}  // namespace
}  // namespace instkit::package
