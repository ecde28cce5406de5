#include "wizard/controls.h"

#include <commctrl.h>

#include <string>

#include "wizard/form_layout.h"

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
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kLabelFontOffset)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), length, &size);
  // Some font engines (Wine's X11 text among them) draw wider than they measure; a
  // sixteenth more keeps the last letters in. The background is the parent's colour,
  // so the slack never shows.
  size.cx += size.cx / 16;
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  RECT rc;
  GetWindowRect(hwnd, &rc);
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PaintLabel(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  const auto options = static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, kLabelOptionsOffset));
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kLabelFontOffset)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  UINT format = DT_NOPREFIX;
  if (options & kAlignCenter) format |= DT_CENTER;
  if (options & kAlignRight) format |= DT_RIGHT;
  if (options & kWordWrap) {
    format |= DT_WORDBREAK;
    if (options & kLayoutCenter) {
      // Centre the wrapped block: measure it first.
      RECT measure = rc;
      DrawTextW(dc, text.c_str(), length, &measure, format | DT_CALCRECT);
      const int height = measure.bottom - measure.top;
      if (height < rc.bottom - rc.top) rc.top += (rc.bottom - rc.top - height) / 2;
    }
  } else {
    format |= DT_SINGLELINE;
    if (options & kLayoutCenter) format |= DT_VCENTER;
  }
  DrawTextW(dc, text.c_str(), length, &rc, format);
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

LRESULT CALLBACK ContainerSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR) {
  if (ForwardedToMainWindow(message))
    return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      return 0;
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
