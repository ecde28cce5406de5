#include "wizard/controls.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "platform/win32/callback_guard.h"
#include "platform/win32/gdi_scopes.h"
#include "platform/win32/system_function.h"
#include "wizard/form_layout.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

using platform::win32::GuardedSubclassProc;
using platform::win32::GuardedWindowProc;
using platform::win32::PaintScope;
using platform::win32::SelectedObject;
using platform::win32::SystemFunction;
using platform::win32::WindowDc;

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

LRESULT PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
      const PaintScope paint(hwnd);
      RECT rc;
      GetClientRect(hwnd, &rc);
      const bool doubleBevel = GetWindowLongPtrW(hwnd, kPanelBevelOffset) != 0;
      DrawEdge(paint.dc(), &rc, doubleBevel ? (BDR_SUNKENOUTER | BDR_RAISEDINNER) : BDR_RAISEDINNER, BF_RECT);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Labels -------------------------------------------------------------------------

HFONT LabelFont(HWND hwnd) { return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)); }

void FitWidthToText(HWND hwnd) {
  const std::wstring text = WindowText(hwnd);
  int width = 0;
  {
    const WindowDc dc(hwnd);
    const SelectedObject font(dc.dc(), LabelFont(hwnd));
    // PaintLabel draws at exactly the measured advances, so the measured width is the
    // drawn width; only ink past the last advance needs room of its own.
    width = MeasuredWidth(dc.dc(), text) + TrailingOverhang(dc.dc(), text);
  }
  RECT rc;
  GetWindowRect(hwnd, &rc);
  SetWindowPos(hwnd, nullptr, 0, 0, width, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PaintLabel(HWND hwnd, std::uint32_t options) {
  const PaintScope paint(hwnd);
  HDC dc = paint.dc();
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  const std::wstring text = WindowText(hwnd);
  const SelectedObject font(dc, LabelFont(hwnd));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HAlign align = HAlign::Left;
  if (options & kAlignCenter) align = HAlign::Center;
  if (options & kAlignRight) align = HAlign::Right;
  // The label's own reading order (a size reads left to right in a right-to-left window).
  const bool processReading = RightToLeftReading();
  SetRightToLeftReading(processReading && (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0);
  DrawTextBlock(dc, rc, text, (options & kWordWrap) != 0, align, (options & kLayoutCenter) != 0);
  SetRightToLeftReading(processReading);
}

// The static control keeps its text and font and answers assistive technology as
// static text; the subclass paints, sizes and lets the clicks through.
LRESULT LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  const auto options = static_cast<std::uint32_t>(data);
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole label
    case WM_PAINT:
      PaintLabel(hwnd, options);
      return 0;
    case WM_SETFONT:
    case WM_SETTEXT: {
      // The control may draw its own text at once; the next WM_PAINT puts ours back.
      const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
      if (options & kAutoSize) FitWidthToText(hwnd);
      if (message == WM_SETTEXT || LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_ENABLE: {
      const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, GuardedSubclassProc<LabelProc>, id);
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// ---- Bevels -------------------------------------------------------------------------

LRESULT BevelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // the controls inside the frame take the clicks
    case WM_ERASEBKGND:
      return 1;  // only the frame is drawn; what lies inside shows through
    case WM_PAINT: {
      const PaintScope paint(hwnd);
      RECT rc;
      GetClientRect(hwnd, &rc);
      DrawEdge(paint.dc(), &rc, BDR_SUNKENOUTER, BF_RECT);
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
    open_ = SystemFunction<decltype(&OpenThemeData)>(kUxTheme, "OpenThemeData");
    close_ = SystemFunction<decltype(&CloseThemeData)>(kUxTheme, "CloseThemeData");
    drawBackground_ = SystemFunction<decltype(&DrawThemeBackground)>(kUxTheme, "DrawThemeBackground");
    getColor_ = SystemFunction<decltype(&GetThemeColor)>(kUxTheme, "GetThemeColor");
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
  static constexpr const wchar_t* kUxTheme = L"uxtheme.dll";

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
  const PaintScope paint(hwnd);
  HDC dc = paint.dc();
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The parent chooses the background and text colour, as for any static text.
  HBRUSH brush = nullptr;
  const SelectedObject font(dc, BeginStaticPaint(hwnd, dc, rc, &brush));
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
}

LRESULT ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR);
constexpr SUBCLASSPROC kContainerSubclass = GuardedSubclassProc<ContainerProc>;

LRESULT ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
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
      RemoveWindowSubclass(hwnd, kContainerSubclass, id);
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// ---- Multi-line edits --------------------------------------------------------------

LRESULT DialogKeysSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR);
constexpr SUBCLASSPROC kDialogKeysSubclass = GuardedSubclassProc<DialogKeysSubclassProc>;

LRESULT DialogKeysSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DefSubclassProc(hwnd, message, wParam, lParam);
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (msg && msg->message == WM_KEYDOWN &&
          (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || msg->wParam == VK_TAB))
        code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
      return code;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, kDialogKeysSubclass, id);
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
  // A window shown before the wizard (the scope question) registers them first.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool RegisterControlClasses(HINSTANCE instance) {
  return Register(instance, kPanelClass, GuardedWindowProc<PanelProc>, 2 * sizeof(LONG_PTR)) &&
         Register(instance, kBevelClass, GuardedWindowProc<BevelProc>, 0);
}

int PanelTag(HWND panel) {
  wchar_t name[32] = {};
  if (GetClassNameW(panel, name, 32) == 0 || std::wstring(name) != kPanelClass) return -1;
  return static_cast<int>(GetWindowLongPtrW(panel, kPanelTagOffset));
}

bool MakeContainer(HWND groupBox) { return SetWindowSubclass(groupBox, kContainerSubclass, 1, 0) != FALSE; }

HWND CreateLabel(HWND parent, int id, const wchar_t* text, DWORD style, std::uint32_t options) {
  DWORD align = SS_LEFT;
  if (options & kAlignCenter) align = SS_CENTER;
  if (options & kAlignRight) align = SS_RIGHT;
  HWND label =
      CreateWindowExW(0, WC_STATICW, text, style | align | SS_NOPREFIX, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  if (!label) return nullptr;
  if (!SetWindowSubclass(label, GuardedSubclassProc<LabelProc>, 1, options)) {
    DestroyWindow(label);
    return nullptr;
  }
  return label;
}

bool LeaveDialogKeysToWindow(HWND multiLineEdit) {
  return SetWindowSubclass(multiLineEdit, kDialogKeysSubclass, 1, 0) != FALSE;
}

}  // namespace instkit::wizard
