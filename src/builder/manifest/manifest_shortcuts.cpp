// The manifest's shortcuts.

#include <algorithm>
#include <iterator>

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
  // Beside the Russian and English names every shortcut has: one for any other of the
  // package's languages (format 2's; a language without one takes the English name).
  std::vector<std::string> codes;
  for (const package::PackageLanguage& language : plan_.header.languages) {
    if (language.catalog.code != "ru" && language.catalog.code != "en") codes.push_back(language.catalog.code);
  }
  constexpr std::string_view kOwnKeys[] = {"folder", "ru", "en", "arguments", "working_folder", "icon",
                                           "icon_index", "description", "show", "app_id"};
  toml::table own = t;
  std::vector<std::string> named;  // the other languages this shortcut names, in the manifest's order
  for (const auto& [key, node] : t) {
    const std::string_view name = key.str();
    if (std::find(std::begin(kOwnKeys), std::end(kOwnKeys), name) != std::end(kOwnKeys)) continue;
    // A language's name is a table ({ name = ..., file = ... }); anything else is an unknown key.
    if (!lang::IsLanguageCode(name) || !node.is_table()) continue;
    if (std::find(codes.begin(), codes.end(), name) == codes.end()) {
      std::string listed;
      for (const package::PackageLanguage& language : plan_.header.languages) {
        listed += (listed.empty() ? "\"" : ", \"") + language.catalog.code + "\"";
      }
      if (listed.empty()) listed = "\"en\", \"ru\"";
      Fail(key.source(), "[[shortcut]] has a name for \"" + std::string(name) +
                             "\", which is not among the package's languages (" + listed + ")");
    }
    own.erase(name);
  }
  for (const std::string& code : codes) {
    if (t.contains(code)) named.push_back(code);
  }
  CheckKeys(own, {kOwnKeys[0], kOwnKeys[1], kOwnKeys[2], kOwnKeys[3], kOwnKeys[4], kOwnKeys[5], kOwnKeys[6],
                  kOwnKeys[7], kOwnKeys[8], kOwnKeys[9]},
            "[[shortcut]]");
  package::PackageShortcut s;
  s.folder = FolderOf(t, "folder", "programs");
  const std::string folderId = FolderIdOf(s.folder);
  // slot: 0 Russian, 1 English, 2 and on the other languages in the package's order.
  const auto variantOf = [&](const std::string& key, int slot) {
    const toml::table& v = Table(*Get(t, key, true, "[[shortcut]]"), key);
    const std::string context = "the \"" + key + "\" shortcut";
    CheckKeys(v, {"name", "file", "folder"}, context);
    const auto name = String(v, "name", context, true);
    const toml::node& nameNode = *v.get("name");
    package::ShortcutVariant variant;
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
      Fail(nameNode, "two \"" + key + "\" shortcuts named \"" + *name + "\" in folder \"" + folderId +
                         "\" (the other at line " + std::to_string(first->second) + ")");
    }
    return variant;
  };
  s.variant[0] = variantOf("ru", 0);
  s.variant[1] = variantOf("en", 1);
  for (const std::string& code : named) {
    const auto slot = static_cast<int>(2 + (std::find(codes.begin(), codes.end(), code) - codes.begin()));
    s.languages.push_back({code, variantOf(code, slot)});
  }
  s.details = ShortcutDetailsOf(t);
  if (plan_.body.shortcuts.size() >= kMaxEntries) Fail(t, "too many shortcuts for a package");
  plan_.body.shortcuts.push_back(std::move(s));
  shortcutLinesInOrder_.push_back(LineOf(t));
}

}  // namespace instkit::builder
