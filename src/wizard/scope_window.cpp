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
#include "program/win32/language_look.h"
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
constexpr int kRadioHeight = 17;
constexpr int kRadioMark = 17 + 4;  // the circle and the gap before the text
constexpr int kRadioGap = 6;
constexpr int kRadioSlack = 12;  // past the measured width of a radio button's text
constexpr int kButtonWidth = 75;
constexpr int kButtonMargins = 16;  // a push button's frame and room around its caption, as the wizard's
constexpr int kShield = 20;         // the shield Next may show beside its caption, and its gap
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


class ScopeWindow {
 public:
  explicit ScopeWindow(const ScopeQuestion& question) : q_(question), look_(LookOf(question.catalog)) {}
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
  std::wstring Text(lang::TextKey key) const { return ToWide(lang::TextOf(q_.catalog, key, {{"title", q_.title}})); }

  ScopeQuestion q_;
  LanguageLook look_;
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

  // The wizard's caption, with the title. A mirrored window's children are mirrored too
  // (they inherit WS_EX_LAYOUTRTL), and its texts read right to left.
  CreateWindowExW(kExStyle | LayoutStyleOf(look_), kScopeWindowClass, Text(lang::TextKey::WindowCaption).c_str(),
                  kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);

  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  const DWORD reading = look_.rightToLeft ? WS_EX_RTLREADING : 0;
  CreateWindowExW(0, WC_STATICW, L"", kChild | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL, 0, 0, 0, 0, hwnd_,
                  MenuId(kImage), instance, nullptr);
  const auto label = [&](int id, const std::wstring& text, std::uint32_t options) {
    HWND created = CreateLabel(hwnd_, id, text.c_str(), kChild, options);
    if (created && reading) SetWindowLongW(created, GWL_EXSTYLE, GetWindowLongW(created, GWL_EXSTYLE) | reading);
  };
  label(kTitleLbl, ToWide(q_.title), kWordWrap | kLayoutCenter);
  // The question names the group of answers after it for a screen reader.
  label(kScopeQuestionLbl, Text(lang::TextKey::ScopeQuestion), kWordWrap);
  CreateWindowExW(reading, WC_BUTTONW, Text(lang::TextKey::ScopeForMe).c_str(),
                  kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0, 0, 0, hwnd_, MenuId(kForMeRBtn),
                  instance, nullptr);
  CreateWindowExW(reading, WC_BUTTONW, Text(lang::TextKey::ScopeForAll).c_str(), kChild | BS_AUTORADIOBUTTON, 0,
                  0, 0, 0, hwnd_, MenuId(kForAllRBtn), instance, nullptr);
  CreateWindowExW(reading, WC_BUTTONW, Text(lang::TextKey::NextButton).c_str(),
                  kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, hwnd_, MenuId(kNextBtn), instance,
                  nullptr);
  CreateWindowExW(reading, WC_BUTTONW, Text(lang::TextKey::ExitButton).c_str(),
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
    return UniqueFont(CreateLookFont(look_, -Scale(height), charset, face));
  };
  // The wizard's fonts (form_layout.h: FontKind), as the language's look replaces them.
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
  auto heightOf = [&](HFONT f) {
    const SelectedObject selected(dc.dc(), f);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.dc(), &metrics);
    return static_cast<int>(metrics.tmHeight);
  };
  auto radioWidth = [&](int id) {
    // The button class draws its text itself, under Wine a few pixels wider than either
    // measure at some sizes (measured_text.h): the wider of the class's own figure and the
    // text with the circle and its gap, and room to spare.
    SIZE ideal{};
    SendMessageW(Control(id), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
    const int measured = widthIn(formFont_.get(), WindowText(Control(id))) + Scale(kRadioMark);
    return std::max(static_cast<int>(ideal.cx), measured) + Scale(kRadioSlack);
  };
  // Next and Exit take one width, the table's or what the wider caption needs, as the
  // wizard's row of buttons does; Next keeps room for the shield it may show.
  const int buttonWidth =
      std::max({Scale(kButtonWidth),
                widthIn(formFont_.get(), WindowText(Control(kNextBtn))) + Scale(kButtonMargins) + Scale(kShield),
                widthIn(formFont_.get(), WindowText(Control(kExitBtn))) + Scale(kButtonMargins)});
  const std::wstring title = WindowText(Control(kTitleLbl));
  const std::wstring question = WindowText(Control(kScopeQuestionLbl));
  const int iconWidth = icon_ ? Scale(kIcon + kIconGap) : 0;
  const int wanted = std::max({Scale(kMinClientWidth) - 2 * Scale(kMargin), 2 * buttonWidth + Scale(kButtonGap),
                               iconWidth + widthIn(titleFont_.get(), title), widthIn(formFont_.get(), question),
                               Scale(kMargin) + radioWidth(kForMeRBtn), Scale(kMargin) + radioWidth(kForAllRBtn)});
  const int content = std::min(wanted, Scale(kMaxClientWidth) - 2 * Scale(kMargin));

  // Wrapped heights: a line per row WrapText gives, as the label draws them.
  auto linesOf = [&](HFONT f, const std::wstring& text, int width) {
    const SelectedObject selected(dc.dc(), f);
    const TextMeasure measure = [&](std::u16string_view piece) { return MeasuredWidth(dc.dc(), AsWide(piece)); };
    return static_cast<int>(WrapText(AsU16(text), std::max(width, 1), measure).size());
  };
  const int lineHeight = heightOf(formFont_.get());
  const int titleWidth = content - iconWidth;
  const int titleHeight = std::max(Scale(kIcon), linesOf(titleFont_.get(), title, titleWidth) * heightOf(titleFont_.get()));
  const int questionHeight = linesOf(formFont_.get(), question, content) * lineHeight;

  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
  const int left = Scale(kMargin);
  int y = Scale(kMargin);
  SetWindowPos(Control(kImage), nullptr, left, y + (titleHeight - Scale(kIcon)) / 2, icon_ ? Scale(kIcon) : 0,
               icon_ ? Scale(kIcon) : 0, kPlace);
  SetWindowPos(Control(kTitleLbl), nullptr, left + iconWidth, y, titleWidth, titleHeight, kPlace);
  y += titleHeight + Scale(kSection);
  SetWindowPos(Control(kScopeQuestionLbl), nullptr, left, y, content, questionHeight, kPlace);
  y += questionHeight + Scale(kRadioGap);
  // An answer wider than the window may grow takes the lines it wraps to beside the circle.
  const int radioRoom = content - Scale(kMargin);
  for (const int id : std::initializer_list<int>{kForMeRBtn, kForAllRBtn}) {
    HWND radio = Control(id);
    const bool wraps = radioWidth(id) > radioRoom;
    const LONG style = GetWindowLongW(radio, GWL_STYLE);
    SetWindowLongW(radio, GWL_STYLE, wraps ? (style | BS_MULTILINE) : (style & ~BS_MULTILINE));
    const int lines = wraps ? linesOf(formFont_.get(), WindowText(radio), radioRoom - Scale(kRadioMark) - Scale(kRadioSlack)) : 1;
    const int height = wraps ? std::max(Scale(kRadioHeight), lines * lineHeight + Scale(4)) : Scale(kRadioHeight);
    SetWindowPos(radio, nullptr, left + Scale(kMargin), y, radioRoom, height, kPlace);
    y += height + Scale(kRadioGap);
  }
  y += Scale(kSection);
  const int clientWidth = content + 2 * Scale(kMargin);
  const int exitLeft = clientWidth - Scale(kMargin) - buttonWidth;
  SetWindowPos(Control(kExitBtn), nullptr, exitLeft, y, buttonWidth, Scale(kButtonHeight), kPlace);
  SetWindowPos(Control(kNextBtn), nullptr, exitLeft - Scale(kButtonGap) - buttonWidth, y, buttonWidth,
               Scale(kButtonHeight), kPlace);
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
  // The labels draw in the reading order of the language, as the wizard's do after it.
  SetRightToLeftReading(question.catalog.rightToLeft);
  ScopeWindow window(question);
  if (!window.Create(instance)) return std::nullopt;
  return window.Run(showCommand);
}

}  // namespace instkit::wizard
