#pragma once
// The manifest reader's working state, shared by the files that read each part:
// manifest_header.cpp (title, icon, texts, licences, user data), manifest_files.cpp
// (folders, files, trees), manifest_registry.cpp (keys, values) and
// manifest_shortcuts.cpp, manifest_level.cpp and manifest_uninstall.cpp. Internal to the builder; the
// interface is manifest.h.
//
// Every part is read whole even after a mistake: an entry with an error is left out
// and the next one read, so the report lists every mistake at once. An entry that
// refers to one left out (a file in a folder whose declaration failed) is left out in
// silence, so one mistake is reported once.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "builder/manifest/glob.h"
#include "builder/manifest/manifest.h"
#include "builder/manifest/manifest_fields.h"
#include "builder/manifest/names.h"
#include "builder/manifest/toml.h"
#include "records/places.h"
#include "lang/texts.h"

namespace instkit::builder {

class ManifestParser : private ManifestFields {
 public:
  ManifestParser(const toml::table& root, std::filesystem::path base, std::string displayName)
      : ManifestFields(std::move(displayName)), root_(root), base_(std::move(base)) {}

  // The plan; throws ManifestError when the manifest holds an error (with warningsAreErrors,
  // a warning too). The plan's warnings are the rest.
  BuildPlan Run(const ManifestOptions& options);

 private:
  // Runs read, leaving the entry out when it records an error.
  template <class Read>
  static bool Entry(Read&& read) {
    try {
      read();
      return true;
    } catch (const SkipEntry&) {
      return false;
    }
  }
  // Leaves the entry out in silence: it refers to one already reported.
  [[noreturn]] static void SkipSilently() { throw SkipEntry{}; }

  std::vector<const toml::table*> Tables(std::string_view key) const;
  std::u16string Name(const toml::node& where, const std::string& utf8, NameRule rule,
                      std::string_view what) const;
  std::filesystem::path Source(const std::string& utf8) const;
  std::vector<std::uint8_t> ReadSource(const toml::node& where, const std::string& utf8,
                                       bool mayBeEmpty) const;
  void CheckId(const toml::node& where, const std::string& id, std::string_view what) const;
  static unsigned LineOf(const toml::node& n) { return n.source().begin.line; }

  // manifest_header.cpp
  void Header();
  void UserData();
  void LogFolder();

  // manifest_languages.cpp
  void Languages();
  void LanguageFiles(std::map<std::string, lang::Catalog>& catalogs);
  void WelcomeTexts(const std::vector<std::string>& codes, const std::vector<const toml::node*>& named);
  void Licenses(const std::vector<std::string>& codes);
  // The language's place in the package's languages, or fails at where.
  std::size_t LanguageIndex(const std::vector<std::string>& codes, const toml::key& where,
                            std::string_view table) const;

  // manifest_files.cpp
  void Folders();
  std::u16string FullPath(std::uint16_t parent, std::u16string_view path) const;
  std::uint16_t AddFolder(std::u16string path, std::uint16_t parent, unsigned line);
  // A folder by id; a known place's id adds its folder entry when first named.
  std::uint16_t FolderRef(const toml::node& n, std::string_view key);
  std::uint16_t FolderOf(const toml::table& t, std::string_view key, std::string_view fallback);
  std::string FolderIdOf(std::uint16_t index) const;
  void Files();
  void File(const toml::table& t);
  void Tree(const toml::table& t);
  // The parts of a [[tree]]: its globs, the walk of its folder, the report of what the
  // globs chose, the folders and files added.
  struct TreeWalk;
  using TreeGlobs = std::vector<std::pair<Glob, const toml::node*>>;
  TreeGlobs GlobsOf(const toml::table& t, std::string_view key) const;
  static TreeWalk WalkTree(const std::filesystem::path& dir, const TreeGlobs& globs,
                           const TreeGlobs& excludes);
  void ReportTreeChoice(const toml::table& t, const toml::node& sourceNode, const std::filesystem::path& dir,
                        const TreeGlobs& globs, const TreeWalk& walk);
  void AddTreeFiles(const toml::node& sourceNode, std::uint16_t top, const std::string& topId,
                    const TreeWalk& walk);
  void AddFile(const toml::node& where, std::u16string name, std::uint16_t folder,
               const std::filesystem::path& source);
  std::size_t FileRef(const toml::node& n) const;

  // manifest_registry.cpp
  void Keys();
  void Values();
  void Value(const toml::table& t);
  std::uint16_t KeyRef(const toml::node& n, const std::string& name) const;
  // The name's duplicate check: one value of each name per key, whatever its kind.
  void OneValueOfName(const toml::table& t, std::uint16_t key, const std::u16string& name, const std::string& keyName);

  // manifest_items.cpp: format 2's registry items
  void NeedsFormat2(const toml::node& where, std::string_view what) const;
  std::u16string FolderNames(const toml::node& where, const std::string& utf8) const;
  void TypedValue(const toml::table& t, package::TypedValue v, const toml::node& kindNode);
  void PathEntries();
  std::uint16_t FileNumber(const toml::table& t, std::string_view key, std::string_view context) const;
  void FileTypes();
  void UrlProtocols();

  // manifest_shortcuts.cpp
  void Shortcuts();
  void Shortcut(const toml::table& t);

  // manifest_shell.cpp
  package::ShortcutDetails ShortcutDetailsOf(const toml::table& t);
  void Finish();

  // manifest_publish.cpp
  void Publish();

  // manifest_scope.cpp
  void Scope();
  bool IsUserScope() const;  // scope "user" or "either": built by the user's rules
  std::optional<Place> DefaultFolderPlace() const;
  std::uint16_t PlaceFolder(Place place, const toml::node& where);
  void CheckUserScope();

  // manifest_level.cpp
  void ChooseExecutionLevel();

  // manifest_uninstall.cpp
  void Uninstall(const ManifestOptions& options);
  // The parts of [uninstall]: the table read and checked, the uninstaller's folder and
  // program, its keys and values.
  struct UninstallTable;
  UninstallTable ReadUninstallTable(const toml::table& t);
  std::uint16_t UninstallerFolder(const toml::table& t) const;
  std::vector<std::uint8_t> UninstallerProgram(const toml::table& t, const ManifestOptions& options) const;
  std::uint16_t AddUninstallKey(const toml::table& t, const UninstallTable& table);
  void AddUninstallValues(const toml::table& t, const UninstallTable& table, std::uint16_t key,
                          std::uint16_t logFolder);
  void AddGeneratedFile(const toml::node& where, std::u16string name, std::uint16_t folder,
                        std::vector<std::uint8_t> bytes);
  std::u16string PathBelowInstallFolder(std::uint16_t folder) const;
  bool IsBelowInstallFolder(std::uint16_t folder) const;

  // A declaration of a folder or key: placed after its parent whatever the order of
  // the manifest.
  struct Decl {
    const toml::table* table;
    std::string id, parent;
    std::u16string path;
  };
  // Calls add(d) once for each declaration, parents first and otherwise in manifest
  // order: a declaration whose parent is another of them (byId: id to index) comes after
  // that one. A cycle of parents is an error. A declaration that fails, or whose parent
  // failed, is left out and its id put in `failed`.
  void ParentsFirst(std::vector<Decl>& decls, const std::map<std::string, std::size_t>& byId,
                    std::string_view kind, std::set<std::string>& failed,
                    const std::function<void(Decl&)>& add) const;

  void CheckSize();

  const toml::table& root_;
  std::filesystem::path base_;
  BuildPlan plan_;
  std::int64_t totalSize_ = 0;

  // Folders: ids (fixed, declared and made by trees) to indices; full folded paths.
  std::map<std::string, std::uint16_t> folderIds_;
  std::map<std::u16string, std::uint16_t> folderByPath_;
  std::vector<std::u16string> fullPaths_;  // per package folder
  std::map<std::uint16_t, unsigned> folderLines_;
  std::map<std::uint16_t, toml::source_region> placeWhere_;  // a place's folder: where first named
  // Files: ids and (folder, folded name) to file numbers, and where each was declared.
  std::map<std::string, std::size_t> fileIds_;
  std::map<std::pair<std::uint16_t, std::u16string>, std::size_t> fileByName_;
  std::vector<unsigned> fileLines_;
  // Keys: ids and roots to indices; each package key's full folded path and line.
  std::map<std::string, std::uint16_t> keyIds_;
  std::vector<std::u16string> keyPaths_;
  std::vector<unsigned> keyLines_;
  // The line of each Path entry, file type and URL protocol, in the body's order.
  std::vector<unsigned> pathLines_, fileTypeLines_, urlProtocolLines_;
  // Values by (key path, folded name) and shortcuts by (folder, language, folded name):
  // the line of the first of each.
  std::map<std::pair<std::u16string, std::u16string>, unsigned> valueLines_;
  std::map<std::tuple<std::uint16_t, int, std::u16string>, unsigned> shortcutLines_;
  // The line of each value and shortcut of the body, in its order.
  std::vector<unsigned> valueLinesInOrder_, shortcutLinesInOrder_;
  // The kind nodes of values that write the user's name or organisation.
  std::vector<const toml::node*> userDataValues_;

  // What was left out, so that what refers to it is left out in silence.
  std::set<std::string> failedFolders_, failedKeys_, failedFiles_;
  bool folderSectionFailed_ = false, keySectionFailed_ = false, fileSectionFailed_ = false;
  bool treeFailed_ = false;  // a tree's folders and files are unknown
};

}  // namespace instkit::builder
