#include "lang/texts.h"

#include <algorithm>

namespace instkit::lang {
namespace {

// clang-format off
constexpr KeyInfo kKeys[] = {
    {TextKey::WindowCaption, "window_caption", {"title"}, kBySetup, "the wizard window's caption"},
    {TextKey::BackButton, "back_button", {}, kBySetup, "the Back button"},
    {TextKey::NextButton, "next_button", {}, kBySetup, "the Next button on pages 0 and 1"},
    {TextKey::ExitButton, "exit_button", {}, kBySetup, "the Exit button"},
    {TextKey::CancelButton, "cancel_button", {}, kBySetup, "the Next button during the installation; the language box's Cancel"},
    {TextKey::InstallButton, "install_button", {}, kBySetup, "the Next button on the review page"},
    {TextKey::FinishButton, "finish_button", {}, kBySetup, "the Next button on the last page"},
    {TextKey::BrowseButton, "browse_button", {}, kBySetup, "the folder's Browse button"},
    {TextKey::OkButton, "ok_button", {}, kBySetup, "the language box's OK"},
    {TextKey::LicenseAccept, "license_accept", {}, kBySetup, "the licence's accept radio button"},
    {TextKey::LicenseDecline, "license_decline", {}, kBySetup, "the licence's decline radio button"},
    {TextKey::UserGroup, "user_group", {}, kBySetup, "the user data group box"},
    {TextKey::NameLabel, "name_label", {}, kBySetup, "the full name's label (page 1 and review)"},
    {TextKey::OrganizationLabel, "organization_label", {}, kBySetup, "the organisation's label (page 1 and review)"},
    {TextKey::InstallGroup, "install_group", {}, kBySetup, "the installation data group box"},
    {TextKey::FolderLabel, "folder_label", {}, kBySetup, "the installation folder's label"},
    {TextKey::SizeLabel, "size_label", {}, kBySetup, "the label before the installation's size"},
    {TextKey::FreeLabel, "free_label", {}, kBySetup, "the label before the drive's free space"},
    {TextKey::SizeValue, "size_value", {"size"}, kBySetup, "a size or free space in kilobytes"},
    {TextKey::ReadyText, "ready_text", {}, kBySetup, "the review page's first line"},
    {TextKey::ReadyInstallText, "ready_install_text", {}, kBySetup, "the review page's second line"},
    {TextKey::ReviewFolderLabel, "review_folder_label", {}, kBySetup, "the folder's label on the review page"},
    {TextKey::InstallingLabel, "installing_label", {"title"}, kBySetup, "the heading of the installing page"},
    {TextKey::FinishText, "finish_text", {}, kBySetup, "the last page's text"},
    {TextKey::RestartText, "restart_text", {}, kBySetup, "the last page's text when files are replaced at the next start"},
    {TextKey::NameRequired, "name_required", {}, kBySetup, "box: the full name is empty"},
    {TextKey::NameRequiredCaption, "name_required_caption", {}, kBySetup, "that box's caption"},
    {TextKey::NoSpace, "no_space", {}, kBySetup, "box: not enough free space"},
    {TextKey::NoSpaceCaption, "no_space_caption", {}, kBySetup, "that box's caption"},
    {TextKey::InstallFailed, "install_failed", {}, kBySetup, "box: the installation failed"},
    {TextKey::ErrorCaption, "error_caption", {}, kBySetup, "caption of every error box"},
    {TextKey::InstallCanceled, "install_canceled", {}, kBySetup, "box: the installation was cancelled"},
    {TextKey::CanceledCaption, "canceled_caption", {}, kBySetup, "that box's caption"},
    {TextKey::SelectFolder, "select_folder", {}, kBySetup, "the folder dialog's title"},
    {TextKey::ExitConfirm, "exit_confirm", {}, kBySetup, "question: Exit pressed"},
    {TextKey::ExitCaption, "exit_caption", {}, kBySetup, "that box's caption"},
    {TextKey::DataCorrupted, "data_corrupted", {}, kBySetup, "box: the package cannot be read"},
    {TextKey::CancelConfirm, "cancel_confirm", {}, kBySetup, "question: Cancel pressed while installing"},
    {TextKey::CancelCaption, "cancel_caption", {}, kBySetup, "that box's caption"},
    {TextKey::StepChecking, "step_checking", {}, kBySetup, "step: the package is checked"},
    {TextKey::StepFolders, "step_folders", {}, kBySetup, "step: folders"},
    {TextKey::StepFiles, "step_files", {}, kBySetup, "step: files"},
    {TextKey::StepKeys, "step_keys", {}, kBySetup, "step: registry keys"},
    {TextKey::StepValues, "step_values", {}, kBySetup, "step: registry values"},
    {TextKey::StepShortcuts, "step_shortcuts", {}, kBySetup, "step: shortcuts"},
    {TextKey::NewerInstalled, "newer_installed", {"title", "installed", "version"}, kBySetup, "box: a newer version is installed"},
    {TextKey::UpgradeUpdate, "upgrade_update", {"installed", "version"}, kBySetup, "review line: the installed copy is updated"},
    {TextKey::UpgradeDowngrade, "upgrade_downgrade", {"installed", "version"}, kBySetup, "review line: the installed copy is replaced by an older one"},
    {TextKey::UpgradeRepair, "upgrade_repair", {"installed"}, kBySetup, "review line: the installed copy is repaired"},
    {TextKey::FilesInUseCaption, "files_in_use_caption", {}, kBySetup, "caption of the files-in-use question"},
    {TextKey::FilesInUseSetup, "files_in_use_setup", {"programs"}, kBySetup, "question: programs hold files the setup replaces"},
    {TextKey::FilesInUseUninstall, "files_in_use_uninstall", {"title", "programs"}, kByUninstaller, "question: programs hold files the uninstaller removes"},
    {TextKey::FilesInUseProcess, "files_in_use_process", {"id"}, kBySetup | kByUninstaller, "a program without a name in that list"},
    {TextKey::FilesInUseMore, "files_in_use_more", {"count"}, kBySetup | kByUninstaller, "the last line of a list cut short"},
    {TextKey::UsageCaption, "usage_caption", {}, kBySetup, "caption of the usage box"},
    {TextKey::Usage, "usage", {"languages"}, kBySetup, "the usage box (an unusable command line)"},
    {TextKey::LanguageCaption, "language_caption", {}, kBySetup, "the language box's caption"},
    {TextKey::LanguagePrompt, "language_prompt", {}, kBySetup, "the language box's text"},
    {TextKey::UninstallCaption, "uninstall_caption", {}, kByUninstaller, "caption of the uninstaller's boxes and window"},
    {TextKey::UninstallQuestion, "uninstall_question", {"title"}, kByUninstaller, "uninstaller: asked before removing"},
    {TextKey::UninstallRemoved, "uninstall_removed", {"title"}, kByUninstaller, "uninstaller: all removed"},
    {TextKey::UninstallPartly, "uninstall_partly", {"title"}, kByUninstaller, "uninstaller: some items stayed"},
    {TextKey::UninstallRestart, "uninstall_restart", {"title"}, kByUninstaller, "uninstaller: files go at the next start"},
    {TextKey::UninstallNoLog, "uninstall_no_log", {}, kByUninstaller, "uninstaller: no usable log"},
    {TextKey::UninstallRemoving, "uninstall_removing", {"title"}, kByUninstaller, "uninstaller: the progress window's line"},
    {TextKey::ScopeQuestion, "scope_question", {}, kBySetup, "the scope window's question, before the wizard"},
    {TextKey::ScopeForMe, "scope_for_me", {}, kBySetup, "the scope window's answer: for the current user alone"},
    {TextKey::ScopeForAll, "scope_for_all", {}, kBySetup, "the scope window's answer: for all users, with administrator rights"},
};
// clang-format on
static_assert(std::size(kKeys) == kTextKeyCount);

constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder());

bool IsNameChar(char16_t c) { return (c >= u'a' && c <= u'z') || c == u'_'; }

// The length of the placeholder name that starts at pattern[i] (after a "{"), when a "}"
// closes it; 0 when there is none.
std::size_t NameLength(std::u16string_view pattern, std::size_t i) {
  std::size_t end = i;
  while (end < pattern.size() && IsNameChar(pattern[end])) ++end;
  if (end == i || end >= pattern.size() || pattern[end] != u'}') return 0;
  return end - i;
}

bool SameName(std::u16string_view text, std::string_view name) {
  return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin());
}

}  // namespace

std::span<const KeyInfo> Keys() { return kKeys; }

const KeyInfo& InfoOf(TextKey key) { return kKeys[static_cast<std::size_t>(key)]; }

std::optional<TextKey> KeyNamed(std::string_view name) {
  for (const KeyInfo& info : kKeys) {
    if (info.name == name) return info.key;
  }
  return std::nullopt;
}

std::u16string Fill(std::u16string_view pattern, std::initializer_list<Arg> args) {
  std::u16string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'{') {
      const std::size_t length = NameLength(pattern, i + 1);
      const std::u16string_view name = pattern.substr(i + 1, length);
      const auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return SameName(name, a.name); });
      if (length != 0 && arg != args.end()) {
        out += arg->value;
        i += length + 1;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::u16string TextOf(const Catalog& catalog, TextKey key, std::initializer_list<Arg> args) {
  return Fill(catalog[key], args);
}

std::vector<std::string> PlaceholdersIn(std::u16string_view pattern) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'{') continue;
    const std::size_t length = NameLength(pattern, i + 1);
    if (length == 0) continue;
    std::string name(pattern.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     pattern.begin() + static_cast<std::ptrdiff_t>(i + 1 + length));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    i += length + 1;
  }
  return names;
}

bool IsLanguageCode(std::string_view code) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t dash = code.find('-');
  const std::string_view first = code.substr(0, dash);
  if (first.size() < 2 || first.size() > 8 || !std::all_of(first.begin(), first.end(), lower)) return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view rest = code.substr(dash + 1);
  return !rest.empty() && rest.size() <= 8 &&
         std::all_of(rest.begin(), rest.end(), [&](char c) { return lower(c) || digit(c); });
}

std::optional<std::string> CatalogFault(const Catalog& catalog) {
  const auto blank = [](std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
  };
  if (!IsLanguageCode(catalog.code)) return "\"" + catalog.code + "\" is not a language code";
  const std::string named = "The catalog of \"" + catalog.code + "\"";
  if (blank(catalog.nativeName)) return named + " has an empty name";
  for (const KeyInfo& info : kKeys) {
    const std::u16string& text = catalog[info.key];
    if (blank(text)) return named + " has an empty text \"" + std::string(info.name) + "\"";
    std::vector<std::string> expected;
    for (std::string_view p : info.placeholders) {
      if (!p.empty()) expected.emplace_back(p);
    }
    std::vector<std::string> found = PlaceholdersIn(text);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) {
      return named + "'s text \"" + std::string(info.name) + "\" has other placeholders than its key";
    }
  }
  return std::nullopt;
}

}  // namespace instkit::lang
