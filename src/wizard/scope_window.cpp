#include "wizard/scope_window.h"

#include "lang/texts.h"

#include <commctrl.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/wide.h"
#include "platform/win32/callback_guard.h"
#include "platform/win32/gdi_scopes.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_function.h"
#include "program/win32/messages.h"
#include "wizard/control_ids.h"
#include "wizard/controls.h"
#include "wizard/form_layout.h"
#include "wizard/install_data.h"
#include "wizard/logic/text_wrap.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

using platform::win32::SelectedObject;
using platform::win32::SystemFunction;
using platform::win32::UniqueFont;
using platform::win32::UniqueIcon;
using platform::win32::WindowDc;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// The layout at 96 DPI, in the wizard's measures: its margins, its 75 x 25 buttons 6
// apart, its 32-pixel icon beside a title in its title font, its radio buttons 17 high.
constexpr int kMargin = 12;
constexpr int kIcon = 32;
constexpr int kIconGap = 8;
constexpr int kLineHeight = 13;  // a line of the form font
constexpr int kRadioHeight = 17;
constexpr int kRadioGap = 6;
constexpr int kRadioSlack = 12;  // past the measured width of a radio button's text
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kSection = 12;  // between the title, the question, the answers and the buttons
// The client width grows with the texts from the narrowest that holds the buttons and a
// short title up to the wizard's own width, where long texts wrap.
constexpr int kMinClientWidth = 320;
constexpr int kMaxClientWidth = kClientWidth;

UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    if (UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  const WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.dc(), LOGPIXELSY);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE WindowSizeFor(int clientWidth, int clientHeight, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = SystemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rc{0, 0, clientWidth, clientHeight};
  if (!adjustForDpi || !adjustForDpi(&rc, kStyle, FALSE, kExStyle, dpi)) AdjustWindowRectEx(&rc, kStyle, FALSE, kExStyle);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

HMENU MenuId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// A text of the wizard in the question's language (Russian or English, built in).
std::wstring BuiltinText(bool russian, lang::TextKey key, std::u16string_view title = {}) {
  const lang::Catalog& catalog = russian ? lang::BuiltinRussian() : lang::BuiltinEnglish();
  return ToWide(lang::TextOf(catalog, key, {{"title", title}}));
}

class ScopeWindow {
 public:
  explicit ScopeWindow(const ScopeQuestion& question) : q_(question) {}
  ScopeWindow(const ScopeWindow&) = delete;
  ScopeWindow& operator=(const ScopeWindow&) = delete;
  ~ScopeWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }

  bool Create(HINSTANCE instance);
  std::optional<engine::InstallScope> Run(int showCommand);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  int Scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }
  // Places every control for the window's DPI, sizes the window to them and returns its
  // client size.
  SIZE Layout();
  void ShowShield();
  void Answer(std::optional<engine::InstallScope> answer);

  ScopeQuestion q_;
  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  UniqueFont formFont_, titleFont_;
  UniqueIcon icon_;
  bool done_ = false;
  std::optional<engine::InstallScope> answer_;
};

bool ScopeWindow::Create(HINSTANCE instance) {
  instance_ = instance;
  if (!RegisterControlClasses(instance)) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = platform::win32::OwnedWindowProc<ScopeWindow>;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kScopeWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  const bool russian = q_.langIndex == 0;
  // The wizard's caption, with the title.
  const std::wstring caption = BuiltinText(russian, lang::TextKey::WindowCaption, q_.title);
  CreateWindowExW(kExStyle, kScopeWindowClass, caption.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                  nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);

  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  CreateWindowExW(0, WC_STATICW, L"", kChild | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL, 0, 0, 0, 0, hwnd_,
                  MenuId(kImage), instance, nullptr);
  CreateLabel(hwnd_, kTitleLbl, ToWide(q_.title).c_str(), kChild, kWordWrap | kLayoutCenter);
  // The question names the group of answers after it for a screen reader.
  CreateLabel(hwnd_, kScopeQuestionLbl, MessageText(Msg::MsgScopeQuestion, q_.langIndex), kChild, kWordWrap);
  CreateWindowExW(0, WC_BUTTONW, MessageText(Msg::MsgScopeForMe, q_.langIndex),
                  kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 0, 0, hwnd_, MenuId(kForMeRBtn),
                  instance, nullptr);
  CreateWindowExW(0, WC_BUTTONW, MessageText(Msg::MsgScopeForAll, q_.langIndex), kChild | BS_AUTORADIOBUTTON, 0,
                  0, 0, 0, hwnd_, MenuId(kForAllRBtn), instance, nullptr);
  CreateWindowExW(0, WC_BUTTONW, MessageText(Msg::MsgNext, q_.langIndex),
                  kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, hwnd_, MenuId(kNextBtn), instance,
                  nullptr);
  CreateWindowExW(0, WC_BUTTONW, BuiltinText(russian, lang::TextKey::ExitButton).c_str(),
                  kChild | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd_, MenuId(kExitBtn), instance,
                  nullptr);
  for (const int id : std::initializer_list<int>{kForMeRBtn, kForAllRBtn, kNextBtn, kExitBtn}) {
    if (!Control(id)) return false;
  }
  const int preset = q_.preset == engine::InstallScope::User ? kForMeRBtn : kForAllRBtn;
  CheckRadioButton(hwnd_, kForMeRBtn, kForAllRBtn, preset);
  ShowShield();
  return true;
}

SIZE ScopeWindow::Layout() {
  const UniqueFont oldFonts[] = {std::move(formFont_), std::move(titleFont_)};
  auto font = [this](int height, BYTE charset, const wchar_t* face) {
    return UniqueFont(CreateFontW(-Scale(height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, face));
  };
  // The wizard's fonts (form_layout.h: FontKind).
  formFont_ = font(11, DEFAULT_CHARSET, L"Tahoma");
  titleFont_ = font(21, RUSSIAN_CHARSET, L"Arial");
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), FALSE);
  for (const int id : std::initializer_list<int>{kScopeQuestionLbl, kForMeRBtn, kForAllRBtn, kNextBtn, kExitBtn})
    SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), TRUE);
  SendMessageW(Control(kTitleLbl), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), TRUE);

  // What the texts need, measured as they are drawn: the labels at their measured
  // advances (measured_text.h), the radio buttons as the button class says it draws them.
  const WindowDc dc(hwnd_);
  auto widthIn = [&](HFONT f, std::wstring_view text) {
    const SelectedObject selected(dc.dc(), f);
    return MeasuredWidth(dc.dc(), text) + TrailingOverhang(dc.dc(), text);
  };
  auto radioWidth = [&](int id) {
    // The button class draws its text itself, under Wine a few pixels wider than either
    // measure at some sizes (measured_text.h): the wider of the class's own figure and the
    // text with the circle and its gap, and room to spare.
    SIZE ideal{};
    SendMessageW(Control(id), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
    const int measured = widthIn(formFont_.get(), WindowText(Control(id))) + Scale(kRadioHeight) + Scale(4);
    return std::max(static_cast<int>(ideal.cx), measured) + Scale(kRadioSlack);
  };
  const std::wstring title = WindowText(Control(kTitleLbl));
  const std::wstring question = WindowText(Control(kScopeQuestionLbl));
  const int iconWidth = icon_ ? Scale(kIcon + kIconGap) : 0;
  const int wanted = std::max({Scale(kMinClientWidth) - 2 * Scale(kMargin),
                               iconWidth + widthIn(titleFont_.get(), title), widthIn(formFont_.get(), question),
                               Scale(kMargin) + radioWidth(kForMeRBtn), Scale(kMargin) + radioWidth(kForAllRBtn)});
  const int content = std::min(wanted, Scale(kMaxClientWidth) - 2 * Scale(kMargin));

  // Wrapped heights: a line per row WrapText gives, as the label draws them.
  auto linesOf = [&](HFONT f, const std::wstring& text, int width) {
    const SelectedObject selected(dc.dc(), f);
    const TextMeasure measure = [&](std::u16string_view piece) {
      return MeasuredWidth(dc.dc(), std::wstring_view(reinterpret_cast<const wchar_t*>(piece.data()), piece.size()));
    };
    return static_cast<int>(WrapText(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
                                     width, measure)
                                .size());
  };
  TEXTMETRICW titleMetrics{};
  {
    const SelectedObject selected(dc.dc(), titleFont_.get());
    GetTextMetricsW(dc.dc(), &titleMetrics);
  }
  const int titleWidth = content - iconWidth;
  const int titleHeight =
      std::max(Scale(kIcon), linesOf(titleFont_.get(), title, titleWidth) * static_cast<int>(titleMetrics.tmHeight));
  const int questionHeight = linesOf(formFont_.get(), question, content) * Scale(kLineHeight);

  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
  const int left = Scale(kMargin);
  int y = Scale(kMargin);
  SetWindowPos(Control(kImage), nullptr, left, y + (titleHeight - Scale(kIcon)) / 2, icon_ ? Scale(kIcon) : 0,
               icon_ ? Scale(kIcon) : 0, kPlace);
  SetWindowPos(Control(kTitleLbl), nullptr, left + iconWidth, y, titleWidth, titleHeight, kPlace);
  y += titleHeight + Scale(kSection);
  SetWindowPos(Control(kScopeQuestionLbl), nullptr, left, y, content, questionHeight, kPlace);
  y += questionHeight + Scale(kRadioGap);
  for (const int id : std::initializer_list<int>{kForMeRBtn, kForAllRBtn}) {
    SetWindowPos(Control(id), nullptr, left + Scale(kMargin), y, content - Scale(kMargin), Scale(kRadioHeight), kPlace);
    y += Scale(kRadioHeight) + Scale(kRadioGap);
  }
  y += Scale(kSection);
  const int clientWidth = content + 2 * Scale(kMargin);
  const int exitLeft = clientWidth - Scale(kMargin) - Scale(kButtonWidth);
  SetWindowPos(Control(kExitBtn), nullptr, exitLeft, y, Scale(kButtonWidth), Scale(kButtonHeight), kPlace);
  SetWindowPos(Control(kNextBtn), nullptr, exitLeft - Scale(kButtonGap) - Scale(kButtonWidth), y,
               Scale(kButtonWidth), Scale(kButtonHeight), kPlace);
  y += Scale(kButtonHeight) + Scale(kMargin);
  InvalidateRect(hwnd_, nullptr, TRUE);
  return {clientWidth, y};
}

void ScopeWindow::ShowShield() {
  // The shield on Next says that going on asks for administrator rights.
  const bool asks = !q_.elevated && SendMessageW(Control(kForAllRBtn), BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(Control(kNextBtn), BCM_SETSHIELD, 0, asks ? TRUE : FALSE);
}

void ScopeWindow::Answer(std::optional<engine::InstallScope> answer) {
  answer_ = answer;
  done_ = true;
  DestroyWindow(hwnd_);
}

std::optional<engine::InstallScope> ScopeWindow::Run(int showCommand) {
  if (!q_.icon.empty()) {
    try {
      icon_ = CreatePackageIcon(q_.icon, Scale(kIcon));
    } catch (...) {
      icon_ = {};  // the wizard's start-up check reports a damaged icon
    }
    SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(icon_.get()), 0);
  }
  const SIZE client = Layout();
  const SIZE size = WindowSizeFor(client.cx, client.cy, dpi_);
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, showCommand);
  UpdateWindow(hwnd_);
  SetFocus(Control(q_.preset == engine::InstallScope::User ? kForMeRBtn : kForAllRBtn));
  MSG msg;
  while (!done_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop after this one
      break;
    }
    if (got == -1) break;
    if (!hwnd_ || !IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return answer_;
}

LRESULT ScopeWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      hwnd_ = hwnd;
      break;
    case DM_GETDEFID:
      return MAKELRESULT(kNextBtn, DC_HASDEFID);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || (id == kNextBtn && HIWORD(wParam) == BN_CLICKED)) {
        Answer(SendMessageW(Control(kForAllRBtn), BM_GETCHECK, 0, 0) == BST_CHECKED ? engine::InstallScope::Machine
                                                                                    : engine::InstallScope::User);
      } else if (id == IDCANCEL || (id == kExitBtn && HIWORD(wParam) == BN_CLICKED)) {
        Answer(std::nullopt);
      } else if ((id == kForMeRBtn || id == kForAllRBtn) && HIWORD(wParam) == BN_CLICKED) {
        ShowShield();
      }
      return 0;
    }
    case WM_CLOSE:
      Answer(std::nullopt);
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      if (!q_.icon.empty()) {
        try {
          UniqueIcon resized = CreatePackageIcon(q_.icon, Scale(kIcon));
          SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(resized.get()), 0);
          icon_ = std::move(resized);
        } catch (...) {
        }
      }
      const SIZE client = Layout();
      const SIZE size = WindowSizeFor(client.cx, client.cy, dpi_);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

std::optional<engine::InstallScope> AskScope(HINSTANCE instance, const ScopeQuestion& question, int showCommand) {
  ScopeWindow window(question);
  if (!window.Create(instance)) return std::nullopt;
  return window.Run(showCommand);
}

}  // namespace instkit::wizard
