/*
 * Checks how the interface language is chosen from a locale query's success flag and its
 * four-character buffer, with English as the answer for whatever does not match Russian. The
 * upper-casing is passed in as a callback, which lets the tests see whether it runs and what text
 * it gets.
 */
#include "program/language.h"

#include <gtest/gtest.h>

namespace instkit {
namespace {

void AsciiUpper(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
}

struct LangCase {
  std::u16string buffer;  // what the locale query left in its 4-character buffer
  std::uint8_t expected;
};

TEST(ChooseLangIndex, FollowsTheAbbreviationRule) {
  // The explicit length 4 keeps the NULs in the strings. "RUX\0" is cut to "RU" and matches, while
  // "RU\0\0" stays four characters long and so differs from "RU".
  const LangCase cases[] = {
      {std::u16string(u"RUS\0", 4), kRussian},
      {std::u16string(u"rus\0", 4), kRussian},  // lower case, through the upper-casing
      {std::u16string(u"RUX\0", 4), kRussian},  // any third letter
      {std::u16string(u"ENU\0", 4), kEnglish},
      {std::u16string(u"DEU\0", 4), kEnglish},
      {std::u16string(u"UKR\0", 4), kEnglish},
      {std::u16string(u"RU\0\0", 4), kEnglish},  // two letters keep all four characters
      {std::u16string(u"ru\0\0", 4), kEnglish},
      {std::u16string(u"\0\0\0\0", 4), kEnglish},
  };
  for (const LangCase& c : cases) {
    EXPECT_EQ(ChooseLangIndex(true, c.buffer, AsciiUpper), c.expected)
        << std::string(c.buffer.begin(), c.buffer.end());
  }
}

TEST(ChooseLangIndex, FailedQueryIsEnglishWithoutLookingAtTheBuffer) {
  bool upperCalled = false;
  auto upper = [&](std::u16string&) { upperCalled = true; };
  EXPECT_EQ(ChooseLangIndex(false, std::u16string(u"RUS\0", 4), upper), kEnglish);
  EXPECT_FALSE(upperCalled);
}

TEST(ChooseLangIndex, UpperCasesTheWholeUncutText) {
  std::u16string seen;
  auto upper = [&](std::u16string& text) {
    // Copied before the change, so it shows the text as handed over.
    seen = text;
    AsciiUpper(text);
  };
  ChooseLangIndex(true, std::u16string(u"ru\0\0", 4), upper);
  EXPECT_EQ(seen, std::u16string(u"ru\0\0", 4));
  ChooseLangIndex(true, std::u16string(u"rus\0", 4), upper);
  EXPECT_EQ(seen, u"ru");
}

}  // namespace
}  // namespace instkit
