#include "wizard/main_form.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "package/license_text.h"
#include "package/package_validator.h"
#include "base/failure.h"
#include "wizard/browse_folder.h"
#include "wizard/control_ids.h"
#include "wizard/controls.h"
#include "wizard/form_layout.h"
#include "wizard/install_data.h"
#include "wizard/logic/folder_space.h"
#include "wizard/logic/language.h"
#include "wizard/measured_text.h"
#include "wizard/message_box.h"

#if INSTKIT_WIZARD_HAS_ENGINE
#include "platform/win32/win32_platform.h"
#endif

namespace instkit::wizard {

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// The window's pixels per inch: GetDpiForWindow where the system has it (Windows 10
// 1607 on), else the screen's LOGPIXELSY.
UINT WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow) {
    if (UINT dpi = getDpiForWindow(hwnd)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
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

bool IsClick(Kind kind) { return kind == Kind::Button || kind == Kind::RadioButton; }

}  // namespace

TMainForm::~TMainForm() {
  if (hwnd_) DestroyWindow(hwnd_);
  DestroyFonts();
  if (icon_) DestroyIcon(icon_);
}

// ---- Window --------------------------------------------------------------------------

bool TMainForm::Create(HINSTANCE instance) {
  instance_ = instance;
  if (!RegisterControlClasses(instance)) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TMainForm::WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kMainWindowClass;
  if (!RegisterClassExW(&wc)) return false;

  hwnd_ = CreateWindowExW(kFormExStyle, kMainWindowClass, kFormCaption, kFormStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  dpi_ = WindowDpi(hwnd_);
  CreateFonts();
  CreateControls();
  ApplyTabOrder();
  Layout();
  FormCreate();
  return true;
}

void TMainForm::Show(int showCommand) {
  // Centred on the desktop (the primary screen) at the size this DPI gives.
  const SIZE size = WindowSizeFor(Scale(kClientWidth), Scale(kClientHeight), dpi_);
  const int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, showCommand);
  UpdateWindow(hwnd_);
  shown_ = true;
  if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);
  FormShow();
}

LRESULT CALLBACK TMainForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  TMainForm* form = nullptr;
  if (message == WM_NCCREATE) {
    form = static_cast<TMainForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  } else {
    form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Nothing may unwind into user32.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(kNextBtn, DC_HASDEFID);
    case DM_SETDEFID:
      return TRUE;  // the default button stays NextBtn
    case WM_CTLCOLORSTATIC:
      // A read-only memo keeps the window colour; read-only edits take the button face.
      if (reinterpret_cast<HWND>(lParam) == Control(kLicenseMemo)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
      } else if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_) &&
                 IsWindowEnabled(lastFocus_)) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      Layout();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (FormCloseQuery()) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// ---- Construction --------------------------------------------------------------------

void TMainForm::CreateControls() {
  for (const ControlSpec& spec : FormControls()) {
    HWND parent = spec.parent == kFormId ? hwnd_ : Control(spec.parent);
    const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id));
    const wchar_t* caption = spec.caption ? spec.caption : L"";
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (spec.options & kTabStop) style |= WS_TABSTOP;
    if (spec.options & kDisabled) style |= WS_DISABLED;
    HWND created = nullptr;
    switch (spec.kind) {
      case Kind::Label: {
        LabelData data{spec.options};
        created = CreateWindowExW(0, kLabelClass, caption, style, 0, 0, 0, 0, parent, id, instance_, &data);
        break;
      }
      case Kind::Bevel:
        created = CreateWindowExW(0, kBevelClass, L"", style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::Image:
        created = CreateWindowExW(0, WC_STATICW, L"", style | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL,
                                  0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::Panel: {
        PanelData data{spec.tag, (spec.options & kBevelsLowRaised) != 0};
        // Pages start hidden; SetPage shows one. WS_GROUP ends the radio group before them.
        created = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                                  (style & ~WS_VISIBLE) | WS_GROUP | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, id,
                                  instance_, &data);
        break;
      }
      case Kind::Button:
        style |= WS_GROUP | ((spec.options & kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        created = CreateWindowExW(0, WC_BUTTONW, caption, style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
      case Kind::RadioButton:
        style |= BS_AUTORADIOBUTTON | ((spec.options & kGroupStart) ? WS_GROUP : 0);
        created = CreateWindowExW(0, WC_BUTTONW, caption, style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        if (created && (spec.options & kChecked)) SendMessageW(created, BM_SETCHECK, BST_CHECKED, 0);
        break;
      case Kind::Memo:
        style |= WS_GROUP | ES_MULTILINE | ES_AUTOVSCROLL | ((spec.options & kReadOnly) ? ES_READONLY : 0) |
                 ((spec.options & kVerticalScroll) ? WS_VSCROLL : 0);
        created = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, caption, style, 0, 0, 0, 0, parent, id,
                                  instance_, nullptr);
        break;
      case Kind::GroupBox:
        created = CreateWindowExW(WS_EX_CONTROLPARENT, WC_BUTTONW, caption,
                                  style | WS_GROUP | WS_CLIPCHILDREN | BS_GROUPBOX, 0, 0, 0, 0, parent, id,
                                  instance_, nullptr);
        if (created) MakeContainer(created);
        break;
      case Kind::LabeledEdit: {
        LabelData labelData{kAutoSize};
        CreateWindowExW(0, kLabelClass, spec.labelCaption, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.labelId)), instance_, &labelData);
        style |= WS_GROUP | ES_AUTOHSCROLL | ((spec.options & kReadOnly) ? ES_READONLY : 0);
        created = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, caption, style, 0, 0, 0, 0, parent, id,
                                  instance_, nullptr);
        break;
      }
      case Kind::ProgressBar:
        created = CreateWindowExW(0, PROGRESS_CLASSW, L"", style, 0, 0, 0, 0, parent, id, instance_, nullptr);
        break;
    }
    (void)created;
  }
}

void TMainForm::ApplyTabOrder() {
  // The tab order of a window's children is their z-order, from the top.
  HWND previous = HWND_TOP;
  for (ControlId id : DirectTabOrder()) {
    HWND control = Control(id);
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
}

int TMainForm::Scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

void TMainForm::CreateFonts() {
  auto font = [this](int height, BYTE charset, const wchar_t* face) {
    return CreateFontW(-Scale(height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
  };
  formFont_ = font(11, DEFAULT_CHARSET, L"Tahoma");
  titleFont_ = font(21, RUSSIAN_CHARSET, L"Arial");
  memoFont_ = font(13, RUSSIAN_CHARSET, L"Arial");
}

void TMainForm::DestroyFonts() {
  for (HFONT* font : {&formFont_, &titleFont_, &memoFont_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

HFONT TMainForm::FontFor(int id) const {
  const ControlSpec* spec = FindSpec(id);
  if (!spec) return formFont_;
  switch (spec->font) {
    case FontKind::Title:
      return titleFont_;
    case FontKind::Memo:
      return memoFont_;
    case FontKind::Form:
      break;
  }
  return formFont_;
}

void TMainForm::Layout() {
  const HFONT oldFonts[] = {formFont_, titleFont_, memoFont_};
  formFont_ = titleFont_ = memoFont_ = nullptr;
  CreateFonts();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;
  for (const ControlSpec& spec : FormControls()) {
    HWND control = Control(spec.id);
    SetWindowPos(control, nullptr, Scale(spec.left), Scale(spec.top), Scale(spec.width), Scale(spec.height),
                 kPlace);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(spec.id)), TRUE);
    if (spec.kind == Kind::RadioButton) FitRadioButton(spec);
    if (spec.kind == Kind::LabeledEdit) {
      // The label sits above the edit, its width following its text.
      HWND label = Control(spec.labelId);
      SetWindowPos(label, nullptr, Scale(spec.left), Scale(spec.top - kEditLabelHeight - kEditLabelSpacing),
                   0, Scale(kEditLabelHeight), kPlace);
      SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), TRUE);
    }
  }
  if (!iconBytes_.empty()) {
    HICON resized = CreatePackageIcon(iconBytes_, Scale(32));
    SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(resized), 0);
    if (icon_) DestroyIcon(icon_);
    icon_ = resized;
  }
  for (HFONT font : oldFonts) {
    if (font) DeleteObject(font);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void TMainForm::FitRadioButton(const ControlSpec& spec) {
  // The table's widths hold the captions in Tahoma. Where the system has no Tahoma (Wine
  // without its own fonts gives a wider Arial-like face), "Я не принимаю условия
  // Лицензионного соглашения" needs more than 281 pixels and loses its last letter. Such
  // a radio button grows to what its caption needs, at most up to PrevBtn, the first
  // button of the row beside it; where the caption fits, the table's width stays.
  HWND control = Control(spec.id);
  int width = Scale(spec.width);
  SIZE ideal{};
  if (SendMessageW(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > width) {
    const int room = Scale(FindSpec(kPrevBtn)->left) - Scale(spec.left);
    width = std::max(width, std::min<int>(ideal.cx, room));
  }
  SetWindowPos(control, nullptr, 0, 0, width, Scale(spec.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Start-up ------------------------------------------------------------------------

void TMainForm::FormCreate() {
  ChooseLanguage();
  if (langIndex_ == kEnglish) {
    ApplyEnglishCaptions();
    // Layout fitted the radio buttons to their Russian captions.
    for (const ControlSpec& spec : FormControls()) {
      if (spec.kind == Kind::RadioButton) FitRadioButton(spec);
    }
  }
  messages_.Fill(langIndex_);
  if (langIndex_ == kEnglish) SetText(kInstallingLblEnglish.id, kInstallingLblEnglish.english);
  LoadPackage();
  SetPage(0);
}

void TMainForm::ChooseLanguage() {
  wchar_t buffer[4] = {};
  const int result = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buffer, 4);
  langIndex_ = ChooseLangIndex(result != 0, std::u16string_view(reinterpret_cast<const char16_t*>(buffer), 4),
                               [](std::u16string& text) {
                                 CharUpperBuffW(reinterpret_cast<LPWSTR>(text.data()),
                                                static_cast<DWORD>(text.size()));
                               });
}

void TMainForm::ApplyEnglishCaptions() {
  for (const EnglishCaption& row : EnglishCaptions()) {
    const std::wstring text = row.copyFrom ? Text(row.copyFrom) : std::wstring(row.english);
    if (row.id == kFormId) {
      SetWindowTextW(hwnd_, text.c_str());
    } else {
      SetText(row.id, text);
    }
  }
}

void TMainForm::LoadPackage() {
  try {
    // The whole package is walked and checked before anything of it reaches the
    // window: a package that fails is damaged as a whole.
    const std::span<const std::uint8_t> data = FindInstallData(instance_);
    package::PackageCheck check = package::ValidateCompressedPackage(data);
    if (check.fault) throw DamagedData(check.fault->message);
    const package::PackageHeader& header = check.header;
    HICON icon = header.icon.empty() ? nullptr : CreatePackageIcon(header.icon, Scale(32));
    const std::vector<std::uint8_t>& license = header.license[langIndex_];
    const std::u16string licenseText =
        license.empty() ? std::u16string() : package::DecodeLicense(license, DecodeAnsi);

    const std::wstring title = ToWide(header.title);
    SetWindowTextW(hwnd_, (Text(kFormId) + L" " + title).c_str());
    SetText(kTitleLbl, title);
    SetText(kInstallingLbl, Text(kInstallingLbl) + L" " + title);
    SendMessageW(Control(kImage), STM_SETICON, 0, 0);
    if (icon) {
      icon_ = icon;
      iconBytes_ = header.icon;
      SendMessageW(Control(kImage), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    SetText(kWelcomeLbl, ToWide(header.welcome[langIndex_]));
    if (!license.empty()) SetText(kLicenseMemo, ToWide(licenseText));
    const bool showUserData = header.showUserData != 0;
    SetVisible(kUserGBox, showUserData);
    SetVisible(kCheckNameEdit, showUserData);
    SetVisible(kCheckOrgEdit, showUserData);
    SetEditText(kInstallEdit, ToWide(header.defaultFolder));
    SetText(kSizeVLbl, ToWide(FormatKb(header.totalSize)));
    bodyOffset_ = check.bodyOffset;
    installData_ = data;
    // The bar measures the body's bytes; the package stays below 2 GiB, so 32 bits hold it.
    const auto range = static_cast<std::uint32_t>(check.packageSize - check.bodyOffset);
    SendMessageW(Control(kProgressBar), PBM_SETRANGE32, 0,
                 static_cast<LPARAM>(static_cast<std::int32_t>(range)));
  } catch (...) {
    ShowMessage(Msg::MsgDataCorrupted, Msg::MsgError, MB_ICONERROR);
    loadFailed_ = true;
  }
}

void TMainForm::FormShow() {
  if (loadFailed_) Close();
}

// ---- Pages ---------------------------------------------------------------------------

void TMainForm::ShowPanel(int page) {
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int tag = PanelTag(child);
    if (tag < 0) continue;  // not a page
    ShowWindow(child, tag == page ? SW_SHOWNA : SW_HIDE);
  }
}

void TMainForm::SetPage(std::uint8_t page) {
  ShowPanel(page);
  page_ = page;
  const bool firstPage = page == 0;
  SetVisible(kAgreeRBtn, firstPage);
  SetVisible(kDisagreeRBtn, firstPage);
  switch (page) {
    case 0:
      if (SendMessageW(Control(kDisagreeRBtn), BM_GETCHECK, 0, 0) != BST_CHECKED) {
        CheckRadioButton(hwnd_, kAgreeRBtn, kDisagreeRBtn, kDisagreeRBtn);
        LicenseRBtnClick();
      }
      Enable(kPrevBtn, false);
      SetText(kNextBtn, messages_[Msg::MsgNext]);
      Enable(kNextBtn, false);
      Enable(kExitBtn, true);
      break;
    case 1:
      if (Visible(kUserGBox)) SetFocus(Control(kNameEdit));
      Enable(kPrevBtn, true);
      SetText(kNextBtn, messages_[Msg::MsgNext]);
      Enable(kNextBtn, true);
      Enable(kExitBtn, true);
      break;
    case 2:
      Enable(kPrevBtn, true);
      SetText(kNextBtn, messages_[Msg::MsgInstall]);
      Enable(kNextBtn, true);
      Enable(kExitBtn, true);
      break;
    case 3:
      Enable(kPrevBtn, false);
      SetText(kNextBtn, messages_[Msg::MsgCancel]);
      Enable(kNextBtn, true);
      Enable(kExitBtn, false);
      break;
    case 4:
      Enable(kPrevBtn, false);
      SetText(kNextBtn, messages_[Msg::MsgFinish]);
      Enable(kNextBtn, true);
      Enable(kExitBtn, false);
      break;
    default:
      break;
  }
  KeepFocusReachable();
  if (page == 3) RunInstallation();
}

void TMainForm::RunInstallation() {
  cancelRequested_ = false;
  engine::InstallResult result = engine::InstallResult::Failed;
#if INSTKIT_WIZARD_HAS_ENGINE
  engine::InstallInput input;
  input.compressedPackage = std::make_unique<MemoryReader>(installData_);
  input.bodyOffset = bodyOffset_;
  input.installFolder = ToU16(Text(kInstallEdit));
  input.userName = ToU16(Text(kNameEdit));
  input.organization = ToU16(Text(kOrgEdit));
  input.title = ToU16(Text(kTitleLbl));
  input.langIndex = langIndex_;
  input.steps = {ToU16(messages_[Msg::MsgStepFolders]), ToU16(messages_[Msg::MsgStepFiles]),
                 ToU16(messages_[Msg::MsgStepKeys]), ToU16(messages_[Msg::MsgStepValues]),
                 ToU16(messages_[Msg::MsgStepShortcuts])};
  platform::win32::Win32Platform os;
  result = engine::Install(os, input, *this);
#endif
  switch (result) {
    case engine::InstallResult::Done:
      SetPage(4);
      break;
    case engine::InstallResult::Failed:
      ShowMessage(Msg::MsgInstallFailed, Msg::MsgError, MB_ICONERROR);
      page_ = 5;
      Close();
      break;
    case engine::InstallResult::Canceled:
      ShowMessage(Msg::MsgInstallCanceled, Msg::MsgCanceled, MB_ICONWARNING);
      page_ = 5;
      Close();
      break;
  }
}

void TMainForm::NextBtnClick() {
  switch (page_) {
    case 0:
      SetPage(1);
      break;
    case 1: {
      if (Visible(kUserGBox) && Text(kNameEdit).empty()) {
        ShowMessage(Msg::MsgNameRequired, Msg::MsgUserData, MB_ICONWARNING);
        SetFocus(Control(kNameEdit));
        return;
      }
      if (!FreeSpaceTest()) return;
      SetEditText(kInstallEdit, ToWide(WithTrailingBackslash(ToU16(Text(kInstallEdit)))));
      SetText(kCheckNameEdit, Text(kNameEdit));
      SetText(kCheckOrgEdit, Text(kOrgEdit));
      SetText(kCheckInstallEdit, Text(kInstallEdit));
      SetPage(2);
      break;
    }
    case 2:
      SetPage(3);
      break;
    case 3:
      if (ShowMessage(Msg::MsgCancelConfirm, Msg::MsgCancelCaption, MB_ICONWARNING | MB_YESNO) == IDYES) {
        cancelRequested_ = true;
      }
      break;
    case 4:
      Close();
      break;
    default:
      break;
  }
}

void TMainForm::PrevBtnClick() { SetPage(static_cast<std::uint8_t>(page_ - 1)); }

void TMainForm::LicenseRBtnClick() {
  Enable(kNextBtn, SendMessageW(Control(kAgreeRBtn), BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void TMainForm::ExitBtnClick() {
  if (ShowMessage(Msg::MsgExitConfirm, Msg::MsgExitCaption, MB_ICONWARNING | MB_YESNO) == IDYES) Close();
}

bool TMainForm::FormCloseQuery() {
  if (page_ == 3) {
    // No close during the installation: the request becomes the cancel question.
    NextBtnClick();
    return false;
  }
  return true;
}

void TMainForm::Close() {
  if (hwnd_) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// ---- Folder and free space -----------------------------------------------------------

void TMainForm::InstallEditChange() {
  const std::u16string drive = DrivePart(ToU16(Text(kInstallEdit)));
  ULARGE_INTEGER freeToCaller{};
  ULARGE_INTEGER total{};
  std::uint64_t freeBytes = 0;
  if (!drive.empty() &&
      GetDiskFreeSpaceExW(ToWide(FreeSpaceQueryPath(drive)).c_str(), &freeToCaller, &total, nullptr)) {
    freeBytes = freeToCaller.QuadPart;
  }
  SetText(kFreeVLbl, ToWide(FormatKb(freeBytes)));
}

void TMainForm::BrowseBtnClick() {
  std::wstring chosen;
  if (BrowseForFolder(hwnd_, messages_[Msg::MsgSelectFolder], Text(kInstallEdit), chosen)) {
    SetEditText(kInstallEdit, chosen);
  }
}

bool TMainForm::FreeSpaceTest() {
  if (FreeSpaceSuffices(ToU16(Text(kFreeVLbl)), ToU16(Text(kSizeVLbl)))) return true;
  ShowMessage(Msg::MsgNoSpace, Msg::MsgNoSpaceCaption, MB_ICONWARNING);
  SetFocus(Control(kInstallEdit));
  return false;
}

// ---- Events --------------------------------------------------------------------------

void TMainForm::OnCommand(int id, int code) {
  // Enter and Esc arrive as IDOK and IDCANCEL; each presses its button while enabled.
  if (id == IDOK) id = kNextBtn;
  if (id == IDCANCEL) id = kExitBtn;
  const ControlSpec* spec = FindSpec(id);
  if (!spec) return;
  if (IsClick(spec->kind)) {
    if (code != BN_CLICKED) return;
    HWND button = Control(id);
    if (!IsWindowEnabled(button) || !IsWindowVisible(button)) return;
  } else if (spec->kind == Kind::LabeledEdit) {
    if (code != EN_CHANGE) return;
  }
  switch (spec->event) {
    case Event::NextBtnClick:
      NextBtnClick();
      break;
    case Event::PrevBtnClick:
      PrevBtnClick();
      break;
    case Event::ExitBtnClick:
      ExitBtnClick();
      break;
    case Event::LicenseRBtnClick:
      LicenseRBtnClick();
      break;
    case Event::BrowseBtnClick:
      BrowseBtnClick();
      break;
    case Event::InstallEditChange:
      InstallEditChange();
      break;
    case Event::None:
      break;
  }
}

// ---- InstallObserver -----------------------------------------------------------------

void TMainForm::SetStep(const std::u16string& text) {
  SetText(kCurrentStepLbl, ToWide(text));
  // Repainted now: the queue is not pumped before the next item ends.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TMainForm::SetProgress(std::uint32_t position) {
  SendMessageW(Control(kProgressBar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TMainForm::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // left for the outer loop
      return;
    }
    if (!hwnd_ || !IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// ---- Helpers -------------------------------------------------------------------------

HWND TMainForm::Control(int id) const {
  if (id == kFormId) return hwnd_;
  const ControlSpec* spec = FindSpec(id);
  HWND parent = hwnd_;
  if (!spec) {
    // An edit's label: it shares its edit's parent.
    for (const ControlSpec& s : FormControls()) {
      if (s.labelId == id) spec = &s;
    }
    if (!spec) return nullptr;
    return spec->parent == kFormId ? GetDlgItem(hwnd_, id) : GetDlgItem(Control(spec->parent), id);
  }
  if (spec->parent != kFormId) parent = Control(spec->parent);
  return GetDlgItem(parent, id);
}

std::wstring TMainForm::Text(int id) const { return WindowText(Control(id)); }

void TMainForm::SetText(int id, const std::wstring& text) { SetWindowTextW(Control(id), text.c_str()); }

void TMainForm::SetEditText(int id, const std::wstring& text) {
  if (Text(id) != text) SetText(id, text);
}

bool TMainForm::Visible(int id) const { return (GetWindowLongW(Control(id), GWL_STYLE) & WS_VISIBLE) != 0; }

void TMainForm::Enable(int id, bool enabled) { EnableWindow(Control(id), enabled ? TRUE : FALSE); }

void TMainForm::SetVisible(int id, bool visible) {
  const int command = visible ? SW_SHOWNA : SW_HIDE;
  ShowWindow(Control(id), command);
  const ControlSpec* spec = FindSpec(id);
  if (spec && spec->kind == Kind::LabeledEdit) ShowWindow(Control(spec->labelId), command);
}

int TMainForm::ShowMessage(Msg text, Msg caption, UINT flags) {
  return ShowMessageBox(hwnd_, messages_[text], messages_[caption], flags);
}

void TMainForm::KeepFocusReachable() {
  // A hidden or disabled control keeps the focus it had and the keyboard goes dead;
  // the focus moves to Next, or else to the first control Tab reaches.
  HWND focus = GetFocus();
  if (!shown_ || !focus || !IsChild(hwnd_, focus)) return;
  if (IsWindowVisible(focus) && IsWindowEnabled(focus)) return;
  HWND next = Control(kNextBtn);
  if (!IsWindowEnabled(next)) next = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (next) SetFocus(next);
}

}  // namespace instkit::wizard
