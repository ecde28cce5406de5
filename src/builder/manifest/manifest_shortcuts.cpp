// The manifest's shortcuts.

#include "base/text.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"

namespace instkit::builder {
namespace {

// A shortcut is the file NAME.lnk, which must stay within one level of 255 characters.
constexpr std::size_t kMaxShortcutName = 255 - 4;

}  // namespace

void ManifestParser::Shortcuts() {
  std::vector<const toml::table*> tables;
  Entry([&] { tables = Tables("shortcut"); });
  for (const toml::table* t : tables) Entry([&] { Shortcut(*t); });
}

void ManifestParser::Shortcut(const toml::table& t) {
  CheckKeys(t,
            {"folder", "ru", "en", "arguments", "working_folder", "icon", "icon_index", "description", "show",
             "app_id"},
            "[[shortcut]]");
  package::PackageShortcut s;
  s.folder = FolderOf(t, "folder", "programs");
  const std::string folderId = FolderIdOf(s.folder);
  for (int slot = 0; slot < 2; ++slot) {
    const char* key = slot == 0 ? "ru" : "en";
    const toml::table& v = Table(*Get(t, key, true, "[[shortcut]]"), key);
    const std::string context = std::string("the \"") + key + "\" shortcut";
    CheckKeys(v, {"name", "file", "folder"}, context);
    const auto name = String(v, "name", context, true);
    const toml::node& nameNode = *v.get("name");
    auto& variant = s.variant[slot];
    variant.name = Name(nameNode, *name, NameRule::kSingle, "shortcut name");
    if (variant.name.size() > kMaxShortcutName) {
      Fail(nameNode, "shortcut name \"" + *name + "\" is longer than " + std::to_string(kMaxShortcutName) +
                         " characters, which with \".lnk\" is more than a Windows file name holds");
    }
    const toml::node* file = v.get("file");
    const toml::node* folder = v.get("folder");
    if ((file == nullptr) == (folder == nullptr)) Fail(v, context + " needs either \"file\" or \"folder\"");
    if (file != nullptr) {
      if (!file->is_string()) Fail(*file, "\"file\" must be a file name (a text)");
      variant.targetIsFile = 1;
      variant.target = static_cast<std::uint16_t>(FileRef(*file));
    } else {
      variant.target = FolderRef(*folder, "folder");
    }
    // The second of two same-named shortcuts would silently replace the first.
    const auto [first, added] =
        shortcutLines_.emplace(std::make_tuple(s.folder, slot, FoldCase(variant.name)), LineOf(nameNode));
    if (!added) {
      Fail(nameNode, "two \"" + std::string(key) + "\" shortcuts named \"" + *name + "\" in folder \"" +
                         folderId + "\" (the other at line " + std::to_string(first->second) + ")");
    }
  }
  s.details = ShortcutDetailsOf(t);
  if (plan_.body.shortcuts.size() >= kMaxEntries) Fail(t, "too many shortcuts for a package");
  plan_.body.shortcuts.push_back(std::move(s));
  shortcutLinesInOrder_.push_back(LineOf(t));
}

}  // namespace instkit::builder
