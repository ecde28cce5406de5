/*
 * Checks where WrapText breaks text for a given width and measuring function. WrapText returns
 * positions in the text rather than strings, so the tests cut the pieces out before comparing
 * them. Most cases use a measure of one pixel per unit, and the last test uses uneven widths.
 */
#include "wizard/logic/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace instkit::wizard {
namespace {

// Every UTF-16 unit is one pixel wide: widths below count characters.
int UnitWidth(std::u16string_view text) { return static_cast<int>(text.size()); }

std::vector<std::u16string> Lines(std::u16string_view text, int width) {
  std::vector<std::u16string> result;
  for (const TextLine& line : WrapText(text, width, UnitWidth))
    result.emplace_back(text.substr(line.begin, line.length));
  return result;
}

// Brackets make empty lines visible in a failure message: a, an empty line and b show as [a][][b].
std::string Show(const std::vector<std::u16string>& lines) {
  std::string shown;
  for (const std::u16string& line : lines) {
    shown += '[';
    shown.append(line.begin(), line.end());  // the cases are ASCII, apart from one pair
    shown += ']';
  }
  return shown;
}

struct WrapCase {
  const char* what;
  std::u16string text;
  int width;
  std::vector<std::u16string> expected;
};

// A line may fill the width exactly: at 5, "aa bb" fits, while adding " cc" would make 8. Width 0
// still takes one character a line, so wrapping always moves forward.
TEST(WrapText, BreaksLikeAWordWrappingLabel) {
  const WrapCase cases[] = {
      {"fits on one line", u"aa bb", 5, {u"aa bb"}},
      {"breaks at the space", u"aa bb cc", 5, {u"aa bb", u"cc"}},
      {"spaces at the break are dropped", u"aa   bb", 4, {u"aa", u"bb"}},
      {"spaces inside a line stay", u"a  b", 10, {u"a  b"}},
      {"trailing spaces are dropped", u"ab   ", 10, {u"ab"}},
      {"every line-break form", u"a\r\nb\nc\rd", 10, {u"a", u"b", u"c", u"d"}},
      {"empty piece between breaks", u"a\n\nb", 10, {u"a", u"", u"b"}},
      {"final break adds no line", u"a\r\n", 10, {u"a"}},
      {"empty text is one empty line", u"", 10, {u""}},
      {"a word too wide is cut", u"abcdefg", 3, {u"abc", u"def", u"g"}},
      {"a cut word starts its own line", u"ab abcdefg", 3, {u"ab", u"abc", u"def", u"g"}},
      {"at least one character a line", u"ab", 0, {u"a", u"b"}},
      {"a surrogate pair stays whole", u"a\U0001F600b", 2, {u"a", u"\U0001F600", u"b"}},
  };
  for (const WrapCase& c : cases) {
    const auto lines = Lines(c.text, c.width);
    EXPECT_EQ(lines, c.expected) << c.what << ": got " << Show(lines);
  }
}

// Counted in characters, all 4 would fit into 6 and nothing would break; the break proves that the
// given measure is used.
TEST(WrapText, UsesTheMeasureItIsGiven) {
  // Wide letters: "W" is 4 pixels, the rest 1. "aW a" is 7 wide, so it breaks.
  auto measure = [](std::u16string_view text) {
    int width = 0;
    for (char16_t c : text) width += c == u'W' ? 4 : 1;
    return width;
  };
  const std::u16string text = u"aW a";
  std::vector<std::u16string> lines;
  for (const TextLine& line : WrapText(text, 6, measure))
    lines.emplace_back(text.substr(line.begin, line.length));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"aW", u"a"}));
}

}  // namespace
}  // namespace instkit::wizard
