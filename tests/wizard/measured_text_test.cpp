// Windows only: text drawn by the wizard stays inside the width it was measured at.
// Under Wine the 8-point form font is rasterised in monochrome and plain ExtTextOutW
// draws Cyrillic a few pixels wider than GetTextExtentPoint32 says; these cases fail
// there if the drawing stops using the measured advances.
#include "wizard/measured_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace instkit::wizard {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 64;

// A white 32-bit bitmap in a memory DC with the form font (Tahoma, -11, default
// character set) selected, black text, transparent background.
class Canvas {
 public:
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ =
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    oldBitmap_ = SelectObject(dc_, bitmap_);
    oldFont_ = SelectObject(dc_, font_);
    SetTextColor(dc_, RGB(0, 0, 0));
    SetBkMode(dc_, TRANSPARENT);
    Clear();
  }
  ~Canvas() {
    SelectObject(dc_, oldFont_);
    SelectObject(dc_, oldBitmap_);
    DeleteObject(font_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool Ready() const { return dc_ && bitmap_ && pixels_ && font_; }
  HDC dc() const { return dc_; }
  void Clear() {
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    GdiFlush();
  }
  std::vector<std::uint32_t> Pixels() {
    GdiFlush();
    return {pixels_, pixels_ + kWidth * kHeight};
  }
  // One past the rightmost column with ink; 0 when nothing was drawn.
  int InkEnd() {
    GdiFlush();
    for (int x = kWidth - 1; x >= 0; --x) {
      for (int y = 0; y < kHeight; ++y) {
        if ((pixels_[y * kWidth + x] & 0xFFFFFF) != 0xFFFFFF) return x + 1;
      }
    }
    return 0;
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
};

// Captions that lost their last letter, and a folder path.
const wchar_t* const kTexts[] = {
    L"Данные о пользователе",
    L"Данные для установки",
    L"Я не принимаю условия Лицензионного соглашения",
    L"Вы уверены, что хотите прервать работу",
    L"I do not accept the terms of License agreement",
    L"C:\\Program Files\\Demo Product",
};

TEST(DrawMeasuredText, InkStaysInsideTheMeasuredWidth) {
  Canvas canvas;
  ASSERT_TRUE(canvas.Ready());
  for (const wchar_t* text : kTexts) {
    canvas.Clear();
    const int measured = MeasuredWidth(canvas.dc(), text) + TrailingOverhang(canvas.dc(), text);
    DrawMeasuredText(canvas.dc(), 0, 0, text, nullptr);
    const int ink = canvas.InkEnd();
    EXPECT_GT(ink, measured / 2) << "nothing drawn";
    EXPECT_LE(ink, measured) << "drawn wider than measured";
  }
}

TEST(DrawTextBlock, WrapsAndAlignsLinesAtTheirMeasuredAdvances) {
  // The box is exactly as wide as the first line measures: that line stays whole and
  // the rest wraps below it. Each alignment must put the same pixels where drawing each
  // line on its own at the aligned place puts them.
  Canvas canvas;
  ASSERT_TRUE(canvas.Ready());
  const std::wstring first = L"Вы уверены, что хотите прервать работу";
  const std::wstring second = L"программы установки?";
  const int width = MeasuredWidth(canvas.dc(), first);
  const int secondWidth = MeasuredWidth(canvas.dc(), second);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
  const RECT box{0, 0, width, kHeight};
  struct AlignCase {
    HAlign align;
    int secondX;
  };
  const AlignCase cases[] = {
      {HAlign::Left, 0}, {HAlign::Center, (width - secondWidth) / 2}, {HAlign::Right, width - secondWidth}};
  for (const AlignCase& c : cases) {
    canvas.Clear();
    DrawTextBlock(canvas.dc(), box, first + L" " + second, true, c.align, false);
    const std::vector<std::uint32_t> block = canvas.Pixels();
    canvas.Clear();
    DrawMeasuredText(canvas.dc(), 0, 0, first, nullptr);
    DrawMeasuredText(canvas.dc(), c.secondX, metrics.tmHeight, second, nullptr);
    EXPECT_TRUE(block == canvas.Pixels()) << "alignment " << static_cast<int>(c.align);
  }
}

}  // namespace
}  // namespace instkit::wizard
