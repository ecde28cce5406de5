/*
 * Keeps the table of text keys and works on the patterns behind them: it fills placeholders with
 * values, lists the placeholders a pattern uses and judges whether a language's catalog is whole.
 * The table is indexed directly by TextKey, which two compile-time checks on its size and order
 * make valid. Fill and PlaceholdersIn both find placeholders through NameLength, so what the
 * catalog check accepts is what Fill later recognises. CatalogFault ties the parts together: it
 * checks the language code, then walks the table and compares each text's placeholders with its
 * row.
 */
#include "lang/texts.h"

#include <algorithm>

namespace instkit::lang {
namespace {

// clang-format off
constexpr KeyInfo kKeys[] = {
    {TextKey::WindowCaption, "window_caption", {"title"}, kBySetup},
    {TextKey::BackButton, "back_button", {}, kBySetup},
    {TextKey::NextButton, "next_button", {}, kBySetup},
    {TextKey::ExitButton, "exit_button", {}, kBySetup},
    {TextKey::CancelButton, "cancel_button", {}, kBySetup},
    {TextKey::InstallButton, "install_button", {}, kBySetup},
    {TextKey::FinishButton, "finish_button", {}, kBySetup},
    {TextKey::BrowseButton, "browse_button", {}, kBySetup},
    {TextKey::OkButton, "ok_button", {}, kBySetup},
    {TextKey::LicenseAccept, "license_accept", {}, kBySetup},
    {TextKey::LicenseDecline, "license_decline", {}, kBySetup},
    {TextKey::UserGroup, "user_group", {}, kBySetup},
    {TextKey::NameLabel, "name_label", {}, kBySetup},
    {TextKey::OrganizationLabel, "organization_label", {}, kBySetup},
    {TextKey::InstallGroup, "install_group", {}, kBySetup},
    {TextKey::FolderLabel, "folder_label", {}, kBySetup},
    {TextKey::SizeLabel, "size_label", {}, kBySetup},
    {TextKey::FreeLabel, "free_label", {}, kBySetup},
    {TextKey::SizeValue, "size_value", {"size"}, kBySetup},
    {TextKey::ReadyText, "ready_text", {}, kBySetup},
    {TextKey::ReadyInstallText, "ready_install_text", {}, kBySetup},
    {TextKey::ReviewFolderLabel, "review_folder_label", {}, kBySetup},
    {TextKey::InstallingLabel, "installing_label", {"title"}, kBySetup},
    {TextKey::FinishText, "finish_text", {}, kBySetup},
    {TextKey::RestartText, "restart_text", {}, kBySetup},
    {TextKey::NameRequired, "name_required", {}, kBySetup},
    {TextKey::NameRequiredCaption, "name_required_caption", {}, kBySetup},
    {TextKey::NoSpace, "no_space", {}, kBySetup},
    {TextKey::NoSpaceCaption, "no_space_caption", {}, kBySetup},
    {TextKey::InstallFailed, "install_failed", {}, kBySetup},
    {TextKey::ErrorCaption, "error_caption", {}, kBySetup},
    {TextKey::InstallCanceled, "install_canceled", {}, kBySetup},
    {TextKey::CanceledCaption, "canceled_caption", {}, kBySetup},
    {TextKey::SelectFolder, "select_folder", {}, kBySetup},
    {TextKey::ExitConfirm, "exit_confirm", {}, kBySetup},
    {TextKey::ExitCaption, "exit_caption", {}, kBySetup},
    {TextKey::DataCorrupted, "data_corrupted", {}, kBySetup},
    {TextKey::CancelConfirm, "cancel_confirm", {}, kBySetup},
    {TextKey::CancelCaption, "cancel_caption", {}, kBySetup},
    {TextKey::StepChecking, "step_checking", {}, kBySetup},
    {TextKey::StepFolders, "step_folders", {}, kBySetup},
    {TextKey::StepFiles, "step_files", {}, kBySetup},
    {TextKey::StepKeys, "step_keys", {}, kBySetup},
    {TextKey::StepValues, "step_values", {}, kBySetup},
    {TextKey::StepShortcuts, "step_shortcuts", {}, kBySetup},
    {TextKey::NewerInstalled, "newer_installed", {"title", "installed", "version"}, kBySetup},
    {TextKey::UpgradeUpdate, "upgrade_update", {"installed", "version"}, kBySetup},
    {TextKey::UpgradeDowngrade, "upgrade_downgrade", {"installed", "version"}, kBySetup},
    {TextKey::UpgradeRepair, "upgrade_repair", {"installed"}, kBySetup},
    {TextKey::FilesInUseCaption, "files_in_use_caption", {}, kBySetup},
    {TextKey::FilesInUseSetup, "files_in_use_setup", {"programs"}, kBySetup},
    {TextKey::FilesInUseUninstall, "files_in_use_uninstall", {"title", "programs"}, kByUninstaller},
    {TextKey::FilesInUseProcess, "files_in_use_process", {"id"}, kBySetup | kByUninstaller},
    {TextKey::FilesInUseMore, "files_in_use_more", {"count"}, kBySetup | kByUninstaller},
    {TextKey::UsageCaption, "usage_caption", {}, kBySetup},
    {TextKey::Usage, "usage", {"languages"}, kBySetup},
    {TextKey::LanguageCaption, "language_caption", {}, kBySetup},
    {TextKey::LanguagePrompt, "language_prompt", {}, kBySetup},
    {TextKey::UninstallCaption, "uninstall_caption", {}, kByUninstaller},
    {TextKey::UninstallQuestion, "uninstall_question", {"title"}, kByUninstaller},
    {TextKey::UninstallRemoved, "uninstall_removed", {"title"}, kByUninstaller},
    {TextKey::UninstallPartly, "uninstall_partly", {"title"}, kByUninstaller},
    {TextKey::UninstallRestart, "uninstall_restart", {"title"}, kByUninstaller},
    {TextKey::UninstallNoLog, "uninstall_no_log", {}, kByUninstaller},
    {TextKey::UninstallRemoving, "uninstall_removing", {"title"}, kByUninstaller},
    {TextKey::InstalledForAllUsers, "installed_for_all_users", {"title"}, kBySetup},
    {TextKey::InstalledForUser, "installed_for_user", {"title"}, kBySetup},
    {TextKey::ScopeQuestion, "scope_question", {}, kBySetup},
    {TextKey::ScopeForMe, "scope_for_me", {}, kBySetup},
    {TextKey::ScopeForAll, "scope_for_all", {}, kBySetup},
};
// clang-format on
static_assert(std::size(kKeys) == kTextKeyCount);

// Runs at compile time. Together with the size check above it guarantees that row i describes the
// key numbered i, which InfoOf relies on when it indexes without searching. A key added to the
// enum but put at another place in the table stops the build here.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder());

// Digits and capitals are no name characters, so "{0}" and "{Title}" are plain text to both Fill
// and PlaceholdersIn.
bool IsNameChar(char16_t c) { return (c >= u'a' && c <= u'z') || c == u'_'; }

// The length of the placeholder name that starts at pattern[i] (after a "{"), when a "}"
// closes it; 0 when there is none.
std::size_t NameLength(std::u16string_view pattern, std::size_t i) {
  // For "{title}" with i = 1, end stops at 6, on the closing brace, and the result is 6 - 1 = 5.
  std::size_t end = i;
  while (end < pattern.size() && IsNameChar(pattern[end])) ++end;
  // Three ways to have no placeholder: no name character at all ("{}"), the pattern ending before
  // a brace, or another character in between ("{my title}"). The size test must come before
  // pattern[end] is read.
  if (end == i || end >= pattern.size() || pattern[end] != u'}') return 0;
  return end - i;
}

// Compares UTF-16 units with chars one by one, which is enough for the ASCII names used here. The
// sizes are compared first because this form of std::equal takes its length from text and would
// read past a shorter name.
bool SameName(std::u16string_view text, std::string_view name) {
  return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin());
}

}  // namespace

std::span<const KeyInfo> Keys() { return kKeys; }

// A plain index, with no range check: key must be one of the enumerators.
const KeyInfo& InfoOf(TextKey key) { return kKeys[static_cast<std::size_t>(key)]; }

// The match is exact, including case. The package reader uses this to turn stored key names back
// into keys, so renaming a row makes packages written with the old name unreadable.
std::optional<TextKey> KeyNamed(std::string_view name) {
  for (const KeyInfo& info : kKeys) {
    if (info.name == name) return info.key;
  }
  return std::nullopt;
}

// Copies the pattern unit by unit and swaps in a value where a known placeholder starts. In
// "Remove {title}?" the brace is at 7 and the name is 5 long, so i moves to 13, the closing brace,
// and the loop's own step goes on to "?". Values go straight to out, which is not scanned, so a
// value containing "{version}" is shown as it is.
std::u16string Fill(std::u16string_view pattern, std::initializer_list<Arg> args) {
  std::u16string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'{') {
      const std::size_t length = NameLength(pattern, i + 1);
      // When "{" is the last character, i + 1 equals the pattern's size. substr accepts that
      // position and gives an empty name.
      const std::u16string_view name = pattern.substr(i + 1, length);
      const auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return SameName(name, a.name); });
      // The length test keeps a brace without a name from matching an argument whose name is
      // empty.
      if (length != 0 && arg != args.end()) {
        out += arg->value;
        i += length + 1;
        continue;
      }
    }
    // For a placeholder nobody gave a value, just the brace is copied here; its name and closing
    // brace follow as ordinary characters in the next rounds.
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
    // Narrowing each UTF-16 unit to a char loses nothing, as NameLength lets through a-z and "_"
    // alone.
    std::string name(pattern.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     pattern.begin() + static_cast<std::ptrdiff_t>(i + 1 + length));
    // A name used twice is listed once, so a translation may repeat a placeholder without failing
    // the catalog check.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    i += length + 1;
  }
  return names;
}

bool IsLanguageCode(std::string_view code) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t dash = code.find('-');
  // Without a dash, find gives npos and substr returns the whole code, so the length and letter
  // checks cover both forms.
  const std::string_view first = code.substr(0, dash);
  if (first.size() < 2 || first.size() > 8 || !std::all_of(first.begin(), first.end(), lower)) return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view rest = code.substr(dash + 1);
  // The split is at the first dash, so a second one falls into rest and is refused: "zh-tw-x"
  // leaves "tw-x". A dash with nothing after it, as in "de-", is refused by the empty test.
  return !rest.empty() && rest.size() <= 8 &&
         std::all_of(rest.begin(), rest.end(), [&](char c) { return lower(c) || digit(c); });
}

// Stops at the first fault, going through the texts in table order, so a catalog with several
// faults reports them one at a time.
std::optional<std::string> CatalogFault(const Catalog& catalog) {
  // all_of is true for an empty range, so an empty string counts as blank too.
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
      // Rows with fewer than three placeholders leave the remaining slots empty; those are no
      // names to expect.
      if (!p.empty()) expected.emplace_back(p);
    }
    std::vector<std::string> found = PlaceholdersIn(text);
    // Both lists are sorted because a translation may use the placeholders in another order than
    // the table. For "newer_installed" both must come to installed, title, version.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) {
      return named + "'s text \"" + std::string(info.name) + "\" has other placeholders than its key";
    }
  }
  return std::nullopt;
}

}  // namespace instkit::lang
