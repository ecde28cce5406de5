/*
 * Runs a modal choice of language on a plain window, without a dialog template. PickLanguage
 * measures the texts, sizes the window from them, fills the list and then pumps messages itself
 * until the window procedure marks the shared BoxState as done. The procedure only records the
 * answer; the window is destroyed after the loop, in PickLanguage, which also owns the state and
 * the font. Both therefore outlive the window that uses them.
 */
#include "wizard/language_box.h"

#include <commctrl.h>

#include <algorithm>

#include "base/wide.h"
#include "platform/win32/callback_guard.h"
#include "platform/win32/gdi_scopes.h"
#include "platform/win32/handles.h"
#include "program/win32/language_look.h"
#include "wizard/control_ids.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

using lang::TextKey;

// 96-DPI places: the prompt above the list, the buttons below it on the right.
constexpr int kClientWidth = 320;
constexpr int kMargin = 12;
constexpr int kPromptHeight = 28;
constexpr int kListHeight = 200;  // with its drop-down part
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kGap = 8;
// The 21 stands for the closed list, since kListHeight counts the drop-down part too. The sum is
// 12 + 28 + 8 + 21 + 16 + 23 + 12 = 120.
constexpr int kClientHeight = kMargin + kPromptHeight + kGap + 21 + kGap * 2 + kButtonHeight + kMargin;

// Shared by PickLanguage, on whose stack it lives, and BoxProc, which finds it through the
// window's user data. done ends the message loop; picked stays empty unless OK was chosen with an
// entry selected, so a cancel needs no value of its own.
struct BoxState {
  bool done = false;
  std::optional<std::size_t> picked;
  HWND list = nullptr;
};

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE has stored the pointer. Windows sends some messages before that one,
  // hence the checks for null below.
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_COMMAND: {
      if (!state) break;
      const int id = LOWORD(wParam);
      // IsDialogMessageW reports Enter as IDOK and Esc as IDCANCEL, so the keys arrive here beside
      // the buttons' own ids.
      if (id == kLanguageOkBtn || id == IDOK) {
        const LRESULT selected = SendMessageW(state->list, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR) state->picked = static_cast<std::size_t>(selected);
        state->done = true;
        return 0;
      }
      if (id == kLanguageCancelBtn || id == IDCANCEL) {
        state->done = true;
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      if (state) state->done = true;
      // Returning here keeps DefWindowProcW from destroying the window, which PickLanguage does
      // itself after its loop.
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Blocks until the box is answered. The index returned counts in languages, because the list is
// filled in that order and without sorting.
std::optional<std::size_t> PickLanguage(HINSTANCE instance, std::span<const lang::Catalog> languages,
                                        std::size_t detected) {
  if (languages.empty()) return std::nullopt;
  // An index past the end falls back to the last language. The subtraction can't wrap, as an empty
  // span has already returned.
  detected = std::min(detected, languages.size() - 1);
  const lang::Catalog& speaks = languages[detected];
  const LanguageLook look = LookOf(speaks);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = platform::win32::GuardedWindowProc<BoxProc>;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kLanguageBoxClass;
  RegisterClassExW(&wc);

  int dpi = 96;
  {
    const platform::win32::WindowDc screen(nullptr);
    dpi = GetDeviceCaps(screen.dc(), LOGPIXELSY);
  }
  // MulDiv rounds to the nearest pixel: at 144 DPI a width of 75 becomes 113, from 112.5.
  const auto scale = [dpi](int value) { return MulDiv(value, dpi, 96); };
  const platform::win32::UniqueFont font(CreateLookFont(look, -scale(11), DEFAULT_CHARSET, L"Tahoma"));

  // The list and the buttons take what their texts need.
  int buttonWidth = scale(kButtonWidth);
  int listWidth = scale(kClientWidth - 2 * kMargin);
  {
    const platform::win32::WindowDc screen(nullptr);
    // Text is measured with the font the controls will get; with the screen's default font the
    // widths would not match what is drawn.
    const platform::win32::SelectedObject selected(screen.dc(), font.get());
    for (TextKey key : {TextKey::OkButton, TextKey::CancelButton}) {
      buttonWidth = std::max(buttonWidth, MeasuredWidth(screen.dc(), ToWide(speaks[key])) + scale(16));
    }
    for (const lang::Catalog& catalog : languages) {
      // The extra 40 leaves room beside the name for the drop-down arrow and borders. At 96 DPI a
      // name 300 pixels wide gives a list of 340 and a client width of 364.
      listWidth = std::max(listWidth, MeasuredWidth(screen.dc(), ToWide(catalog.nativeName)) + scale(40));
    }
  }
  const int clientWidth = std::max(scale(kClientWidth), listWidth + 2 * scale(kMargin));
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | LayoutStyleOf(look);
  RECT frame{0, 0, clientWidth, scale(kClientHeight)};
  // Grows the client rectangle by caption and borders, so left and top turn negative and the outer
  // size must be taken as a difference.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  BoxState state;
  // Passing &state hands BoxProc its pointer while the window is still being created.
  HWND box = CreateWindowExW(exStyle, kLanguageBoxClass, ToWide(speaks[TextKey::LanguageCaption]).c_str(), style,
                             (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                             width, height, nullptr, nullptr, instance, &state);
  if (!box) return std::nullopt;
  const DWORD reading = look.rightToLeft ? WS_EX_RTLREADING : 0;
  const auto child = [&](DWORD ex, const wchar_t* cls, const std::u16string& text, DWORD childStyle, int id, int x,
                         int y, int w, int h) {
    HWND control = CreateWindowExW(ex | reading, cls, ToWide(text).c_str(), WS_CHILD | WS_VISIBLE | childStyle, x, y,
                                   w, h, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    return control;
  };
  const int inner = clientWidth - 2 * scale(kMargin);
  child(0, WC_STATICW, speaks[TextKey::LanguagePrompt], SS_LEFT | SS_NOPREFIX, kLanguagePromptLbl, scale(kMargin),
        scale(kMargin), inner, scale(kPromptHeight));
  const int listTop = scale(kMargin + kPromptHeight + kGap);
  // Set before the loop starts, since BoxProc asks this list for the selection on OK.
  state.list = child(0, WC_COMBOBOXW, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, kLanguageList,
                     scale(kMargin), listTop, inner, scale(kListHeight));
  for (const lang::Catalog& catalog : languages) {
    SendMessageW(state.list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(catalog.nativeName).c_str()));
  }
  SendMessageW(state.list, CB_SETCURSEL, detected, 0);
  const int buttonTop = scale(kClientHeight - kMargin - kButtonHeight);
  // The buttons are placed from the right edge: Cancel first, then OK one gap to its left.
  const int cancelLeft = clientWidth - scale(kMargin) - buttonWidth;
  child(0, WC_BUTTONW, speaks[TextKey::OkButton], BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, kLanguageOkBtn,
        cancelLeft - scale(kGap) - buttonWidth, buttonTop, buttonWidth, scale(kButtonHeight));
  child(0, WC_BUTTONW, speaks[TextKey::CancelButton], BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, kLanguageCancelBtn,
        cancelLeft, buttonTop, buttonWidth, scale(kButtonHeight));

  ShowWindow(box, SW_SHOW);
  SetForegroundWindow(box);
  SetFocus(state.list);
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the wait with picked still empty
  // unless an answer came first.
  while (!state.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Handles Tab, the arrow keys, Enter and Esc as in a dialog. A message it has processed must
    // not be dispatched again.
    if (!IsDialogMessageW(box, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DestroyWindow(box);
  return state.picked;
}

}  // namespace instkit::wizard
