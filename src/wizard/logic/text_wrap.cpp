#include "wizard/logic/text_wrap.h"

namespace instkit::wizard {

namespace {

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Wraps text[begin, end), a piece without line breaks, onto lines.
void WrapPiece(std::u16string_view text, std::size_t begin, std::size_t end, int width,
               const TextMeasure& measure, std::vector<TextLine>& lines) {
  auto fits = [&](std::size_t from, std::size_t to) {
    return measure(text.substr(from, to - from)) <= width;
  };
  std::size_t lineStart = begin;
  while (true) {
    // Find the longest run of whole words from lineStart that fits.
    std::size_t lineEnd = lineStart;  // end of the last word that fits
    std::size_t scan = lineStart;
    while (scan < end) {
      std::size_t wordStart = scan;
      while (wordStart < end && text[wordStart] == u' ') ++wordStart;
      if (wordStart == end) break;
      std::size_t wordEnd = wordStart;
      while (wordEnd < end && text[wordEnd] != u' ') ++wordEnd;
      if (lineEnd != lineStart && !fits(lineStart, wordEnd)) break;
      if (lineEnd == lineStart && !fits(lineStart, wordEnd)) {
        if (wordStart != lineStart) {
          // Leading spaces of the piece kept the word from fitting: the spaces stay on
          // a line of their own and the word starts the next one.
          lineEnd = wordStart;
          break;
        }
        // One word alone is too wide: cut it at the last character that fits.
        auto step = [&](std::size_t at) {
          ++at;
          if (at < wordEnd && IsLowSurrogate(text[at])) ++at;
          return at;
        };
        std::size_t cut = step(wordStart);
        while (cut < wordEnd && fits(lineStart, step(cut))) cut = step(cut);
        lineEnd = cut;
        break;
      }
      lineEnd = wordEnd;
      scan = wordEnd;
    }
    if (lineEnd == lineStart) {
      // Nothing but spaces is left: they end the piece on this line.
      lines.push_back({lineStart, end - lineStart});
      return;
    }
    lines.push_back({lineStart, lineEnd - lineStart});
    std::size_t next = lineEnd;
    while (next < end && text[next] == u' ') ++next;
    if (next == end) return;
    lineStart = next;
  }
}

}  // namespace

std::vector<TextLine> WrapText(std::u16string_view text, int width, const TextMeasure& measure) {
  std::vector<TextLine> lines;
  std::size_t pieceStart = 0;
  while (true) {
    std::size_t pieceEnd = pieceStart;
    while (pieceEnd < text.size() && !IsLineBreak(text[pieceEnd])) ++pieceEnd;
    if (pieceEnd == pieceStart) {
      lines.push_back({pieceStart, 0});
    } else {
      WrapPiece(text, pieceStart, pieceEnd, width, measure, lines);
    }
    if (pieceEnd == text.size()) break;
    // "\r\n" is one break.
    std::size_t next = pieceEnd + 1;
    if (text[pieceEnd] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
    if (next == text.size()) break;
    pieceStart = next;
  }
  return lines;
}

}  // namespace instkit::wizard
