#include "wizard/controls.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "wizard/form_layout.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

// Messages a container passes on to the main window, which handles every control.
bool ForwardedToMainWindow(UINT message) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case DM_GETDEFID:
    case DM_SETDEFID:
      return true;
    default:
      return false;
  }
}

// ---- Panels -------------------------------------------------------------------------

constexpr int kPanelTagOffset = 0;
constexpr int kPanelBevelOffset = sizeof(LONG_PTR);

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (ForwardedToMainWindow(message))
    return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const auto* data = static_cast<const PanelData*>(create->lpCreateParams);
      SetWindowLongPtrW(hwnd, kPanelTagOffset, data ? data->tag : 0);
      SetWindowLongPtrW(hwnd, kPanelBevelOffset, data && data->doubleBevel ? 1 : 0);
      break;
    }
    case WM_CLOSE:
      // A multi-line edit sends this to its parent on Esc; a page is never closed.
      return 0;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      const bool doubleBevel = GetWindowLongPtrW(hwnd, kPanelBevelOffset) != 0;
      DrawEdge(dc, &rc, doubleBevel ? (BDR_SUNKENOUTER | BDR_RAISEDINNER) : BDR_RAISEDINNER, BF_RECT);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Labels -------------------------------------------------------------------------

constexpr int kLabelOptionsOffset = 0;
constexpr int kLabelFontOffset = sizeof(LONG_PTR);

void FitWidthToText(HWND hwnd) {
  const std::wstring text = WindowText(hwnd);
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kLabelFontOffset)));
  // PaintLabel draws at exactly the measured advances, so the measured width is the
  // drawn width; only ink past the last advance needs room of its own.
  const int width = MeasuredWidth(dc, text) + TrailingOverhang(dc, text);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  RECT rc;
  GetWindowRect(hwnd, &rc);
  SetWindowPos(hwnd, nullptr, 0, 0, width, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PaintLabel(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  const auto options = static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, kLabelOptionsOffset));
  const std::wstring text = WindowText(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kLabelFontOffset)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HAlign align = HAlign::Left;
  if (options & kAlignCenter) align = HAlign::Center;
  if (options & kAlignRight) align = HAlign::Right;
  DrawTextBlock(dc, rc, text, (options & kWordWrap) != 0, align, (options & kLayoutCenter) != 0);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const auto* data = static_cast<const LabelData*>(create->lpCreateParams);
      SetWindowLongPtrW(hwnd, kLabelOptionsOffset, data ? data->options : 0);
      break;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole label
    case WM_PAINT:
      PaintLabel(hwnd);
      return 0;
    case WM_SETFONT:
      SetWindowLongPtrW(hwnd, kLabelFontOffset, static_cast<LONG_PTR>(wParam));
      if (GetWindowLongPtrW(hwnd, kLabelOptionsOffset) & kAutoSize) FitWidthToText(hwnd);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(hwnd, kLabelFontOffset);
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      if (GetWindowLongPtrW(hwnd, kLabelOptionsOffset) & kAutoSize) FitWidthToText(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Bevels -------------------------------------------------------------------------

LRESULT CALLBACK BevelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // the controls inside the frame take the clicks
    case WM_ERASEBKGND:
      return 1;  // only the frame is drawn; what lies inside shows through
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Group boxes --------------------------------------------------------------------

// The visual-style calls the group box needs, looked up in uxtheme.dll, which the
// common controls 6.0 load; without it (or without an active style) the classic look
// is drawn.
class GroupBoxTheme {
 public:
  explicit GroupBoxTheme(HWND hwnd) {
    HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
    if (!uxtheme) return;
    open_ = Lookup<decltype(&OpenThemeData)>(uxtheme, "OpenThemeData");
    close_ = Lookup<decltype(&CloseThemeData)>(uxtheme, "CloseThemeData");
    drawBackground_ = Lookup<decltype(&DrawThemeBackground)>(uxtheme, "DrawThemeBackground");
    getColor_ = Lookup<decltype(&GetThemeColor)>(uxtheme, "GetThemeColor");
    if (open_ && close_ && drawBackground_ && getColor_) theme_ = open_(hwnd, L"BUTTON");
  }
  ~GroupBoxTheme() {
    if (theme_) close_(theme_);
  }
  GroupBoxTheme(const GroupBoxTheme&) = delete;
  GroupBoxTheme& operator=(const GroupBoxTheme&) = delete;

  bool Active() const { return theme_ != nullptr; }
  void DrawFrame(HDC dc, int state, const RECT& frame) const {
    drawBackground_(theme_, dc, BP_GROUPBOX, state, &frame, nullptr);
  }
  // The style's caption colour; `fallback` when it names none.
  COLORREF TextColour(int state, COLORREF fallback) const {
    COLORREF colour = fallback;
    return SUCCEEDED(getColor_(theme_, BP_GROUPBOX, state, TMT_TEXTCOLOR, &colour)) ? colour : fallback;
  }

 private:
  template <typename Function>
  static Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  decltype(&OpenThemeData) open_ = nullptr;
  decltype(&CloseThemeData) close_ = nullptr;
  decltype(&DrawThemeBackground) drawBackground_ = nullptr;
  decltype(&GetThemeColor) getColor_ = nullptr;
  HTHEME theme_ = nullptr;
};

// Paints a group box as the form designer's group box paints itself: a frame whose
// top line runs through the middle of the caption (the visual style's frame, or the
// classic etched one), and the caption on the parent's background. The button control
// would size the frame's gap by measuring the caption and then draw it wider where the
// font is rasterised in monochrome (see measured_text.h); here the caption is drawn at
// its measured advances, so it always fits its gap.
void PaintGroupBox(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The parent chooses the background and text colour, as for any static text.
  HBRUSH brush = nullptr;
  HGDIOBJ old = BeginStaticPaint(hwnd, dc, rc, &brush);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  const GroupBoxTheme theme(hwnd);
  const int state = enabled ? GBS_NORMAL : GBS_DISABLED;
  RECT frame = rc;
  frame.top += metrics.tmHeight / 2 - 1;
  if (theme.Active()) {
    theme.DrawFrame(dc, state, frame);
  } else {
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  }
  const std::wstring text = WindowText(hwnd);
  if (!text.empty()) {
    // About a character in from the left edge, with a pixel of the frame's gap on each
    // side of the text.
    const int left = metrics.tmAveCharWidth + 1;
    const int width = MeasuredWidth(dc, text) + TrailingOverhang(dc, text);
    RECT gap{left - 1, rc.top, left + width + 1, rc.top + metrics.tmHeight};
    IntersectRect(&gap, &gap, &rc);
    FillRect(dc, &gap, brush);
    SetBkMode(dc, TRANSPARENT);
    const COLORREF classic = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    SetTextColor(dc, theme.Active() ? theme.TextColour(state, classic) : classic);
    DrawMeasuredText(dc, left, rc.top, text, &rc);
  }
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ContainerSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR) {
  if (ForwardedToMainWindow(message))
    return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole box
    case WM_PAINT:
      PaintGroupBox(hwnd);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The button control may repaint itself at once; the next WM_PAINT puts our
      // drawing back.
      const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ContainerSubclass, id);
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

bool Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc, int extraBytes) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extraBytes;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

bool RegisterControlClasses(HINSTANCE instance) {
  return Register(instance, kPanelClass, PanelProc, 2 * sizeof(LONG_PTR)) &&
         Register(instance, kLabelClass, LabelProc, 2 * sizeof(LONG_PTR)) &&
         Register(instance, kBevelClass, BevelProc, 0);
}

int PanelTag(HWND panel) {
  wchar_t name[32] = {};
  if (GetClassNameW(panel, name, 32) == 0 || std::wstring(name) != kPanelClass) return -1;
  return static_cast<int>(GetWindowLongPtrW(panel, kPanelTagOffset));
}

bool MakeContainer(HWND groupBox) { return SetWindowSubclass(groupBox, ContainerSubclass, 1, 0) != FALSE; }

}  // namespace instkit::wizard
