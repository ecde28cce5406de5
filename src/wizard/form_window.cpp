#include "wizard/form_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "platform/win32/callback_guard.h"
#include "platform/win32/gdi_scopes.h"
#include "platform/win32/system_function.h"
#include "wizard/controls.h"
#include "wizard/install_data.h"
#include "base/wide.h"
#include "wizard/logic/text_wrap.h"
#include "wizard/measured_text.h"

namespace instkit::wizard {

namespace {

using platform::win32::SystemFunction;
using platform::win32::UniqueFont;
using platform::win32::UniqueIcon;

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// The window's pixels per inch: GetDpiForWindow where the system has it (Windows 10
// 1607 on), else the screen's LOGPIXELSY.
UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    if (UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  const platform::win32::WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.dc(), LOGPIXELSY);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The outer size of the window for a client area at a DPI.
SIZE WindowSizeFor(int clientWidth, int clientHeight, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = SystemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rc{0, 0, clientWidth, clientHeight};
  if (!adjustForDpi || !adjustForDpi(&rc, kFormStyle, FALSE, kFormExStyle, dpi)) {
    AdjustWindowRectEx(&rc, kFormStyle, FALSE, kFormExStyle);
  }
  return {rc.right - rc.left, rc.bottom - rc.top};
}

HMENU MenuId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

}  // namespace

FormWindow::~FormWindow() { Destroy(); }

void FormWindow::Destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

bool FormWindow::Create(HINSTANCE instance, FormHandler& handler, const LanguageLook& look) {
  instance_ = instance;
  look_ = look;
  handler_ = &handler;
  if (!RegisterControlClasses(instance)) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = platform::win32::OwnedWindowProc<FormWindow>;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kMainWindowClass;
  if (!RegisterClassExW(&wc)) return false;

  // A mirrored window's children are mirrored too (they inherit WS_EX_LAYOUTRTL).
  CreateWindowExW(kFormExStyle | LayoutStyleOf(look_), kMainWindowClass, kFormCaption, kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);
  CreateControls();
  ApplyTabOrder();
  Layout();
  return true;
}

void FormWindow::Show(int showCommand) {
  const SIZE size = WindowSizeFor(Scale(kClientWidth), Scale(kClientHeight) + extraHeight_, dpi_);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, showCommand);
  UpdateWindow(hwnd_);
  if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);
}

LRESULT FormWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      hwnd_ = hwnd;
      break;
    case DM_GETDEFID:
      return MAKELRESULT(DefaultButton(), DC_HASDEFID);
    case DM_SETDEFID:
      return TRUE;  // the default button stays the table's
    case WM_CTLCOLORSTATIC: {
      // A read-only edit is drawn on the button face unless the table keeps it on the
      // window colour (the licence text).
      const ControlSpec* spec = FindSpec(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
      if (spec && (spec->kind == Kind::Memo || spec->kind == Kind::LabeledEdit) &&
          (spec->options & kReadOnly) && !(spec->options & kBtnFaceColour) &&
          Control(spec->id) == reinterpret_cast<HWND>(lParam)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      Layout();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // The suggestion keeps the old size's proportion; the texts may need another height.
      const SIZE size = WindowSizeFor(Scale(kClientWidth), Scale(kClientHeight) + extraHeight_, dpi_);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      if (handler_) handler_->OnMessage(message, wParam, lParam);
      return 0;
  }
  if (handler_) {
    if (std::optional<LRESULT> answer = handler_->OnMessage(message, wParam, lParam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Building ------------------------------------------------------------------------

void FormWindow::CreateControls() {
  // Text reads right to left in a right-to-left language, except in the edits, which hold
  // folders and names.
  const DWORD reading = look_.rightToLeft ? WS_EX_RTLREADING : 0;
  for (const ControlSpec& spec : FormControls()) {
    HWND parent = spec.parent == kFormId ? hwnd_ : Control(spec.parent);
    const HMENU id = MenuId(spec.id);
    const wchar_t* caption = spec.caption ? spec.caption : L"";
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (spec.options & kTabStop) style |= WS_TABSTOP;
    if (spec.options & kDisabled) style |= WS_DISABLED;
    switch (spec.kind) {
      case Kind::Label: {
        HWND created = CreateLabel(parent, spec.id, caption, style, spec.options);
        // A size ("234 Kb") reads left to right in any language: not mirrored, its text is
        // drawn as in a left-to-right window.
        const bool size = spec.id == kSizeVLbl || spec.id == kFreeVLbl;
        if (created && reading) {
          const LONG ex = GetWindowLongW(created, GWL_EXSTYLE);
          SetWindowLongW(created, GWL_EXSTYLE, size ? (ex & ~WS_EX_LAYOUTRTL) : (ex | reading));
        }
        break;
      }
      case Kind::Bevel:
        CreateWindowExW(0, kBevelClass, L"", style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::Image:
        CreateWindowExW(0, WC_STATICW, L"", style | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL, 0, 0, 0, 0,
                        parent, id, instance_, nullptr);
        break;
      case Kind::Panel: {
        PanelData data{spec.tag, (spec.options & kBevelsLowRaised) != 0};
        // Pages start hidden; SetPage shows one. WS_GROUP ends the radio group before them.
        CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                        (style & ~WS_VISIBLE) | WS_GROUP | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, id, instance_,
                        &data);
        break;
      }
      case Kind::Button:
        style |= WS_GROUP | ((spec.options & kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        CreateWindowExW(reading, WC_BUTTONW, caption, style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::RadioButton: {
        style |= BS_AUTORADIOBUTTON | ((spec.options & kGroupStart) ? WS_GROUP : 0);
        HWND created =
            CreateWindowExW(reading, WC_BUTTONW, caption, style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        if (created && (spec.options & kChecked)) SendMessageW(created, BM_SETCHECK, BST_CHECKED, 0);
        break;
      }
      case Kind::Memo: {
        style |= WS_GROUP | ES_MULTILINE | ES_AUTOVSCROLL | ((spec.options & kReadOnly) ? ES_READONLY : 0) |
                 ((spec.options & kVerticalScroll) ? WS_VSCROLL : 0);
        HWND created = CreateWindowExW(WS_EX_CLIENTEDGE | reading, WC_EDITW, caption, style, 0, 0, 0, 0, parent,
                                       id, instance_, nullptr);
        if (created) LeaveDialogKeysToWindow(created);
        break;
      }
      case Kind::GroupBox: {
        HWND created = CreateWindowExW(WS_EX_CONTROLPARENT | reading, WC_BUTTONW, caption,
                                       style | WS_GROUP | WS_CLIPCHILDREN | BS_GROUPBOX, 0, 0, 0, 0, parent,
                                       id, instance_, nullptr);
        if (created) MakeContainer(created);
        break;
      }
      case Kind::LabeledEdit: {
        // Just before its edit in z-order: a screen reader names the edit by it.
        HWND label = CreateLabel(parent, spec.labelId, spec.labelCaption, WS_CHILD | WS_VISIBLE, kAutoSize);
        if (label && reading) SetWindowLongW(label, GWL_EXSTYLE, GetWindowLongW(label, GWL_EXSTYLE) | reading);
        style |= WS_GROUP | ES_AUTOHSCROLL | ((spec.options & kReadOnly) ? ES_READONLY : 0);
        // A folder reads left to right in any language: its edit is not mirrored.
        const bool folder = spec.id == kInstallEdit || spec.id == kCheckInstallEdit;
        CreateWindowExW(WS_EX_CLIENTEDGE | (folder ? WS_EX_NOINHERITLAYOUT : 0), WC_EDITW, caption, style, 0, 0, 0,
                        0, parent, id, instance_, nullptr);
        if (folder && look_.rightToLeft) {
          HWND edit = Control(spec.id);
          SetWindowLongW(edit, GWL_EXSTYLE, GetWindowLongW(edit, GWL_EXSTYLE) & ~WS_EX_LAYOUTRTL);
        }
        break;
      }
      case Kind::ProgressBar:
        CreateWindowExW(0, PROGRESS_CLASSW, L"", style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::CheckBox:
        style |= WS_GROUP | BS_AUTOCHECKBOX | BS_MULTILINE | BS_TOP;
        CreateWindowExW(0, WC_BUTTONW, caption, style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
    }
  }
}

void FormWindow::ApplyTabOrder() {
  // The tab order of a window's children is their z-order, from the top.
  HWND previous = HWND_TOP;
  for (ControlId id : DirectTabOrder()) {
    HWND control = Control(id);
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
}

int FormWindow::Scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

HFONT FormWindow::FontFor(FontKind kind) const {
  switch (kind) {
    case FontKind::Title:
      return titleFont_.get();
    case FontKind::Memo:
      return memoFont_.get();
    case FontKind::Form:
      break;
  }
  return formFont_.get();
}

void FormWindow::Layout() {
  // The controls let go of the old fonts before they are deleted.
  const UniqueFont oldFonts[] = {std::move(formFont_), std::move(titleFont_), std::move(memoFont_)};
  auto font = [this](int height, BYTE charset, const wchar_t* face) {
    return UniqueFont(CreateLookFont(look_, -Scale(height), charset, face));
  };
  formFont_ = font(11, DEFAULT_CHARSET, L"Tahoma");
  titleFont_ = font(21, RUSSIAN_CHARSET, L"Arial");
  memoFont_ = font(13, RUSSIAN_CHARSET, L"Arial");
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), FALSE);
  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
  for (const ControlSpec& spec : FormControls()) {
    HWND control = Control(spec.id);
    SetWindowPos(control, nullptr, Scale(spec.left), Scale(spec.top), Scale(spec.width), Scale(spec.height),
                 kPlace);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(spec.font)), TRUE);
    if (spec.kind == Kind::RadioButton) FitRadioButton(spec);
    if (spec.kind == Kind::LabeledEdit) {
      // The label sits above the edit, its width following its text.
      HWND label = Control(spec.labelId);
      SetWindowPos(label, nullptr, Scale(spec.left), Scale(spec.top - kEditLabelHeight - kEditLabelSpacing),
                   0, Scale(kEditLabelHeight), kPlace);
      SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.get()), TRUE);
    }
  }
  FitToTexts();  // the check boxes too, below their labels
  if (!iconBytes_.empty()) {
    UniqueIcon resized = CreatePackageIcon(iconBytes_, Scale(32));
    SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(resized.get()), 0);
    icon_ = std::move(resized);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void FormWindow::FitRadioButton(const ControlSpec& spec) {
  // The table's widths hold the captions in Tahoma. Where the system has no Tahoma (Wine
  // without its own fonts gives a wider Arial-like face), "Я не принимаю условия
  // Лицензионного соглашения" needs more than 281 pixels and loses its last letter. Such
  // a radio button grows to what its caption needs, at most up to PrevBtn, the first
  // button of the row beside it; where the caption fits, the table's width stays, unless
  // the row of buttons has widened for longer captions and Back now starts inside it: then
  // the radio button ends where Back starts, as it would otherwise paint over Back's edge.
  HWND control = Control(spec.id);
  RECT prev{};
  GetWindowRect(Control(kPrevBtn), &prev);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&prev), 2);
  // Mirrored, the Back button's left edge in the window's own coordinates is its right one
  // on the screen.
  const int prevLeft = std::min(prev.left, prev.right);
  const int room = (prevLeft > 0 ? prevLeft : Scale(FindSpec(kPrevBtn)->left)) - Scale(spec.left);
  int width = Scale(spec.width);
  SIZE ideal{};
  if (SendMessageW(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > width) {
    width = std::max(width, std::min<int>(ideal.cx, room));
  }
  if (room > 0) width = std::min(width, room);
  SetWindowPos(control, nullptr, 0, 0, width, Scale(spec.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::ApplyTexts(const lang::Catalog& catalog, const std::u16string& title) {
  using lang::TextKey;
  for (const CaptionKey& row : CaptionKeys()) {
    SetText(row.id, ToWide(lang::TextOf(catalog, row.key, {{"title", title}})));
  }
  nextCaptions_.clear();
  for (TextKey key : {TextKey::NextButton, TextKey::InstallButton, TextKey::CancelButton, TextKey::FinishButton}) {
    nextCaptions_.push_back(ToWide(catalog[key]));
  }
  FitToTexts();
}

int FormWindow::TextWidth(HWND control, const std::wstring& text) const {
  const platform::win32::WindowDc dc(control);
  const platform::win32::SelectedObject font(dc.dc(),
                                             reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  return MeasuredWidth(dc.dc(), text) + TrailingOverhang(dc.dc(), text);
}

// The table's places hold the English and Russian texts. Longer ones move what follows them:
// - the row of buttons (Back, Next, Exit) takes one width, the table's or what the widest
//   caption needs with the push button's margins, and stays against the right edge (the left
//   one, mirrored);
// - the licence radio buttons then grow up to Back (FitRadioButton); where a caption needs
//   more than that, both take two lines, the window grows below the pages as far as they
//   need, and the row of buttons stays centred beside them;
// - Browse grows towards the folder field, which gives up the room;
// - a size value starts after its label when the label reaches past the table's place;
// - the review page's two lines above the frame take the lines they wrap to, and what lies
//   below them moves down as far.
void FormWindow::FitToTexts() {
  if (!hwnd_) return;
  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
  const auto move = [this](int id, int left, int top, int width, int height) {
    SetWindowPos(Control(id), nullptr, left, top, width, height, kPlace);
  };
  const int margins = Scale(16);

  // The row of buttons.
  int buttonWidth = Scale(FindSpec(kNextBtn)->width);
  HWND next = Control(kNextBtn);
  for (const std::wstring& caption : nextCaptions_) buttonWidth = std::max(buttonWidth, TextWidth(next, caption) + margins);
  for (int id : {kPrevBtn, kExitBtn}) buttonWidth = std::max(buttonWidth, TextWidth(Control(id), Text(id)) + margins);
  const ControlSpec& exit = *FindSpec(kExitBtn);
  const int gap = Scale(FindSpec(kNextBtn)->left) - Scale(FindSpec(kPrevBtn)->left) - Scale(FindSpec(kPrevBtn)->width);
  const int exitLeft = Scale(exit.left + exit.width) - buttonWidth;
  const int nextLeft = exitLeft - gap - buttonWidth;
  const int prevLeft = nextLeft - gap - buttonWidth;
  move(kExitBtn, exitLeft, Scale(exit.top), buttonWidth, Scale(exit.height));
  move(kNextBtn, nextLeft, Scale(exit.top), buttonWidth, Scale(exit.height));
  move(kPrevBtn, prevLeft, Scale(exit.top), buttonWidth, Scale(exit.height));
  const ControlSpec& agree = *FindSpec(kAgreeRBtn);
  const ControlSpec& disagree = *FindSpec(kDisagreeRBtn);
  const int checkMark = Scale(17);
  const int room = prevLeft - Scale(agree.left) - Scale(4);
  bool twoLines = false;
  for (int id : {kAgreeRBtn, kDisagreeRBtn}) twoLines = twoLines || TextWidth(Control(id), Text(id)) + checkMark > room;
  int extra = 0;
  if (!twoLines) {
    for (const ControlSpec* spec : {&agree, &disagree}) {
      SetWindowLongW(Control(spec->id), GWL_STYLE, GetWindowLongW(Control(spec->id), GWL_STYLE) & ~BS_MULTILINE);
      move(spec->id, Scale(spec->left), Scale(spec->top), Scale(spec->width), Scale(spec->height));
      FitRadioButton(*spec);
    }
  } else {
    TEXTMETRICW metrics{};
    {
      const platform::win32::WindowDc dc(Control(kAgreeRBtn));
      const platform::win32::SelectedObject font(dc.dc(), reinterpret_cast<HFONT>(SendMessageW(
                                                              Control(kAgreeRBtn), WM_GETFONT, 0, 0)));
      GetTextMetricsW(dc.dc(), &metrics);
    }
    const int height = 2 * static_cast<int>(metrics.tmHeight) + Scale(2);
    const int agreeTop = Scale(agree.top);
    const int disagreeTop = agreeTop + height + Scale(disagree.top - agree.top - agree.height);
    for (const auto& [id, top] : {std::pair{int{kAgreeRBtn}, agreeTop}, std::pair{int{kDisagreeRBtn}, disagreeTop}}) {
      SetWindowLongW(Control(id), GWL_STYLE, GetWindowLongW(Control(id), GWL_STYLE) | BS_MULTILINE);
      move(id, Scale(agree.left), top, room, height);
    }
    const int bottom = disagreeTop + height + (Scale(kClientHeight) - Scale(disagree.top + disagree.height));
    extra = std::max(0, bottom - Scale(kClientHeight));
    const int buttonTop = (agreeTop + disagreeTop + height) / 2 - Scale(exit.height) / 2;
    for (const auto& [id, left] : {std::pair{int{kPrevBtn}, prevLeft}, std::pair{int{kNextBtn}, nextLeft},
                                   std::pair{int{kExitBtn}, exitLeft}}) {
      move(id, left, buttonTop, buttonWidth, Scale(exit.height));
    }
  }
  if (extra != extraHeight_) {
    extraHeight_ = extra;
    if (IsWindowVisible(hwnd_)) {
      const SIZE size = WindowSizeFor(Scale(kClientWidth), Scale(kClientHeight) + extraHeight_, dpi_);
      SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | kPlace);
    }
  }

  // Browse and the folder field.
  const ControlSpec& browse = *FindSpec(kBrowseBtn);
  const ControlSpec& folder = *FindSpec(kInstallEdit);
  const int browseWidth = std::max(Scale(browse.width), TextWidth(Control(kBrowseBtn), Text(kBrowseBtn)) + margins);
  const int browseLeft = Scale(browse.left + browse.width) - browseWidth;
  move(kBrowseBtn, browseLeft, Scale(browse.top), browseWidth, Scale(browse.height));
  move(kInstallEdit, Scale(folder.left), Scale(folder.top),
       browseLeft - (Scale(browse.left) - Scale(folder.left + folder.width)) - Scale(folder.left), Scale(folder.height));

  // The size values after their labels.
  const ControlSpec& sizeValue = *FindSpec(kSizeVLbl);
  const ControlSpec& sizeLabel = *FindSpec(kSizeLbl);
  int valueLeft = Scale(sizeValue.left);
  for (int id : {kSizeLbl, kFreeLbl}) {
    valueLeft = std::max(valueLeft, Scale(sizeLabel.left) + TextWidth(Control(id), Text(id)) + Scale(8));
  }
  const int valueRight = std::max(valueLeft + Scale(sizeValue.width),
                                  Scale(FindSpec(kInstallGBox)->width) - Scale(sizeLabel.left));
  for (int id : {kSizeVLbl, kFreeVLbl}) {
    const ControlSpec& spec = *FindSpec(id);
    const int width = valueLeft == Scale(sizeValue.left) ? Scale(spec.width) : valueRight - valueLeft;
    move(id, valueLeft, Scale(spec.top), width, Scale(spec.height));
  }

  // The review page: the lines above the frame, and everything below them.
  int shift = 0;
  for (int id : {kReadyLbl1, kReadyLbl2}) {
    const ControlSpec& spec = *FindSpec(id);
    HWND label = Control(id);
    const platform::win32::WindowDc dc(label);
    const platform::win32::SelectedObject font(dc.dc(),
                                               reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.dc(), &metrics);
    const std::wstring text = Text(id);
    const std::size_t lines =
        WrapText(AsU16(text), Scale(spec.width), [&dc](std::u16string_view piece) {
          return MeasuredWidth(dc.dc(), AsWide(piece));
        }).size();
    const int height = std::max(Scale(spec.height), static_cast<int>(metrics.tmHeight) * static_cast<int>(lines));
    move(id, Scale(spec.left), Scale(spec.top) + shift, Scale(spec.width), height);
    shift += height - Scale(spec.height);
  }
  for (int id : {kBevel2, kCheckNameEdit, kCheckOrgEdit, kCheckInstallEdit, kUpgradeLbl}) {
    const ControlSpec& spec = *FindSpec(id);
    move(id, Scale(spec.left), Scale(spec.top) + shift, Scale(spec.width), Scale(spec.height));
    if (spec.kind == Kind::LabeledEdit) {
      SetWindowPos(Control(spec.labelId), nullptr, Scale(spec.left),
                   Scale(spec.top - kEditLabelHeight - kEditLabelSpacing) + shift, 0, Scale(kEditLabelHeight),
                   SWP_NOSIZE | kPlace);
    }
  }
  FitCheckBoxes();
}

void FormWindow::FitCheckBoxes() {
  for (const ControlSpec& spec : FormControls()) {
    if (spec.kind == Kind::CheckBox) FitCheckBox(spec);
  }
}

void FormWindow::FitCheckBox(const ControlSpec& spec) {
  const ControlSpec* above = FindSpec(spec.labelId);
  HWND control = Control(spec.id);
  if (above == nullptr || control == nullptr) return;
  int top = Scale(spec.top);
  int lines = 1;
  int lineHeight = Scale(13);
  {
    const platform::win32::WindowDc dc(control);
    const platform::win32::SelectedObject font(dc.dc(), formFont_.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.dc(), &metrics);
    lineHeight = metrics.tmHeight;
    const auto measure = [&dc](std::u16string_view piece) {
      return MeasuredWidth(dc.dc(),
                           std::wstring_view(reinterpret_cast<const wchar_t*>(piece.data()), piece.size()));
    };
    const std::wstring label = Text(spec.labelId);
    const auto labelLines =
        WrapText(std::u16string_view(reinterpret_cast<const char16_t*>(label.data()), label.size()),
                 Scale(above->width), measure);
    top = Scale(above->top) + static_cast<int>(labelLines.size()) * lineHeight + Scale(kCheckBoxGap);
    // The caption wraps beside the box (13 pixels at 96 DPI) and its gap, as the button
    // draws it; a long one takes as many lines as the measured text needs.
    const std::wstring caption = Text(spec.id);
    const int textWidth = Scale(spec.width) - Scale(13 + 6);
    lines = static_cast<int>(
        WrapText(std::u16string_view(reinterpret_cast<const char16_t*>(caption.data()), caption.size()),
                 std::max(textWidth, 1), measure)
            .size());
  }
  const int height = std::max(Scale(spec.height), lines * lineHeight + Scale(4));
  SetWindowPos(control, nullptr, Scale(spec.left), top, Scale(spec.width), height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::SetImage(UniqueIcon icon, std::vector<std::uint8_t> ico) {
  SendMessageW(Control(kImage), STM_SETICON, 0, 0);
  if (!icon) return;
  SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
  icon_ = std::move(icon);
  iconBytes_ = std::move(ico);
}

// ---- Controls ------------------------------------------------------------------------

HWND FormWindow::Control(int id) const {
  if (id == kFormId) return hwnd_;
  const ControlSpec* spec = FindSpec(id);
  if (!spec) {
    // An edit's label: it shares its edit's parent.
    for (const ControlSpec& s : FormControls()) {
      if (s.labelId == id) spec = &s;
    }
    if (!spec) return nullptr;
  }
  return GetDlgItem(spec->parent == kFormId ? hwnd_ : Control(spec->parent), id);
}

std::wstring FormWindow::Text(int id) const { return WindowText(Control(id)); }

void FormWindow::SetText(int id, const std::wstring& text) { SetWindowTextW(Control(id), text.c_str()); }

void FormWindow::SetEditText(int id, const std::wstring& text) {
  if (Text(id) != text) SetText(id, text);
}

bool FormWindow::Visible(int id) const { return (GetWindowLongW(Control(id), GWL_STYLE) & WS_VISIBLE) != 0; }

bool FormWindow::Checked(int id) const { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void FormWindow::SetChecked(int id, bool checked) {
  SendMessageW(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void FormWindow::Enable(int id, bool enabled) { EnableWindow(Control(id), enabled ? TRUE : FALSE); }

void FormWindow::SetVisible(int id, bool visible) {
  const int command = visible ? SW_SHOWNA : SW_HIDE;
  ShowWindow(Control(id), command);
  const ControlSpec* spec = FindSpec(id);
  if (spec && spec->kind == Kind::LabeledEdit) ShowWindow(Control(spec->labelId), command);
}

}  // namespace instkit::wizard
