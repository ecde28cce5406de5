/*
 * Holds the wizard's controls as constant rows and answers lookups over them, without touching a
 * window itself. FormWindow walks the rows once to create the controls and again on each layout to
 * place them, scaled from 96 DPI, then adjusts some places to fit the texts. A second table gives
 * the stacking order that Tab follows among the window's direct children, and a third ties control
 * IDs to the catalog texts that replace the Russian captions. Row order matters: a parent is
 * looked up by ID while its child is being created, so its row has to come first.
 */
#include "wizard/form_layout.h"

namespace instkit::wizard {

namespace {

// clang-format off
constexpr ControlSpec kControls[] = {
    // The window's direct children.
    {kTitleLbl, Kind::Label, kFormId, 48, 8, 486, 34, kLayoutCenter, L"Название",
     Event::None, 0, FontKind::Title},
    {kBevel1, Kind::Bevel, kFormId, 8, 8, 34, 34, 0, nullptr},
    {kImage, Kind::Image, kFormId, 9, 9, 32, 32, 0, nullptr},
    {kPnl0, Kind::Panel, kFormId, 8, 48, 526, 383, kBevelsLowRaised, nullptr, Event::None, 0},
    {kPnl1, Kind::Panel, kFormId, 8, 48, 526, 383, kBevelsLowRaised, nullptr, Event::None, 1},
    {kPnl2, Kind::Panel, kFormId, 8, 48, 526, 383, kBevelRaised, nullptr, Event::None, 2},
    {kPnl4, Kind::Panel, kFormId, 8, 48, 526, 383, kBevelRaised, nullptr, Event::None, 4},
    {kPnl3, Kind::Panel, kFormId, 8, 48, 526, 383, kBevelRaised, nullptr, Event::None, 3},
    {kNextBtn, Kind::Button, kFormId, 378, 445, 75, 25, kDefaultButton | kDisabled | kTabStop, L"Далее >",
     Event::NextBtnClick},
    {kExitBtn, Kind::Button, kFormId, 459, 445, 75, 25, kCancelButton | kTabStop, L"Выход",
     Event::ExitBtnClick},
    {kPrevBtn, Kind::Button, kFormId, 297, 445, 75, 25, kTabStop, L"< Назад", Event::PrevBtnClick},
    {kAgreeRBtn, Kind::RadioButton, kFormId, 8, 437, 281, 17, kGroupStart,
     L"Я принимаю условия Лицензионного соглашения", Event::LicenseRBtnClick},
    {kDisagreeRBtn, Kind::RadioButton, kFormId, 8, 460, 281, 17, kChecked | kTabStop,
     L"Я не принимаю условия Лицензионного соглашения", Event::LicenseRBtnClick},

    // Page 0: welcome and licence.
    {kWelcomeLbl, Kind::Label, kPnl0, 8, 8, 509, 41, kAlignCenter | kLayoutCenter | kWordWrap,
     L"Добро пожаловать!"},
    {kLicenseMemo, Kind::Memo, kPnl0, 8, 55, 509, 319, kReadOnly | kVerticalScroll | kTabStop,
     nullptr, Event::None, 0, FontKind::Memo},

    // Page 1: user data and installation folder.
    {kUserGBox, Kind::GroupBox, kPnl1, 8, 8, 509, 105, 0, L"Данные о пользователе"},
    {kNameEdit, Kind::LabeledEdit, kUserGBox, 16, 32, 481, 21, kTabStop, nullptr, Event::None, 0,
     FontKind::Form, kNameEditLabel, L"Ваше полное имя:"},
    {kOrgEdit, Kind::LabeledEdit, kUserGBox, 16, 72, 481, 21, kTabStop, nullptr, Event::None, 0,
     FontKind::Form, kOrgEditLabel, L"Организация:"},
    {kInstallGBox, Kind::GroupBox, kPnl1, 8, 119, 509, 105, 0, L"Данные для установки"},
    {kInstallEdit, Kind::LabeledEdit, kInstallGBox, 16, 32, 402, 21, kTabStop, nullptr,
     Event::InstallEditChange, 0, FontKind::Form, kInstallEditLabel, L"Папка для установки:"},
    {kBrowseBtn, Kind::Button, kInstallGBox, 424, 32, 75, 21, kTabStop, L"Обзор...", Event::BrowseBtnClick},
    {kSizeLbl, Kind::Label, kInstallGBox, 16, 59, 0, 13, kAutoSize, L"Приблизительный объем файлов:"},
    {kSizeVLbl, Kind::Label, kInstallGBox, 210, 59, 100, 13, kAlignRight, L"0 Kb"},
    {kFreeLbl, Kind::Label, kInstallGBox, 16, 78, 0, 13, kAutoSize, L"Свободно на выбранном диске:"},
    {kFreeVLbl, Kind::Label, kInstallGBox, 210, 78, 100, 13, kAlignRight, L"0 Kb"},

    // Page 2: review.
    {kReadyLbl1, Kind::Label, kPnl2, 8, 8, 509, 26, kWordWrap,
     L"Все готово для установки! Проверьте указанные Вами данные, при необходимости нажмите кнопку "
     L"\"Назад\" для внесения изменений."},
    {kReadyLbl2, Kind::Label, kPnl2, 8, 40, 509, 13, kWordWrap,
     L"Если все данные введены верно, нажмите кнопку \"Установить\""},
    {kBevel2, Kind::Bevel, kPnl2, 8, 59, 509, 132, 0, nullptr},
    {kCheckNameEdit, Kind::LabeledEdit, kPnl2, 16, 79, 492, 21, kReadOnly | kBtnFaceColour | kTabStop,
     nullptr, Event::None, 0, FontKind::Form, kCheckNameEditLabel, L"Ваше полное имя:"},
    {kCheckOrgEdit, Kind::LabeledEdit, kPnl2, 16, 119, 492, 21, kReadOnly | kBtnFaceColour | kTabStop,
     nullptr, Event::None, 0, FontKind::Form, kCheckOrgEditLabel, L"Организация:"},
    {kCheckInstallEdit, Kind::LabeledEdit, kPnl2, 15, 159, 492, 21,
     kReadOnly | kBtnFaceColour | kTabStop, nullptr, Event::None, 0, FontKind::Form, kCheckInstallEditLabel,
     L"Папка, в которую будет установлена программа:"},

    // Page 3: installing.
    {kInstallingLbl, Kind::Label, kPnl3, 8, 8, 0, 13, kAutoSize, L"Выполняется установка"},
    {kCurrentStepLbl, Kind::Label, kPnl3, 8, 27, 0, 13, kAutoSize, L"Текущий этап"},
    {kProgressBar, Kind::ProgressBar, kPnl3, 8, 46, 509, 16, 0, nullptr},

    // Page 4: finished. Tall enough for the longer text a restart needs (MsgRestartNeeded).
    {kFinishLbl, Kind::Label, kPnl4, 8, 8, 508, 64, kWordWrap,
     L"Установка успешно завершена. Нажмите кнопку \"Завершить\" для выхода из программы установки"},
    // The package's program to start at Finish ([finish]); shown only when it names one,
    // with its caption from the package. Placed below the text above it, whose length
    // depends on the language and on whether a restart is needed.
    {kRunChk, Kind::CheckBox, kPnl4, 8, 80, 509, 17, kTabStop, nullptr, Event::None, 0, FontKind::Form,
     kFinishLbl},
    // Filled once the package's check has found an installed copy (program/upgrade_text.h).
    // Four lines: an installed version is any text, and a long one (a pre-release with its
    // build) takes a line of its own.
    {kUpgradeLbl, Kind::Label, kPnl2, 8, 199, 509, 52, kWordWrap, nullptr},
};

// ApplyTabOrder puts the first entry on top and each later one directly beneath the one before.
// The two radio buttons must stay adjacent, with kAgreeRBtn first: it carries WS_GROUP and opens
// the group, and the WS_GROUP of kPnl0 right after them closes it. Every ID here needs kFormId as
// its parent, because z-order only ranks siblings.
constexpr ControlId kDirectTabOrder[] = {kPrevBtn, kNextBtn, kExitBtn, kAgreeRBtn, kDisagreeRBtn,
                                         kPnl0,    kPnl1,    kPnl2,    kPnl4,      kPnl3};

using lang::TextKey;
// ApplyTexts sets each row's text through Control, which maps kFormId to the window itself and
// finds an edit's label by the labelId of its edit. A control without a row keeps its design-time
// text here. Next has none because ApplyTexts collects its four possible captions separately, so
// that the buttons are sized for the widest.
constexpr CaptionKey kCaptionKeys[] = {
    {kFormId, TextKey::WindowCaption},
    {kPrevBtn, TextKey::BackButton},
    {kExitBtn, TextKey::ExitButton},
    {kAgreeRBtn, TextKey::LicenseAccept},
    {kDisagreeRBtn, TextKey::LicenseDecline},
    {kFinishLbl, TextKey::FinishText},
    {kReadyLbl1, TextKey::ReadyText},
    {kReadyLbl2, TextKey::ReadyInstallText},
    {kNameEditLabel, TextKey::NameLabel},
    {kCheckNameEditLabel, TextKey::NameLabel},
    {kOrgEditLabel, TextKey::OrganizationLabel},
    {kCheckOrgEditLabel, TextKey::OrganizationLabel},
    {kInstallEditLabel, TextKey::FolderLabel},
    {kCheckInstallEditLabel, TextKey::ReviewFolderLabel},
    {kUserGBox, TextKey::UserGroup},
    {kInstallGBox, TextKey::InstallGroup},
    {kBrowseBtn, TextKey::BrowseButton},
    {kSizeLbl, TextKey::SizeLabel},
    {kFreeLbl, TextKey::FreeLabel},
    {kInstallingLbl, TextKey::InstallingLabel},
};
// clang-format on

// The first button the table marks with option; the table marks one of each.
ControlId ButtonWith(Option option) {
  // The flag is tested as a bit, so other options on the row do not matter: Next holds 128 + 512 +
  // 2048 = 2688, which matches kDefaultButton (128) but not kCancelButton (256).
  for (const ControlSpec& spec : kControls) {
    if (spec.kind == Kind::Button && (spec.options & option)) return spec.id;
  }
  // Reached only when no button row carries the flag; the caller still gets the ID of a real
  // control.
  return kNextBtn;
}

}  // namespace

// The span views a constant array, so it and pointers to its rows stay valid while the program
// runs.
std::span<const ControlSpec> FormControls() { return kControls; }
std::span<const ControlId> DirectTabOrder() { return kDirectTabOrder; }
std::span<const CaptionKey> CaptionKeys() { return kCaptionKeys; }
// FormWindow answers DM_GETDEFID with this, so the dialog keys take the Enter button from the
// table.
ControlId DefaultButton() { return ButtonWith(kDefaultButton); }
ControlId CancelButton() { return ButtonWith(kCancelButton); }

// Matches a row's own ID only, never its labelId, and the first match wins, so IDs must be unique.
// FitToTexts dereferences several results unchecked; the rows it names have to stay in the table.
const ControlSpec* FindSpec(int id) {
  for (const ControlSpec& spec : kControls) {
    if (spec.id == id) return &spec;
  }
  // Also the normal answer for kFormId and for an edit's label. For kNameEditLabel (1018), Control
  // then scans the labelId fields, finds the kNameEdit row and looks for the label inside that
  // row's parent, kUserGBox.
  return nullptr;
}

}  // namespace instkit::wizard
