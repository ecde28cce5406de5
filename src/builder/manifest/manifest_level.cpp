// The setup's execution level: requireAdministrator when the package writes a place
// that belongs to the whole machine, asInvoker otherwise, unless the manifest's
// execution_level chooses. The first such place in the manifest is the reason given.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "records/tables.h"

namespace instkit::builder {
namespace {

// The roots whose keys only an administrator may write: HKEY_CLASSES_ROOT writes go to
// HKEY_LOCAL_MACHINE\Software\Classes, HKEY_CURRENT_CONFIG is a link below
// HKEY_LOCAL_MACHINE, HKEY_USERS holds every user's hive.
bool IsMachineRoot(std::uint16_t root) {
  const std::string_view name = kRootKeys.at(root).name;
  return name != "HKEY_CURRENT_USER";
}

const char* AllUsersPlace(std::uint16_t fixedFolder) {
  return fixedFolder == kProgramsFolder ? "the all-users Start menu" : "the all-users desktop";
}

}  // namespace

void ManifestParser::ChooseExecutionLevel() {
  LevelChoice& choice = plan_.executionLevel;
  if (const toml::node* forced = root_.get("execution_level")) {
    Entry([&] {
      const std::string value = *String(root_, "execution_level", "the manifest");
      if (value != "admin" && value != "user")
        Fail(*forced, "\"execution_level\" is \"admin\" (requireAdministrator) or \"user\" (asInvoker)");
      choice.level = value == "admin" ? ExecutionLevel::kRequireAdministrator : ExecutionLevel::kAsInvoker;
      choice.reason = "forced by execution_level, line " + std::to_string(LineOf(*forced));
    });
    return;
  }

  // A product for the user alone never asks for administrator rights; CheckUserScope has
  // refused whatever it would write outside the user's profile and HKEY_CURRENT_USER.
  // Either scope starts without them too: the setup asks them for itself when the user
  // installs for all users.
  if (IsUserScope()) {
    choice.level = ExecutionLevel::kAsInvoker;
    const toml::node* scope = root_.at_path("uninstall.scope").node();
    choice.reason = "[uninstall] scope = \"" + scope->value<std::string>().value_or("") + "\", line " +
                    std::to_string(LineOf(*scope));
    return;
  }

  unsigned firstLine = 0;
  auto consider = [&](unsigned line, const std::string& what) {
    if (firstLine != 0 && firstLine <= line) return;
    firstLine = line;
    choice.level = ExecutionLevel::kRequireAdministrator;
    choice.reason = what + ", line " + std::to_string(line);
  };

  if (const toml::node* folder = root_.get("default_folder");
      folder != nullptr && (IsUnderProgramFiles(plan_.header.defaultFolder) ||
                            DefaultFolderPlace() == Place::ProgramFiles)) {
    consider(LineOf(*folder), "default_folder in Program Files");
  }
  if (const toml::node* scope = root_.at_path("uninstall.scope").node();
      scope != nullptr && scope->value<std::string>() == "machine") {
    consider(LineOf(*scope), "[uninstall] scope = \"machine\"");
  }

  for (std::size_t i = 0; i < plan_.body.keys.size(); ++i) {
    const auto [root, path] = KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), plan_.body.keys);
    if (IsMachineRoot(root))
      consider(keyLines_.at(i), std::string(kRootKeys[root].name) + " key \"" + Utf16ToUtf8(path) + "\"");
  }
  for (std::size_t i = 0; i < plan_.body.values.size(); ++i) {
    const package::PackageValue& v = plan_.body.values[i];
    if (v.key < kRootKeyCount && IsMachineRoot(v.key))
      consider(valueLinesInOrder_.at(i),
               "value \"" + Utf16ToUtf8(v.name) + "\" of " + std::string(kRootKeys[v.key].name) + " itself");
  }

  // The fixed folder a folder lies in.
  auto fixedOf = [&](std::uint16_t folder) {
    while (folder >= kFixedFolderCount) folder = plan_.body.folders.at(folder - kFixedFolderCount).parent;
    return folder;
  };
  for (std::size_t i = 0; i < plan_.body.folders.size(); ++i) {
    const package::PackageFolder& f = plan_.body.folders[i];
    const std::uint16_t fixed = fixedOf(f.parent);
    const auto index = static_cast<std::uint16_t>(i + kFixedFolderCount);
    if (fixed != kInstallFolder)
      consider(folderLines_.at(index), "folder \"" + FolderIdOf(index) + "\" in " + AllUsersPlace(fixed));
  }
  for (std::size_t i = 0; i < plan_.body.files.size(); ++i) {
    const package::PackageFile& f = plan_.body.files[i];
    const std::uint16_t fixed = fixedOf(f.folder);
    if (fixed != kInstallFolder)
      consider(fileLines_.at(i), "file \"" + Utf16ToUtf8(f.name) + "\" in " + AllUsersPlace(fixed));
  }
  for (std::size_t i = 0; i < plan_.body.shortcuts.size(); ++i) {
    const package::PackageShortcut& s = plan_.body.shortcuts[i];
    const std::uint16_t fixed = fixedOf(s.folder);
    if (fixed != kInstallFolder)
      consider(shortcutLinesInOrder_.at(i),
               "shortcut \"" + Utf16ToUtf8(s.variant[1].name) + "\" in " + AllUsersPlace(fixed));
  }
}

}  // namespace instkit::builder
