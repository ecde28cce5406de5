#include "wizard/message_box.h"

#include <commctrl.h>

#include <string>

#include "platform/win32/callback_guard.h"
#include "platform/win32/gdi_scopes.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

using platform::win32::Guarded;
using platform::win32::GuardedSubclassProc;
using platform::win32::PaintScope;
using platform::win32::SelectedObject;

constexpr UINT_PTR kTextSubclassId = 1;

// The text of the box being shown; set while ShowMessageBox runs.
const wchar_t* currentText = nullptr;

void PaintBoxText(HWND field) {
  const PaintScope paint(field);
  HDC dc = paint.dc();
  RECT rc;
  GetClientRect(field, &rc);
  // The box chooses the colours, as it does for its own static text.
  const SelectedObject font(dc, BeginStaticPaint(field, dc, rc));
  SetBkMode(dc, TRANSPARENT);
  HAlign align = HAlign::Left;
  const LONG type = GetWindowLongW(field, GWL_STYLE) & SS_TYPEMASK;
  if (type == SS_CENTER) align = HAlign::Center;
  if (type == SS_RIGHT) align = HAlign::Right;
  DrawTextBlock(dc, rc, WindowText(field), true, align, false);
}

LRESULT TextFieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR);
constexpr SUBCLASSPROC kTextFieldSubclass = GuardedSubclassProc<TextFieldProc>;

LRESULT TextFieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the field
    case WM_PAINT:
      PaintBoxText(hwnd);
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, kTextFieldSubclass, id);
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The box's text field: a static text control holding exactly the box's text (the
// icon is a static control too, with no text).
BOOL FindTextFieldIn(HWND child, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (CompareStringOrdinal(name, -1, WC_STATICW, -1, TRUE) != CSTR_EQUAL) return TRUE;
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return TRUE;
  if (WindowText(child) != currentText) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

BOOL CALLBACK FindTextField(HWND child, LPARAM found) {
  return Guarded([&] { return FindTextFieldIn(child, found); }, [] { return FALSE; });
}

void TakeOverTextField(HWND box) {
  wchar_t name[16] = {};
  GetClassNameW(box, name, 16);
  HWND field = nullptr;
  if (std::wstring(name) == L"#32770") EnumChildWindows(box, FindTextField, reinterpret_cast<LPARAM>(&field));
  if (field && SetWindowSubclass(field, kTextFieldSubclass, kTextSubclassId, 0))
    InvalidateRect(field, nullptr, TRUE);
}

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
  // A box whose text field cannot be taken over is shown as the system draws it.
  if (code == HCBT_ACTIVATE && currentText) {
    Guarded([&] { TakeOverTextField(reinterpret_cast<HWND>(wParam)); }, [] {});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The hook and the text it looks for, for the life of one box.
class BoxHookInstalled {
 public:
  explicit BoxHookInstalled(const wchar_t* text)
      : previousText_(currentText), hook_(SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId())) {
    currentText = text;
  }
  ~BoxHookInstalled() {
    if (hook_) UnhookWindowsHookEx(hook_);
    currentText = previousText_;
  }
  BoxHookInstalled(const BoxHookInstalled&) = delete;
  BoxHookInstalled& operator=(const BoxHookInstalled&) = delete;

 private:
  const wchar_t* previousText_;
  HHOOK hook_;
};

}  // namespace

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  BoxHookInstalled hook(text);
  if (RightToLeftReading()) flags |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, text, caption, flags);
}

}  // namespace instkit::wizard
