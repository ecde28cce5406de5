/*
 * Runs tables of literal command lines through the two parsing steps: dropping the program name
 * from a whole line, and splitting argument text into separate arguments. The steps are checked
 * apart, so neither table relies on the other function.
 */
#include "program/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace instkit {
namespace {

using Args = std::vector<std::u16string>;

TEST(SplitArguments, QuotesGroupBlanksAndGoWhereverTheyStand) {
  const struct {
    std::u16string_view text;
    Args arguments;
    // False only for the row whose last quote is never ended; its text up to the end, blank
    // included, is still expected as an argument.
    bool closed;
  } cases[] = {
      {u"", {}, true},
      {u" \t ", {}, true},
      {u"/S  /DIR=x", {u"/S", u"/DIR=x"}, true},
      {u"/DIR=\"C:\\Program Files\\Demo\"", {u"/DIR=C:\\Program Files\\Demo"}, true},
      {u"\"/DIR=C:\\a b\"", {u"/DIR=C:\\a b"}, true},
      {u"/DIR=\"C:\\Demo\\\" /S", {u"/DIR=C:\\Demo\\", u"/S"}, true},  // a backslash is no escape
      {u"a\"\"b \"\"", {u"ab", u""}, true},                            // an empty pair is an empty argument
      {u"/S \"/LOG=C:\\a b", {u"/S", u"/LOG=C:\\a b"}, false},
  };
  for (const auto& c : cases) {
    const SplitCommandLine split = SplitArguments(c.text);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the UTF-8 text
    // names the failing row.
    EXPECT_EQ(split.arguments, c.arguments) << Utf16ToUtf8(c.text);
    EXPECT_EQ(split.closed, c.closed) << Utf16ToUtf8(c.text);
  }
}

// The expected remainder is one unsplit string without the blanks that followed the name, so a
// line with only blanks there gives an empty one.
TEST(ArgumentsAfterProgram, SkipsTheProgramNameQuotedOrNot) {
  const struct {
    std::u16string_view line, arguments;
  } cases[] = {
      {u"setup.exe /S /DIR=x", u"/S /DIR=x"},
      {u"\"C:\\Program Files\\setup.exe\" /S", u"/S"},
      {u"\"C:\\a b\\setup.exe\"/S", u"/S"},  // quoted name straight followed by an argument
      {u"setup.exe", u""},
      {u"\"setup.exe\"   \t ", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArgumentsAfterProgram(c.line), c.arguments) << Utf16ToUtf8(c.line);
}

}  // namespace
}  // namespace instkit
