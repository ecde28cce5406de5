#pragma once
// Word wrapping of a label's text into lines no wider than its box, with the widths
// given by a measuring function. The wizard lays out and draws its labels itself so
// that each line is drawn at exactly the advances it was measured with; this is the
// window-free half of that.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace instkit::wizard {

// One line: text[begin, begin + length). Spaces at a wrap point belong to no line.
struct TextLine {
  std::size_t begin = 0;
  std::size_t length = 0;
};

// The width of a piece of text in pixels (GetTextExtentPoint32W on Windows). It must
// not depend on where the piece came from.
using TextMeasure = std::function<int(std::u16string_view)>;

// Splits text into lines the way a word-wrapping label shows it:
// - "\r\n", "\n" and "\r" each end a line; an empty text, or an empty piece between
//   two breaks, is an empty line. A final break adds no line after it.
// - Inside a piece, lines break at spaces: each line takes as many words as fit in
//   `width`; the spaces where it breaks are dropped, the spaces inside a line are kept.
// - A word wider than `width` on its own is cut at the last character that fits, and
//   at least one character goes on each line, so no text is ever lost. A surrogate
//   pair is never split.
// Result: the lines in order; never empty.
std::vector<TextLine> WrapText(std::u16string_view text, int width, const TextMeasure& measure);

}  // namespace instkit::wizard
