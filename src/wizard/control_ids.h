#pragma once
// Control identifiers of the wizard window. The UI driver finds controls by these.

namespace instkit::wizard {

enum ControlId : int {
  kTitleLbl = 1001,
  kBevel1,
  kImage,
  kPnl0,
  kPnl1,
  kPnl2,
  kPnl4,
  kPnl3,
  kNextBtn,
  kExitBtn,
  kPrevBtn,
  kAgreeRBtn,
  kDisagreeRBtn,
  kWelcomeLbl,
  kLicenseMemo,
  kUserGBox,
  kNameEdit,
  kNameEditLabel,
  kOrgEdit,
  kOrgEditLabel,
  kInstallGBox,
  kInstallEdit,
  kInstallEditLabel,
  kBrowseBtn,
  kSizeLbl,
  kSizeVLbl,
  kFreeLbl,
  kFreeVLbl,
  kReadyLbl1,
  kReadyLbl2,
  kBevel2,
  kCheckNameEdit,
  kCheckNameEditLabel,
  kCheckOrgEdit,
  kCheckOrgEditLabel,
  kCheckInstallEdit,
  kCheckInstallEditLabel,
  kInstallingLbl,
  kCurrentStepLbl,
  kProgressBar,
  kFinishLbl,
  kUpgradeLbl,  // page 2: what becomes of an installed copy

  // The language box (language_box.h), a window of its own.
  kLanguagePromptLbl = 1101,
  kLanguageList,
  kLanguageOkBtn,
  kLanguageCancelBtn,
  kRunChk,      // page 4: start the installed program at Finish
};

// The scope window (scope_window.h), shown before the wizard for a product that may be
// installed for the current user or for all users. Its buttons and title keep the
// wizard's IDs (kTitleLbl, kImage, kNextBtn, kExitBtn).
enum ScopeControlId : int {
  kScopeQuestionLbl = 1101,
  kForMeRBtn,
  kForAllRBtn,
};

inline constexpr wchar_t kScopeWindowClass[] = L"TScopeForm";

// Window class of the main window; its caption begins with "Установка" or "Installing".
inline constexpr wchar_t kMainWindowClass[] = L"TMainForm";
// Window class of the language box.
inline constexpr wchar_t kLanguageBoxClass[] = L"InstkitLanguageBox";

}  // namespace instkit::wizard
