#include "lang/texts.h"

// Where each text appears, for the builder's messages about a catalog file. Kept apart from
// the key table, which both programs carry, so that their links leave these texts out.

#include <iterator>

namespace instkit::lang {
namespace {

// clang-format off
constexpr std::string_view kAbout[] = {
    "the wizard window's caption",  // WindowCaption
    "the Back button",  // BackButton
    "the Next button on pages 0 and 1",  // NextButton
    "the Exit button",  // ExitButton
    "the Next button during the installation; the language box's Cancel",  // CancelButton
    "the Next button on the review page",  // InstallButton
    "the Next button on the last page",  // FinishButton
    "the folder's Browse button",  // BrowseButton
    "the language box's OK",  // OkButton
    "the licence's accept radio button",  // LicenseAccept
    "the licence's decline radio button",  // LicenseDecline
    "the user data group box",  // UserGroup
    "the full name's label (page 1 and review)",  // NameLabel
    "the organisation's label (page 1 and review)",  // OrganizationLabel
    "the installation data group box",  // InstallGroup
    "the installation folder's label",  // FolderLabel
    "the label before the installation's size",  // SizeLabel
    "the label before the drive's free space",  // FreeLabel
    "a size or free space in kilobytes",  // SizeValue
    "the review page's first line",  // ReadyText
    "the review page's second line",  // ReadyInstallText
    "the folder's label on the review page",  // ReviewFolderLabel
    "the heading of the installing page",  // InstallingLabel
    "the last page's text",  // FinishText
    "the last page's text when files are replaced at the next start",  // RestartText
    "box: the full name is empty",  // NameRequired
    "that box's caption",  // NameRequiredCaption
    "box: not enough free space",  // NoSpace
    "that box's caption",  // NoSpaceCaption
    "box: the installation failed",  // InstallFailed
    "caption of every error box",  // ErrorCaption
    "box: the installation was cancelled",  // InstallCanceled
    "that box's caption",  // CanceledCaption
    "the folder dialog's title",  // SelectFolder
    "question: Exit pressed",  // ExitConfirm
    "that box's caption",  // ExitCaption
    "box: the package cannot be read",  // DataCorrupted
    "question: Cancel pressed while installing",  // CancelConfirm
    "that box's caption",  // CancelCaption
    "step: the package is checked",  // StepChecking
    "step: folders",  // StepFolders
    "step: files",  // StepFiles
    "step: registry keys",  // StepKeys
    "step: registry values",  // StepValues
    "step: shortcuts",  // StepShortcuts
    "box: a newer version is installed",  // NewerInstalled
    "review line: the installed copy is updated",  // UpgradeUpdate
    "review line: the installed copy is replaced by an older one",  // UpgradeDowngrade
    "review line: the installed copy is repaired",  // UpgradeRepair
    "caption of the files-in-use question",  // FilesInUseCaption
    "question: programs hold files the setup replaces",  // FilesInUseSetup
    "question: programs hold files the uninstaller removes",  // FilesInUseUninstall
    "a program without a name in that list",  // FilesInUseProcess
    "the last line of a list cut short",  // FilesInUseMore
    "caption of the usage box",  // UsageCaption
    "the usage box (an unusable command line)",  // Usage
    "the language box's caption",  // LanguageCaption
    "the language box's text",  // LanguagePrompt
    "caption of the uninstaller's boxes and window",  // UninstallCaption
    "uninstaller: asked before removing",  // UninstallQuestion
    "uninstaller: all removed",  // UninstallRemoved
    "uninstaller: some items stayed",  // UninstallPartly
    "uninstaller: files go at the next start",  // UninstallRestart
    "uninstaller: no usable log",  // UninstallNoLog
    "uninstaller: the progress window's line",  // UninstallRemoving
    "box: installed for all users, this setup installs for the user",  // InstalledForAllUsers
    "box: installed for the user alone, this setup installs for all users",  // InstalledForUser
    "the scope window's question, before the wizard",  // ScopeQuestion
    "the scope window's answer: for the current user alone",  // ScopeForMe
    "the scope window's answer: for all users, with administrator rights",  // ScopeForAll
};
// clang-format on
static_assert(std::size(kAbout) == kTextKeyCount);

}  // namespace

std::string_view AboutKey(TextKey key) { return kAbout[static_cast<std::size_t>(key)]; }

}  // namespace instkit::lang
