/*
 * Measures and paints text through GDI so that both agree on its width. DrawTextBlock splits a
 * text into lines, places each by its MeasuredWidth and passes it to DrawMeasuredText, which turns
 * cumulative widths into per-character advances. Every measurement depends on the font already
 * selected into the DC, so callers select it first, for instance the one BeginStaticPaint returns.
 */
#include "wizard/measured_text.h"

#include <vector>

#include "base/wide.h"
#include "wizard/logic/text_wrap.h"

namespace instkit::wizard {

namespace {
bool rightToLeftReading = false;
}  // namespace

void SetRightToLeftReading(bool rightToLeft) { rightToLeftReading = rightToLeft; }
bool RightToLeftReading() { return rightToLeftReading; }

int MeasuredWidth(HDC dc, std::wstring_view text) {
  if (text.empty()) return 0;
  SIZE size{};
  if (!GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

int TrailingOverhang(HDC dc, std::wstring_view text) {
  if (text.empty()) return 0;
  const auto last = static_cast<UINT>(text.back());
  ABC abc{};
  if (!GetCharABCWidthsW(dc, last, last, &abc)) return 0;
  // abcC is the gap after the glyph's ink: -2 means the ink reaches 2 pixels too far and gives 2.
  return abc.abcC < 0 ? -abc.abcC : 0;
}

void DrawMeasuredText(HDC dc, int x, int y, std::wstring_view text, const RECT* clip) {
  if (text.empty()) return;
  const int count = static_cast<int>(text.size());
  // GetTextExtentExPointW gives the width of each prefix; the differences are the
  // advances the measurement used.
  std::vector<int> ends(text.size());
  SIZE size{};
  UINT options = clip ? ETO_CLIPPED : 0;
  if (rightToLeftReading) {
    ExtTextOutW(dc, x, y, options | ETO_RTLREADING, clip, text.data(), static_cast<UINT>(count), nullptr);
    return;
  }
  // With no fit count requested, the maximum extent of 0 is ignored and every prefix is measured.
  if (!GetTextExtentExPointW(dc, text.data(), count, 0, nullptr, ends.data(), &size)) {
    ExtTextOutW(dc, x, y, options, clip, text.data(), static_cast<UINT>(count), nullptr);
    return;
  }
  std::vector<INT> advances(text.size());
  int previous = 0;
  // Prefix widths 7, 12, 20 become advances 7, 5, 8.
  for (std::size_t i = 0; i < text.size(); ++i) {
    advances[i] = ends[i] - previous;
    previous = ends[i];
  }
  ExtTextOutW(dc, x, y, options, clip, text.data(), static_cast<UINT>(count), advances.data());
}

void DrawTextBlock(HDC dc, const RECT& box, std::wstring_view text, bool wrap, HAlign align,
                   bool centerVertically) {
  const int boxWidth = box.right - box.left;
  const int boxHeight = box.bottom - box.top;
  std::vector<TextLine> lines;
  if (wrap) {
    lines = WrapText(AsU16(text), boxWidth,
                     [dc](std::u16string_view piece) { return MeasuredWidth(dc, AsWide(piece)); });
  } else {
    lines.push_back({0, text.size()});
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int lineHeight = metrics.tmHeight;
  const int blockHeight = lineHeight * static_cast<int>(lines.size());
  // A block as tall as the box or taller starts at the top, so its first lines stay visible.
  // Halving each height separately matters: box 20 and block 13 give 10 - 6 = 4, not 3.
  int y = box.top;
  // Rounded as DrawText's DT_VCENTER rounds.
  if (centerVertically && blockHeight < boxHeight) y += boxHeight / 2 - blockHeight / 2;
  for (const TextLine& line : lines) {
    const std::wstring_view piece = text.substr(line.begin, line.length);
    const int width = MeasuredWidth(dc, piece);
    // A line wider than the box gets an x left of it: centred text is clipped at both ends,
    // right-aligned text loses its beginning.
    int x = box.left;
    if (align == HAlign::Center) x += (boxWidth - width) / 2;
    if (align == HAlign::Right) x = box.right - width;
    DrawMeasuredText(dc, x, y, piece, &box);
    y += lineHeight;
    // A line that starts inside the box is still drawn, cut at the bottom edge.
    if (y >= box.bottom) break;
  }
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // One extra element holds the terminator GetWindowTextW writes; the resize below drops it.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

HFONT BeginStaticPaint(HWND control, HDC dc, const RECT& rc, HBRUSH* background) {
  // The brush stays its owner's, parent or system, so callers must not delete it.
  auto brush =
      reinterpret_cast<HBRUSH>(SendMessageW(GetParent(control), WM_CTLCOLORSTATIC,
                                            reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &rc, brush);
  if (background) *background = brush;
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace instkit::wizard
