#pragma once
// Text drawn at exactly the advances GDI measures for it. Windows only.
//
// Why: under Wine a small TrueType font may be rasterised in monochrome (the font's
// GASP table asks for no grey scale at that size), and Wine then places each glyph at
// its monochrome-hinted advance while GetTextExtentPoint32 and DrawText(DT_CALCRECT)
// report the normally hinted ones. For Cyrillic text at 8 points the drawn line comes
// out a few pixels wider than measured, and a caption laid out from the measurement
// loses its last letter. Passing the measured advances to ExtTextOutW makes the
// measurement what is drawn, on every system.

#include <windows.h>

#include <string>
#include <string_view>

namespace instkit::wizard {

// Width in pixels of text in the font selected into dc: the sum of its advances.
// 0 for an empty text or when GDI fails.
int MeasuredWidth(HDC dc, std::wstring_view text);

// Pixels the last character's ink reaches past its advance (a negative C width, as an
// italic or a descender tail may have); 0 when it stays inside or GDI cannot tell.
int TrailingOverhang(HDC dc, std::wstring_view text);

// Draws text with its cell's top-left corner at (x, y), each character at the advance
// MeasuredWidth counts, in the DC's text colour and background mode, clipped to clip
// when it is not null. No prefix (&) processing.
void DrawMeasuredText(HDC dc, int x, int y, std::wstring_view text, const RECT* clip);

// Text of a right-to-left language: drawn in right-to-left reading order (ETO_RTLREADING)
// and at the advances the system's shaping gives (Arabic letters join, so no per-character
// advances are passed). Set once at start for the whole process; false by default.
void SetRightToLeftReading(bool rightToLeft);
bool RightToLeftReading();

// Where a block of text goes in a box.
enum class HAlign { Left, Center, Right };

// Draws text word-wrapped to the width of box (or on one line when wrap is false),
// each line aligned by align, the block centred vertically when centerVertically is
// set and it is shorter than the box. Clipped to box.
void DrawTextBlock(HDC dc, const RECT& box, std::wstring_view text, bool wrap, HAlign align,
                   bool centerVertically);

// The whole text of a window or control (empty when it has none).
std::wstring WindowText(HWND hwnd);

// Starts painting a control that shows static text: fills rc with the background its
// parent chooses (WM_CTLCOLORSTATIC, which also sets the text colour; the button face
// when the parent chooses none). Returns the font to draw with, the control's (the
// default GUI font when it has none), for the caller to select for as long as it draws
// (platform/win32/gdi_scopes.h: SelectedObject); the brush used goes to *background when
// asked for.
HFONT BeginStaticPaint(HWND control, HDC dc, const RECT& rc, HBRUSH* background = nullptr);

}  // namespace instkit::wizard
