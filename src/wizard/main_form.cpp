#include "wizard/main_form.h"

#include <commctrl.h>

#include <exception>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "package/license_text.h"
#include "package/package_validator.h"
#include "platform/win32/win32_platform.h"
#include "program/files_in_use.h"
#include "program/finish_start.h"
#include "program/language.h"
#include "program/setup_package.h"
#include "program/setup_run.h"
#include "program/catalog_texts.h"
#include "program/upgrade_text.h"
#include "program/win32/language_look.h"
#include "wizard/browse_folder.h"
#include "wizard/control_ids.h"
#include "wizard/controls.h"
#include "wizard/form_layout.h"
#include "wizard/install_data.h"
#include "wizard/logic/folder_space.h"
#include "wizard/message_box.h"
#include "wizard/pages.h"
#include "wizard/setup_language.h"

namespace instkit::wizard {

namespace {

using lang::TextKey;

bool IsClick(Kind kind) { return kind == Kind::Button || kind == Kind::RadioButton; }

}  // namespace

TMainForm::~TMainForm() {
  checkThread_.Stop();
  form_.Destroy();
}

// ---- Window --------------------------------------------------------------------------

bool TMainForm::Create(HINSTANCE instance) {
  instance_ = instance;
  if (!form_.Create(instance, *this, LookOf(*catalog_))) return false;
  FormCreate();
  return true;
}

void TMainForm::Show(int showCommand) {
  form_.Show(showCommand);
  shown_ = true;
  FormShow();
}

std::optional<LRESULT> TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
      } else if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_) &&
                 IsWindowEnabled(lastFocus_)) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (FormCloseQuery()) DestroyWindow(Handle());
      return 0;
    case WM_DESTROY:
      PostQuitMessage(static_cast<int>(result_));
      return 0;
    case kCheckProgressMessage:
      CheckProgress(static_cast<std::uint64_t>(wParam));
      return 0;
    case kCheckDoneMessage:
      // wParam 1: the verdict again, once the box that held it back has closed.
      if (wParam == 0) {
        CheckDone();
      } else {
        ActOnCheck();
      }
      return 0;
  }
  return std::nullopt;
}

// ---- Start-up ------------------------------------------------------------------------

void TMainForm::FormCreate() {
  langIndex_ = EngineLangIndex(*catalog_);
  form_.ApplyTexts(*catalog_, u"");
  form_.SetVisible(kRunChk, false);  // until a run offers a program (OffersToStart)
  LoadPackage();
  SetPage(0);
}

void TMainForm::LoadPackage() {
  std::span<const std::uint8_t> data;
  try {
    // Start-up reads the header alone and fills the window from it; the rest of the
    // package is checked on a worker thread while the pages are read (CheckDone).
    data = FindInstallData(instance_);
    const package::PackageHeader header = ReadSetupHeader(data, bodyOffset_);
    scope_ = ReadSetupScope(data);
    platform::win32::UniqueIcon icon =
        header.icon.empty() ? platform::win32::UniqueIcon() : CreatePackageIcon(header.icon, form_.Scale(32));
    // Format 2's languages carry their own welcome and licence; format 1's two are slots.
    const package::PackageLanguage* own = nullptr;
    for (const package::PackageLanguage& language : header.languages) {
      if (language.catalog.code == catalog_->code) own = &language;
    }
    const std::vector<std::uint8_t>& license = own ? own->license : header.license[langIndex_];
    const std::u16string licenseText =
        license.empty() ? std::u16string() : package::DecodeLicense(license, DecodeAnsi);

    form_.ApplyTexts(*catalog_, header.title);
    form_.SetText(kTitleLbl, ToWide(header.title));
    form_.SetImage(std::move(icon), header.icon);
    form_.SetText(kWelcomeLbl, ToWide(own ? own->welcome : header.welcome[langIndex_]));
    if (!license.empty()) form_.SetText(kLicenseMemo, ToWide(licenseText));
    const bool showUserData = header.showUserData != 0;
    form_.SetVisible(kUserGBox, showUserData);
    form_.SetVisible(kCheckNameEdit, showUserData);
    form_.SetVisible(kCheckOrgEdit, showUserData);
    if (log_) log_->Write("package \"" + Utf16ToUtf8(header.title) + "\"");
    // The previous installation's folder needs the body; CheckPassed proposes it.
    platform::win32::Win32Platform os;
    form_.SetEditText(kInstallEdit,
                      ToWide(switches_.folder ? *switches_.folder
                                              : ExpandDefaultFolder(os, DefaultFolderForScope(
                                                                            header.defaultFolder, scope_,
                                                                            ScopeToRun(scope_, switches_.scope)))));
    startFolder_ = form_.Text(kInstallEdit);
    if (switches_.userName) form_.SetEditText(kNameEdit, ToWide(*switches_.userName));
    if (switches_.organization) form_.SetEditText(kOrgEdit, ToWide(*switches_.organization));
    form_.SetText(kSizeVLbl, ToWide(FormatKb(header.totalSize)));
    installData_ = data;
    header_ = header;
  } catch (const std::exception& e) {
    // The whole walk names a damaged header's fault as the check always has.
    std::string what = e.what();
    if (!data.empty()) {
      const package::PackageCheck check = CheckSetupPackage(data);
      if (check.fault) what = check.fault->message;
    }
    PackageRefused(what.c_str());
    return;
  } catch (...) {
    PackageRefused("unknown failure");
    return;
  }
  if (!checkThread_.Start(data, Handle())) {
    // No thread to be had: the check runs here, before the window shows.
    const package::PackageCheck check = CheckSetupPackage(data);
    if (check.fault) {
      check_ = CheckState::Failed;
      PackageRefused(check.fault->message.c_str());
    } else {
      check_ = CheckState::Passed;
      CheckPassed(check);
    }
  }
}

void TMainForm::CheckProgress(std::uint64_t compressedBytes) {
  checkedBytes_ = compressedBytes;
  if (page_ == 3 && check_ == CheckState::Running) SetProgress(static_cast<std::uint32_t>(compressedBytes));
}

void TMainForm::CheckDone() {
  if (check_ != CheckState::Running) return;
  const package::PackageCheck& check = checkThread_.Result();
  if (check.fault) {
    check_ = CheckState::Failed;
    checkFault_ = check.fault->message;
  } else {
    check_ = CheckState::Passed;
    CheckPassed(check);
    if (page_ == 5) return;  // a refused downgrade closed the window
  }
  ActOnCheck();
}

void TMainForm::CheckPassed(const package::PackageCheck& check) {
  packageSize_ = check.packageSize;
  body_ = check.body;
  // An installed copy of the product: a newer one ends the setup before anything is
  // asked; otherwise page 2 says what becomes of it.
  platform::win32::Win32Platform os;
  scope_ = ReadSetupScope(installData_);
  upgrade_ = FindUpgrade(os, check.body, AllowsDowngrade(instance_), ScopeToRun(scope_, switches_.scope), scope_.sideBySide);
  if (RefusedOtherScope(upgrade_, log_ && log_->IsOpen() ? log_ : nullptr)) {
    // The copy is in the scope this run does not install for.
    const std::wstring text =
        ToWide(lang::TextOf(*catalog_,
                            upgrade_.scope == engine::InstallScope::User ? TextKey::InstalledForAllUsers
                                                                          : TextKey::InstalledForUser,
                            {{"title", check.header.title}}));
    ++modalDepth_;
    ShowMessageBox(Handle(), text.c_str(), Text(TextKey::ErrorCaption).c_str(), MB_ICONERROR);
    ModalEnded();
    result_ = SetupExit::OtherScopeInstalled;
    page_ = 5;
    Close();
    return;
  }
  NoteSystemProfile(os, ScopeToRun(scope_, switches_.scope), log_ && log_->IsOpen() ? log_ : nullptr);
  if (RefusedDowngrade(upgrade_, log_ && log_->IsOpen() ? log_ : nullptr)) {
    const std::wstring text = ToWide(
        NewerInstalledText(*catalog_, check.header.title, upgrade_.installed->version, upgrade_.version));
    ++modalDepth_;
    ShowMessageBox(Handle(), text.c_str(), Text(TextKey::ErrorCaption).c_str(), MB_ICONERROR);
    ModalEnded();
    result_ = SetupExit::NewerInstalled;
    page_ = 5;
    Close();
    return;
  }
  if (upgrade_.installed) {
    form_.SetText(kUpgradeLbl, ToWide(UpgradeLineText(*catalog_, upgrade_.action,
                                                      upgrade_.installed->version, upgrade_.version)));
  }
  if (page_ != 3) SetBodyRange();
  // The previous installation's folder, unless the user has had the field already.
  if (!switches_.folder && page_ <= 1 && form_.Text(kInstallEdit) == startFolder_) {
    const std::wstring proposed =
        ToWide(ProposedFolder(check.header, check.body, scope_, ScopeToRun(scope_, switches_.scope), log_));
    if (proposed != startFolder_) form_.SetEditText(kInstallEdit, proposed);
  }
}

void TMainForm::SetBodyRange() {
  // The bar measures the body's bytes; the package stays below 2 GiB, so 32 bits hold it.
  const auto range = static_cast<std::uint32_t>(packageSize_ - bodyOffset_);
  SendMessageW(form_.Control(kProgressBar), PBM_SETRANGE32, 0,
               static_cast<LPARAM>(static_cast<std::int32_t>(range)));
}

void TMainForm::ActOnCheck() {
  // On page 3 AwaitCheck takes the verdict; from page 4 on the window is done with it.
  if (check_ != CheckState::Failed || page_ > 2 || loadFailed_) return;
  if (modalDepth_ > 0) {
    checkDeferred_ = true;  // ModalEnded posts it again
    return;
  }
  PackageRefused(checkFault_.c_str());
  Close();
}

bool TMainForm::AwaitCheck() {
  if (check_ == CheckState::Running) {
    SetStep((*catalog_)[TextKey::StepChecking]);
    const std::size_t total = installData_.size() < 0x7FFFFFFF ? installData_.size() : 0x7FFFFFFF;
    SendMessageW(form_.Control(kProgressBar), PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    SetProgress(static_cast<std::uint32_t>(checkedBytes_));
    // The window's own messages (the cancel question, the check's reports) meanwhile.
    for (;;) {
      ProcessMessages();
      if (check_ != CheckState::Running || cancelRequested_ || !IsWindow(Handle())) break;
      MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  if (cancelRequested_) {
    checkThread_.Stop();
    result_ = SetupExit::Canceled;
    if (log_) log_->Write("cancelled");
    ShowMessage(TextKey::InstallCanceled, TextKey::CanceledCaption, MB_ICONWARNING);
    page_ = 5;
    Close();
    return false;
  }
  if (check_ == CheckState::Failed) {
    PackageRefused(checkFault_.c_str());
    page_ = 5;
    Close();
    return false;
  }
  return check_ == CheckState::Passed;
}

void TMainForm::PackageRefused(const char* what) {
  if (log_) log_->Write(std::string("failed: the installation data is missing or damaged: ") + what);
  result_ = SetupExit::DamagedData;
  ShowMessage(TextKey::DataCorrupted, TextKey::ErrorCaption, MB_ICONERROR);
  loadFailed_ = true;
}

void TMainForm::FormShow() {
  if (loadFailed_) Close();
}

// ---- Pages ---------------------------------------------------------------------------

void TMainForm::ShowPanel(int page) {
  for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int tag = PanelTag(child);
    if (tag < 0) continue;  // not a page
    ShowWindow(child, tag == page ? SW_SHOWNA : SW_HIDE);
  }
}

void TMainForm::SetPage(std::uint8_t page) {
  if (page >= kPageCount) return;
  const PageSpec& spec = Pages()[page];
  ShowPanel(page);
  page_ = page;
  form_.SetVisible(kAgreeRBtn, spec.licenceChoice);
  form_.SetVisible(kDisagreeRBtn, spec.licenceChoice);
  if (spec.licenceChoice && !form_.Checked(kDisagreeRBtn)) {
    // The licence is accepted anew each time page 0 is entered.
    CheckRadioButton(Handle(), kAgreeRBtn, kDisagreeRBtn, kDisagreeRBtn);
    LicenseRBtnClick();
  }
  if (spec.focus && IsWindowVisible(form_.Control(spec.focus))) SetFocus(form_.Control(spec.focus));
  form_.Enable(kPrevBtn, spec.prevEnabled);
  form_.SetText(kNextBtn, Text(spec.nextCaption));
  form_.Enable(kNextBtn, spec.nextEnabled);
  form_.Enable(kExitBtn, spec.exitEnabled);
  KeepFocusReachable();
  if (page == 3) RunInstallation();
}

void TMainForm::RunInstallation() {
  cancelRequested_ = false;
  // A check that passed while this page waited may have found a newer installed copy.
  if (!AwaitCheck() || result_ == SetupExit::NewerInstalled) return;
  SetBodyRange();
  SetProgress(0);
  engine::InstallInput input;
  SetSetupPackage(input, installData_, bodyOffset_);
  SetSetupScope(input, scope_, body_, switches_.scope);
  input.installFolder = ToU16(form_.Text(kInstallEdit));
  input.userName = ToU16(form_.Text(kNameEdit));
  input.organization = ToU16(form_.Text(kOrgEdit));
  input.title = ToU16(form_.Text(kTitleLbl));
  input.langIndex = langIndex_;
  input.steps = StepTextsOf(*catalog_);
  SetLogLanguage(input, header_, catalog_->code);
  // A folder for the user alone stays the user's, even from a setup with administrator rights.
  input.protectInstallFolder = input.scope == engine::InstallScope::Machine && ProtectsInstallFolder(instance_);
  platform::win32::Win32Platform os;
  LogSink* const sink = log_ && log_->IsOpen() ? log_ : nullptr;
  // Programs holding files the run replaces or removes: the box lists them and offers to
  // close them now, or to go on with them running (their files then wait for a restart).
  FilesInUse held = FilesInUse::Settle(
      os,
      FilesTheSetupReplaces(os, body_, input.installFolder, upgrade_.installed ? &*upgrade_.installed : nullptr),
      [this, sink](const std::vector<platform::FileHolder>& holders) {
        const std::wstring text = ToWide(CloseProgramsQuestion(*catalog_, InUseAsker::Setup, holders));
        ++modalDepth_;
        const int answer =
            ShowMessageBox(Handle(), text.c_str(), Text(TextKey::FilesInUseCaption).c_str(),
                           MB_ICONWARNING | MB_YESNO);
        ModalEnded();
        if (sink) sink->Write(answer == IDYES ? "answered yes: close the programs" : "answered no: leave the programs running");
        return answer == IDYES;
      },
      sink);
  result_ = RunSetup(os, input, upgrade_, *this, sink, Win32ErrorText);
  held.RestartClosed(sink);
  switch (result_) {
    case SetupExit::Installed:
      ShowRunBox();
      SetPage(4);
      return;
    case SetupExit::RestartNeeded:
      form_.SetText(kFinishLbl, Text(TextKey::RestartText));
      ShowRunBox();
      SetPage(4);
      return;
    case SetupExit::Canceled:
      ShowMessage(TextKey::InstallCanceled, TextKey::CanceledCaption, MB_ICONWARNING);
      break;
    default:
      ShowMessage(TextKey::InstallFailed, TextKey::ErrorCaption, MB_ICONERROR);
      break;
  }
  page_ = 5;
  Close();
}

void TMainForm::NextBtnClick() {
  switch (page_) {
    case 0:
      SetPage(1);
      break;
    case 1: {
      if (form_.Visible(kUserGBox) && form_.Text(kNameEdit).empty()) {
        ShowMessage(TextKey::NameRequired, TextKey::NameRequiredCaption, MB_ICONWARNING);
        SetFocus(form_.Control(kNameEdit));
        return;
      }
      if (!FreeSpaceTest()) return;
      form_.SetEditText(kInstallEdit, ToWide(WithTrailingBackslash(ToU16(form_.Text(kInstallEdit)))));
      form_.SetText(kCheckNameEdit, form_.Text(kNameEdit));
      form_.SetText(kCheckOrgEdit, form_.Text(kOrgEdit));
      form_.SetText(kCheckInstallEdit, form_.Text(kInstallEdit));
      SetPage(2);
      break;
    }
    case 2:
      SetPage(3);
      break;
    case 3:
      if (ShowMessage(TextKey::CancelConfirm, TextKey::CancelCaption, MB_ICONWARNING | MB_YESNO) == IDYES) {
        cancelRequested_ = true;
      }
      break;
    case 4:
      if (!finishProgram_.empty() && form_.Checked(kRunChk)) {
        platform::win32::Win32Platform os;
        StartFinishProgram(os, finishProgram_, finishArguments_, log_ && log_->IsOpen() ? log_ : nullptr,
                           Win32ErrorText);
      }
      Close();
      break;
    default:
      break;
  }
}

void TMainForm::OffersToStart(const std::u16string& file, const package::FinishRun& finish) {
  finishProgram_ = file;
  finishArguments_ = finish.arguments;
  form_.SetText(kRunChk, ToWide(package::FinishCaption(finish, Utf8ToUtf16(catalog_->code))));
  form_.SetChecked(kRunChk, finish.checked != 0);
}

void TMainForm::ShowRunBox() {
  form_.SetVisible(kRunChk, !finishProgram_.empty());
  form_.FitCheckBoxes();
}

void TMainForm::PrevBtnClick() { SetPage(static_cast<std::uint8_t>(page_ - 1)); }

void TMainForm::LicenseRBtnClick() { form_.Enable(kNextBtn, form_.Checked(kAgreeRBtn)); }

void TMainForm::ExitBtnClick() {
  if (ShowMessage(TextKey::ExitConfirm, TextKey::ExitCaption, MB_ICONWARNING | MB_YESNO) == IDYES) Close();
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
  if (Handle()) SendMessageW(Handle(), WM_CLOSE, 0, 0);
}

// ---- Folder and free space -----------------------------------------------------------

void TMainForm::InstallEditChange() {
  const std::uint64_t freeBytes = FreeBytesOfDrive(DrivePart(ToU16(form_.Text(kInstallEdit))));
  form_.SetText(kFreeVLbl, ToWide(FormatKb(freeBytes)));
}

void TMainForm::BrowseBtnClick() {
  std::wstring chosen;
  ++modalDepth_;
  const bool picked =
      BrowseForFolder(Handle(), Text(TextKey::SelectFolder).c_str(), form_.Text(kInstallEdit), chosen);
  ModalEnded();
  if (picked) form_.SetEditText(kInstallEdit, chosen);
}

bool TMainForm::FreeSpaceTest() {
  if (FreeSpaceSuffices(ToU16(form_.Text(kFreeVLbl)), ToU16(form_.Text(kSizeVLbl)))) return true;
  ShowMessage(TextKey::NoSpace, TextKey::NoSpaceCaption, MB_ICONWARNING);
  SetFocus(form_.Control(kInstallEdit));
  return false;
}

// ---- Events --------------------------------------------------------------------------

void TMainForm::OnCommand(int id, int code) {
  // Enter and Esc arrive as IDOK and IDCANCEL; each presses the button the table marks
  // for it, while that is enabled.
  if (id == IDOK) id = DefaultButton();
  if (id == IDCANCEL) id = CancelButton();
  const ControlSpec* spec = FindSpec(id);
  if (!spec) return;
  if (IsClick(spec->kind)) {
    if (code != BN_CLICKED) return;
    HWND button = form_.Control(id);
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
  form_.SetText(kCurrentStepLbl, ToWide(text));
  // The bar's own text, which it never draws, is the name a screen reader announces for
  // it where the accessibility proxy does not take the label before it (Wine's).
  form_.SetText(kProgressBar, ToWide(text));
  // Repainted now: the queue is not pumped before the next item ends.
  RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TMainForm::SetProgress(std::uint32_t position) {
  SendMessageW(form_.Control(kProgressBar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TMainForm::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // left for the outer loop
      return;
    }
    if (!Handle() || !IsDialogMessageW(Handle(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// ---- Helpers -------------------------------------------------------------------------

std::wstring TMainForm::Text(TextKey key) const { return ToWide((*catalog_)[key]); }

int TMainForm::ShowMessage(TextKey text, TextKey caption, UINT flags) {
  ++modalDepth_;
  const int answer = ShowMessageBox(Handle(), Text(text).c_str(), Text(caption).c_str(), flags);
  ModalEnded();
  return answer;
}

void TMainForm::ModalEnded() {
  // A verdict that came while a box was open is acted on from the message loop, after
  // whatever the box's answer leads to.
  if (--modalDepth_ == 0 && checkDeferred_) {
    checkDeferred_ = false;
    PostMessageW(Handle(), kCheckDoneMessage, 1, 0);
  }
}

void TMainForm::KeepFocusReachable() {
  // A hidden or disabled control keeps the focus it had and the keyboard goes dead;
  // the focus moves to Next, or else to the first control Tab reaches.
  HWND focus = GetFocus();
  if (!shown_ || !focus || !IsChild(Handle(), focus)) return;
  if (IsWindowVisible(focus) && IsWindowEnabled(focus)) return;
  HWND next = form_.Control(kNextBtn);
  if (!IsWindowEnabled(next)) next = GetNextDlgTabItem(Handle(), nullptr, FALSE);
  if (next) SetFocus(next);
}

}  // namespace instkit::wizard
