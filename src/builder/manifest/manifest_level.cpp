// The setup's execution level (the uninstaller takes the same): requireAdministrator when
// the package writes a place that belongs to the whole machine, asInvoker otherwise,
// unless the manifest's execution_level chooses. The machine's places: keys and root
// values outside HKEY_CURRENT_USER, the all-users Start menu and desktop, Program Files,
// every user's application data, and for a machine-wide product the machine's Path and
// its classes (HKEY_LOCAL_MACHINE\Software\Classes), where its Path entries, file types
// and URL protocols go. The first such place in the manifest is the reason given.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "records/places.h"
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

// Whether a known place belongs to the whole machine (Program Files, ProgramData).
bool IsMachinePlace(std::uint8_t place) {
  const std::optional<Place> p = PlaceOf(place);
  return p && !InfoOf(*p).inProfile;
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
    choice.level = ExecutionLevel::kAsInvoker;  // asInvoker names no reason, as ever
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
    const KeyPlace place = KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), plan_.body.keys);
    if (IsMachineRoot(place.root))
      consider(keyLines_.at(i), std::string(kRootKeys[place.root].name) + " key \"" + Utf16ToUtf8(place.path) + "\"");
  }
  for (std::size_t i = 0; i < plan_.body.values.size(); ++i) {
    const package::PackageValue& v = plan_.body.values[i];
    if (v.key < kRootKeyCount && IsMachineRoot(v.key))
      consider(valueLinesInOrder_.at(i),
               "value \"" + Utf16ToUtf8(v.name) + "\" of " + std::string(kRootKeys[v.key].name) + " itself");
  }

  // Where a folder lies: the fixed folder, or the known place's folder entry, that holds it.
  auto rootOf = [&](std::uint16_t folder) {
    while (folder >= kFixedFolderCount && plan_.body.folders.at(folder - kFixedFolderCount).place == 0)
      folder = plan_.body.folders.at(folder - kFixedFolderCount).parent;
    return folder;
  };
  // The name of the machine's place that holds folder, or an empty text when none does.
  auto machinePlace = [&](std::uint16_t folder) -> std::string {
    const std::uint16_t root = rootOf(folder);
    if (root == kProgramsFolder || root == kDesktopFolder) return AllUsersPlace(root);
    if (root < kFixedFolderCount) return {};
    const std::uint8_t place = plan_.body.folders.at(root - kFixedFolderCount).place;
    return IsMachinePlace(place) ? "{" + std::string(InfoOf(*PlaceOf(place)).id) + "}" : std::string();
  };
  for (std::size_t i = 0; i < plan_.body.folders.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i + kFixedFolderCount);
    if (const std::string place = machinePlace(index); !place.empty() && folderLines_.contains(index))
      consider(folderLines_.at(index), "folder \"" + FolderIdOf(index) + "\" in " + place);
  }
  for (std::size_t i = 0; i < plan_.body.files.size(); ++i) {
    const package::PackageFile& f = plan_.body.files[i];
    if (const std::string place = machinePlace(f.folder); !place.empty())
      consider(fileLines_.at(i), "file \"" + Utf16ToUtf8(f.name) + "\" in " + place);
  }
  for (std::size_t i = 0; i < plan_.body.shortcuts.size(); ++i) {
    const package::PackageShortcut& s = plan_.body.shortcuts[i];
    if (const std::string place = machinePlace(s.folder); !place.empty())
      consider(shortcutLinesInOrder_.at(i), "shortcut \"" + Utf16ToUtf8(s.variant[1].name) + "\" in " + place);
  }
  // A machine-wide product's Path entries, file types and URL protocols are the machine's.
  const package::RegistryItems& items = plan_.body.items;
  for (std::size_t i = 0; i < items.paths.size(); ++i)
    consider(pathLines_.at(i), "folder \"" + FolderIdOf(items.paths[i].folder) + "\" added to the machine's Path");
  for (std::size_t i = 0; i < items.fileTypes.size(); ++i)
    consider(fileTypeLines_.at(i), "file type \"" + Utf16ToUtf8(items.fileTypes[i].extension) +
                                       "\" in the machine's classes");
  for (std::size_t i = 0; i < items.urlProtocols.size(); ++i)
    consider(urlProtocolLines_.at(i), "URL protocol \"" + Utf16ToUtf8(items.urlProtocols[i].scheme) +
                                          "\" in the machine's classes");
}

}  // namespace instkit::builder
