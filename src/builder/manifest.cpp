/*
 * Reads a TOML manifest and turns it into a BuildPlan: the package's header and tables, and beside
 * them the source path of each file. LoadManifest reads the text, ParseManifest parses it, and a
 * Parser used once walks the sections in a fixed order, because later sections refer to earlier
 * ones by id. Ids from the manifest are resolved through maps to the numbers the package tables
 * use, in which the fixed folders and root keys come before the manifest's own. A mistake ends the
 * run with an exception that names the manifest and, where there is one, the position.
 */
#include "builder/manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "base/text.h"
#include "builder/glob.h"
#include "builder/manifest_fields.h"
#include "builder/names.h"
#include "builder/package_limits.h"
#include "builder/pe_resources.h"

namespace instkit::builder {
namespace fs = std::filesystem;
using package::PackageFile;

namespace {

// The position is the folder's number in the package, so the order must not change: "app" is 2.
// The manifest's own folders are numbered from package::kFixedFolders, which this list must not
// outgrow.
constexpr std::array<std::string_view, 3> kFixedFolderIds = {"programs", "desktop", "app"};

struct RootKey {
  std::string_view name, shortName;
};
// Here too the position is the number stored in the package: HKEY_LOCAL_MACHINE is 3. Both
// spellings lead to the same number.
constexpr std::array<RootKey, 5> kRootKeyNames = {{{"HKEY_CLASSES_ROOT", "HKCR"},
                                                   {"HKEY_CURRENT_CONFIG", "HKCC"},
                                                   {"HKEY_CURRENT_USER", "HKCU"},
                                                   {"HKEY_LOCAL_MACHINE", "HKLM"},
                                                   {"HKEY_USERS", "HKU"}}};

// The position is the kind number stored with a value. Values() tests 4 (install_subpath), 5
// (number) and 6 (text) by number, so a change of order here must be followed there.
constexpr std::array<std::string_view, 7> kKindNames = {
    "user_name", "organization", "install_day", "install_folder", "install_subpath", "number", "text"};

// Good for one Run only, which moves the plan out. The table is held by reference and must outlive
// the parser, as do the node pointers taken from it along the way.
class Parser : private ManifestFields {
 public:
  Parser(const toml::table& root, fs::path base, std::string display)
      : ManifestFields(std::move(display)), root_(root), base_(std::move(base)) {}

  BuildPlan Run() {
    CheckKeys(root_, {"title", "icon", "default_folder", "show_user_data", "log_folder", "welcome", "license",
                      "folder", "file", "tree", "key", "value", "shortcut"});
    Header();
    // Folders come before files, which are placed in them, and keys before values. Shortcuts come
    // after files because they look up file numbers.
    Folders();
    Files();
    Keys();
    Values();
    Shortcuts();
    // Resolved after Files(), so the log folder may also be one that a [[tree]] brought in, such
    // as "app/docs".
    if (const toml::node* n = root_.get("log_folder")) plan_.body.logFolder = FolderRef(*n, "log_folder");
    plan_.header.totalSize = totalSize_;
    // Needs the finished header and tables, so it stays last.
    CheckSize();
    return std::move(plan_);
  }

 private:
  std::vector<const toml::table*> Tables(std::string_view key) const {
    return ManifestFields::Tables(root_, key);
  }

  // A relative path inside the package ("\" between levels), checked for what Windows
  // or the package cannot hold.
  std::u16string Name(const toml::node& where, const std::string& utf8, NameRule rule,
                      std::string_view what) const {
    // The rule is checked on the text as converted, and only an accepted name has its separators
    // normalised. The message quotes the manifest's own spelling.
    const std::u16string name = Text(utf8, where, what);
    const std::string problem = CheckPackageName(name, rule);
    if (!problem.empty()) Fail(where, std::string(what) + " \"" + utf8 + "\" " + problem);
    return NormaliseSeparators(name);
  }

  // Relative sources count from base_, not from the current folder; LoadManifest passes the folder
  // of the manifest.
  fs::path Source(const std::string& utf8) const {
    fs::path p = PathFromUtf8(utf8);
    return p.is_absolute() ? p : base_ / p;
  }

  // --- header

  void Header() {
    auto& h = plan_.header;
    h.title = TextOf(root_, "title", "the manifest", true);
    if (const auto icon = String(root_, "icon", "the manifest")) {
      const toml::node& where = *root_.get("icon");
      h.icon = ReadSource(where, *icon, false);
      try {
        // A trial run: the icon is put into a list that is thrown away, only so that an unusable
        // file fails here with its place in the manifest. The plan keeps the file's bytes as read.
        ResourceList scratch;
        SetIconGroup(scratch, MakeName(u"MAINICON"), h.icon);
      } catch (const PeError& e) {
        Fail(where, "\"" + *icon + "\" is not a usable icon: " + e.what());
      }
    }
    if (const toml::node* n = root_.get("welcome")) {
      const toml::table& t = Table(*n, "welcome");
      CheckKeys(t, {"ru", "en"}, "[welcome]");
      h.welcome[0] = TextOf(t, "ru", "[welcome]", false);
      h.welcome[1] = TextOf(t, "en", "[welcome]", false);
    }
    if (const toml::node* n = root_.get("license")) {
      const toml::table& t = Table(*n, "license");
      CheckKeys(t, {"ru", "en"}, "[license]");
      for (int slot = 0; slot < 2; ++slot) {
        const char* key = slot == 0 ? "ru" : "en";
        // Unlike the icon, a license file may be empty: the last argument of ReadSource allows it.
        if (const auto file = String(t, key, "[license]"))
          h.license[slot] = ReadSource(*t.get(key), *file, true);
      }
    }
    h.showUserData = Bool(root_, "show_user_data").value_or(false) ? 1 : 0;
    h.defaultFolder = TextOf(root_, "default_folder", "the manifest", false);
  }

  std::vector<std::uint8_t> ReadSource(const toml::node& where, const std::string& utf8,
                                       bool mayBeEmpty) const {
    const fs::path path = Source(utf8);
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as not found instead of throwing
    // a filesystem exception without a position.
    if (!fs::is_regular_file(path, ec)) Fail(where, "file not found: " + PathToUtf8(path));
    try {
      auto bytes = ReadFileBytes(path);
      if (bytes.empty() && !mayBeEmpty) Fail(where, "file is empty: " + PathToUtf8(path));
      return bytes;
    } catch (const ManifestError&) {
      // ManifestError is itself a Failure. Without this clause, one thrown inside the try block
      // would be caught below and wrapped in a second position.
      throw;
    } catch (const Failure& e) {
      Fail(where, e.what());
    }
  }

  // --- folders

  // Folders are known by their full path below a fixed folder, in folded case, so that a
  // tree reuses a declared folder even when that one spans several levels.
  std::u16string FullPath(std::uint16_t parent, std::u16string_view path) const {
    // A fixed folder is written as its digit, so "bin" below "app" becomes "2", a backslash and
    // the folded name. The digit keeps equal paths below different fixed folders apart. Any other
    // parent must already be in fullPaths_, or at() throws.
    const std::u16string parentPath = parent < package::kFixedFolders
                                          ? std::u16string(1, static_cast<char16_t>(u'0' + parent))
                                          : fullPaths_.at(parent - package::kFixedFolders);
    return parentPath + u"\\" + FoldCase(path);
  }

  // Keeps three things in step: the folder table, fullPaths_ with the same positions, and
  // folderByPath_. Callers check the folder limit and look for an existing folder first; nothing
  // is checked here. The full path is built before path is moved away.
  std::uint16_t AddFolder(std::u16string path, std::uint16_t parent) {
    const std::u16string full = FullPath(parent, path);
    plan_.body.folders.push_back({std::move(path), parent});
    fullPaths_.push_back(full);
    // The entry is already in the table, hence the 1 taken off: the first folder gets the number
    // kFixedFolders.
    const auto index = static_cast<std::uint16_t>(plan_.body.folders.size() - 1 + package::kFixedFolders);
    folderByPath_[full] = index;
    return index;
  }

  // Calls add(d) once for each declaration, parents first and otherwise in manifest order:
  // a declaration whose parent is another of them (byId: id to index) comes after that
  // one; any other parent is for add to look up. Parents that come back round fail at the
  // declaration that closes the circle: "<kind> parents form a cycle: a -> b -> a".
  template <class Decl, class Add>
  void ParentsFirst(std::vector<Decl>& decls, const std::map<std::string, std::size_t>& byId,
                    std::string_view kind, Add add) const {
    // For b (parent a) followed by a (parent "app"), place(0) marks b, goes on to a, adds a and
    // then b; place(1) finds a already placed and returns. "app" is not in byId, so the walk ends
    // there.
    std::vector<int> state(decls.size(), 0);  // 0 new, 1 on the current chain, 2 placed
    std::vector<std::string> chain;
    std::function<void(std::size_t)> place = [&](std::size_t i) {
      Decl& d = decls[i];
      if (state[i] == 2) return;
      // Pushed before the test for a cycle, so the id that closes it stands at both ends of the
      // message. The search below starts at its first occurrence, which leaves out ids that merely
      // lead into the cycle.
      chain.push_back(d.id);
      if (state[i] == 1) {
        std::string cycle;
        for (auto it = std::find(chain.begin(), chain.end(), d.id); it != chain.end(); ++it) {
          cycle += (cycle.empty() ? "" : " -> ") + *it;
        }
        Fail(*d.table->get("id"), std::string(kind) + " parents form a cycle: " + cycle);
      }
      state[i] = 1;
      // The parent is placed before add(d) runs, so add can rely on finding its number.
      if (auto other = byId.find(d.parent); other != byId.end()) place(other->second);
      add(d);
      state[i] = 2;
      chain.pop_back();
    };
    for (std::size_t i = 0; i < decls.size(); ++i) place(i);
  }

  void Folders() {
    for (std::size_t i = 0; i < kFixedFolderIds.size(); ++i)
      folderIds_[std::string(kFixedFolderIds[i])] = static_cast<std::uint16_t>(i);
    struct Decl {
      const toml::table* table;
      std::string id, parent;
      std::u16string path;
    };
    std::vector<Decl> decls;
    std::map<std::string, std::size_t> byId;
    for (const toml::table* t : Tables("folder")) {
      CheckKeys(*t, {"id", "parent", "path"}, "[[folder]]");
      // The id is dereferenced without a test because the last argument makes it required. A
      // folder without a parent goes below "app".
      Decl d{
          t, *String(*t, "id", "[[folder]]", true), String(*t, "parent", "[[folder]]").value_or("app"), {}};
      const toml::node& idNode = *t->get("id");
      CheckId(idNode, d.id, "folder");
      // Both maps are needed: at this point folderIds_ holds only the fixed folders, and the ids
      // read so far are in byId until ParentsFirst places them.
      if (folderIds_.count(d.id) || byId.count(d.id))
        Fail(idNode, "folder \"" + d.id + "\" is declared twice");
      // Without "path" the id serves as the folder's name, and complaints about it point to the
      // id.
      const toml::node& pathNode = t->get("path") ? *t->get("path") : idNode;
      if (t->get("path") && !t->get("path")->is_string()) Fail(pathNode, "\"path\" must be a text");
      d.path = Name(pathNode, t->get("path") ? *String(*t, "path", "[[folder]]") : d.id, NameRule::kPath,
                    "folder path");
      byId[d.id] = decls.size();
      decls.push_back(std::move(d));
    }
    ParentsFirst(decls, byId, "folder", [&](Decl& d) {
      const auto found = folderIds_.find(d.parent);
      if (found == folderIds_.end()) {
        Fail(d.table->get("parent") ? *d.table->get("parent") : *d.table,
             "unknown folder \"" + d.parent + "\"");
      }
      const std::uint16_t parent = found->second;
      // Compares places and not ids. A folder with the path "a\b" clashes with a folder "b" whose
      // parent is "a", since both have the same full path; so do names that differ only in case.
      if (folderByPath_.count(FullPath(parent, d.path))) {
        Fail(*d.table, "folder \"" + d.id + "\" has the same place as an earlier folder");
      }
      if (plan_.body.folders.size() >= kMaxFolders) Fail(*d.table, "too many folders for a package");
      folderIds_[d.id] = AddFolder(d.path, parent);
    });
  }

  // Knows only the ids registered so far. A [[file]] can therefore name a folder generated by a
  // [[tree]] that stands before it in the manifest, but not by one that follows.
  std::uint16_t FolderRef(const toml::node& n, std::string_view key) const {
    const auto* s = n.as_string();
    if (s == nullptr) Fail(n, "\"" + std::string(key) + "\" must be a folder name (a text)");
    const auto it = folderIds_.find(s->get());
    if (it == folderIds_.end()) Fail(n, "unknown folder \"" + s->get() + "\"");
    return it->second;
  }
  std::uint16_t FolderOf(const toml::table& t, std::string_view key, std::string_view fallback) const {
    const toml::node* n = t.get(key);
    // The fallback must be a fixed folder, as at() throws for an unknown id.
    if (n == nullptr) return folderIds_.at(std::string(fallback));
    return FolderRef(*n, key);
  }

  // Ids name things across the manifest; "/" is kept for the generated ones.
  void CheckId(const toml::node& where, const std::string& id, std::string_view what) const {
    if (id.empty()) Fail(where, std::string(what) + " id is empty");
    if (id.find('/') != std::string::npos)
      Fail(where, std::string(what) + " id \"" + id + "\" contains \"/\"");
  }

  // --- files

  void AddFile(const toml::node& where, std::u16string name, std::uint16_t folder, const fs::path& source) {
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec) Fail(where, "cannot read the size of " + PathToUtf8(source));
    // Names are compared in folded case within one folder: "a.txt" and "A.TXT" clash in the same
    // folder but not in two different ones.
    const auto key = std::make_pair(folder, FoldCase(name));
    if (fileByName_.count(key)) {
      Fail(where, "two files named \"" + Utf16ToUtf8(name) + "\" in folder \"" + FolderIdOf(folder) + "\"");
    }
    if (plan_.body.files.size() >= kMaxEntries) Fail(where, "too many files for a package");
    fileByName_[key] = plan_.body.files.size();
    plan_.body.files.push_back(PackageFile{std::move(name), folder, static_cast<std::int64_t>(size)});
    // Pushed together with the table entry, so that sources[i] is the file behind body.files[i].
    // Only the size is read here, not the contents.
    plan_.sources.push_back(source);
    totalSize_ += static_cast<std::int64_t>(size);
  }

  // Used for messages only. Several ids can lead to one number, for instance a declared id and one
  // generated by a tree; the first in the map's order is returned, and the number itself if there
  // is none.
  std::string FolderIdOf(std::uint16_t index) const {
    for (const auto& [id, i] : folderIds_) {
      if (i == index) return id;
    }
    return std::to_string(index);
  }

  void Files() {
    // [[file]] and [[tree]] entries count in the order they stand in the manifest.
    struct Entry {
      toml::source_position at;
      bool tree;
      const toml::table* table;
    };
    std::vector<Entry> entries;
    for (const toml::table* t : Tables("file")) entries.push_back({t->source().begin, false, t});
    for (const toml::table* t : Tables("tree")) entries.push_back({t->source().begin, true, t});
    // The two lists were read one after the other, so the position in the text restores the order
    // between them. That order decides the file numbers and which folder ids an entry can already
    // use.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.at.line, a.at.column) < std::tie(b.at.line, b.at.column);
    });
    for (const Entry& e : entries) e.tree ? Tree(*e.table) : File(*e.table);
  }

  void File(const toml::table& t) {
    CheckKeys(t, {"source", "folder", "name", "id"}, "[[file]]");
    const std::string source = *String(t, "source", "[[file]]", true);
    const toml::node& sourceNode = *t.get("source");
    const fs::path path = Source(source);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) Fail(sourceNode, "file not found: " + PathToUtf8(path));
    const std::uint16_t folder = FolderOf(t, "folder", "app");
    const auto name = String(t, "name", "[[file]]");
    // Without "name" the file keeps the name of its source, and a complaint then points to
    // "source".
    const std::u16string packageName =
        Name(name ? *t.get("name") : sourceNode, name ? *name : PathToUtf8(path.filename()),
             NameRule::kSingle, "file name");
    if (const auto id = String(t, "id", "[[file]]")) {
      CheckId(*t.get("id"), *id, "file");
      if (fileIds_.count(*id)) Fail(*t.get("id"), "file \"" + *id + "\" is declared twice");
      // The number that AddFile is about to give the file, so no other file may be added between
      // this line and that call.
      fileIds_[*id] = plan_.body.files.size();
    }
    AddFile(t, packageName, folder, path);
  }

  void Tree(const toml::table& t) {
    CheckKeys(t, {"source", "folder", "glob"}, "[[tree]]");
    const toml::node& sourceNode = *Get(t, "source", true, "[[tree]]");
    const fs::path dir = Source(*String(t, "source", "[[tree]]", true));
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail(sourceNode, "folder not found: " + PathToUtf8(dir));
    const std::uint16_t top = FolderOf(t, "folder", "app");
    // as_string cannot be null here: FolderOf has just rejected a "folder" that is not a text.
    const std::string topId = t.get("folder") ? t.get("folder")->as_string()->get() : "app";
    const std::vector<std::string> pattern = SplitLevels(String(t, "glob", "[[tree]]").value_or("**"));

    // Sorted by relative path, so the same tree always gives the same package.
    std::vector<std::pair<std::string, fs::path>> found;
    // The walk advances with increment(ec) because ++ would throw. An error ends the loop and is
    // reported after it.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      // The generic form has "/" between levels on every platform, so the glob, the sorting and
      // the generated ids do not depend on where the package is built.
      const std::u8string generic = it->path().lexically_relative(dir).generic_u8string();
      const std::string relative(reinterpret_cast<const char*>(generic.data()), generic.size());
      if (GlobMatches(pattern, SplitLevels(relative))) found.emplace_back(relative, it->path());
    }
    if (ec) Fail(sourceNode, "cannot list " + PathToUtf8(dir) + ": " + ec.message());
    std::sort(found.begin(), found.end());

    for (const auto& [relative, path] : found) {
      // Checked before the name is used, since the lenient conversion would replace invalid bytes
      // and give the file another name.
      if (!Utf8ToUtf16Strict(relative))
        Fail(sourceNode, "a file name below the tree is not UTF-8: " + relative);
      const std::vector<std::string> levels = SplitLevels(relative);
      std::uint16_t folder = top;
      std::string folderId = topId;
      // Walks every level but the last, which is the file's name. For "a/b/c.txt" in "app" the ids
      // are "app/a" and "app/a/b", and each level starts from the folder found or made for the one
      // before.
      for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        folderId += "/" + levels[i];
        const std::u16string level =
            Name(sourceNode, levels[i], NameRule::kSingle, "folder \"" + folderId + "\":");
        // Finds folders by place, so a folder declared in the manifest or made for an earlier file
        // is used again and not added twice.
        if (auto known = folderByPath_.find(FullPath(folder, level)); known != folderByPath_.end()) {
          folder = known->second;
        } else {
          if (plan_.body.folders.size() >= kMaxFolders) Fail(sourceNode, "too many folders for a package");
          folder = AddFolder(level, folder);
        }
        // emplace leaves an existing entry alone, which is the normal case from the second file of
        // a folder on. Declared ids cannot contain "/", so they never clash with these.
        folderIds_.emplace(folderId, folder);
      }
      AddFile(sourceNode, Name(sourceNode, levels.back(), NameRule::kSingle, "file \"" + relative + "\":"),
              folder, path);
    }
  }

  // Tries a declared id first, then a folder id and a file name split at the last "/":
  // "app/docs/a.txt" means "a.txt" in the folder "app/docs". The folder id must match exactly, the
  // file name only in folded case. The caller must have made sure that the node is a text, as
  // as_string is dereferenced unchecked.
  std::size_t FileRef(const toml::node& n) const {
    const std::string ref = n.as_string()->get();
    if (auto it = fileIds_.find(ref); it != fileIds_.end()) return it->second;
    const auto slash = ref.rfind('/');
    if (slash != std::string::npos) {
      if (auto folder = folderIds_.find(ref.substr(0, slash)); folder != folderIds_.end()) {
        const auto file = fileByName_.find({folder->second, FoldCase(Utf8ToUtf16(ref.substr(slash + 1)))});
        if (file != fileByName_.end()) return file->second;
      }
    }
    Fail(n, "unknown file \"" + ref + "\"");
  }

  // --- registry

  void Keys() {
    for (std::size_t i = 0; i < kRootKeyNames.size(); ++i) {
      keyIds_[std::string(kRootKeyNames[i].name)] = static_cast<std::uint16_t>(i);
      keyIds_[std::string(kRootKeyNames[i].shortName)] = static_cast<std::uint16_t>(i);
    }
    struct Decl {
      const toml::table* table;
      std::string id, parent;
    };
    std::vector<Decl> decls;
    std::map<std::string, std::size_t> byId;
    for (const toml::table* t : Tables("key")) {
      CheckKeys(*t, {"id", "parent", "path", "remove"}, "[[key]]");
      // A key without a parent goes below HKEY_CURRENT_USER.
      Decl d{t, *String(*t, "id", "[[key]]", true),
             String(*t, "parent", "[[key]]").value_or("HKEY_CURRENT_USER")};
      CheckId(*t->get("id"), d.id, "key");
      if (keyIds_.count(d.id) || byId.count(d.id))
        Fail(*t->get("id"), "key \"" + d.id + "\" is declared twice");
      byId[d.id] = decls.size();
      decls.push_back(std::move(d));
    }
    // Unlike folders, two keys may have the same parent and path; only their ids must differ.
    ParentsFirst(decls, byId, "key", [&](Decl& d) {
      const auto found = keyIds_.find(d.parent);
      if (found == keyIds_.end()) {
        Fail(d.table->get("parent") ? *d.table->get("parent") : *d.table, "unknown key \"" + d.parent + "\"");
      }
      const std::uint16_t parent = found->second;
      const toml::node& pathNode = *Get(*d.table, "path", true, "[[key]]");
      const auto pathText = String(*d.table, "path", "[[key]]", true);
      std::u16string path = Text(*pathText, pathNode, "key path");
      const std::string problem = CheckKeyPath(path);
      if (!problem.empty()) Fail(pathNode, "key path \"" + *pathText + "\" " + problem);
      if (plan_.body.keys.size() >= kMaxKeys) Fail(*d.table, "too many keys for a package");
      plan_.body.keys.push_back(
          {std::move(path), parent,
           Bool(*d.table, "remove").value_or(false) ? std::uint8_t{1} : std::uint8_t{0}});
      // The root keys come first in the numbering, so the first key of the manifest gets the
      // number package::kRootKeys.
      keyIds_[d.id] = static_cast<std::uint16_t>(plan_.body.keys.size() - 1 + package::kRootKeys);
    });
  }

  void Values() {
    for (const toml::table* t : Tables("value")) {
      CheckKeys(*t, {"key", "name", "kind", "text", "number"}, "[[value]]");
      package::PackageValue v;
      const toml::node& keyNode = *Get(*t, "key", true, "[[value]]");
      const auto key = String(*t, "key", "[[value]]", true);
      const auto found = keyIds_.find(*key);
      if (found == keyIds_.end()) Fail(keyNode, "unknown key \"" + *key + "\"");
      v.key = found->second;
      v.name = TextOf(*t, "name", "[[value]]", false);
      const toml::node& kindNode = *Get(*t, "kind", true, "[[value]]");
      // A number is taken as it stands, even one without a name: kind 200 is stored as 200 and
      // then accepts neither "text" nor "number".
      if (const auto* number = kindNode.as_integer()) {
        if (number->get() < 0 || number->get() > 255) Fail(kindNode, "a value kind number is 0 to 255");
        v.kind = static_cast<std::uint8_t>(number->get());
      } else if (const auto* name = kindNode.as_string()) {
        const auto it = std::find(kKindNames.begin(), kKindNames.end(), name->get());
        if (it == kKindNames.end()) {
          Fail(kindNode,
               "unknown value kind \"" + name->get() +
                   "\" (user_name, organization, install_day, install_folder, install_subpath, number, "
                   "text, or 0 to 255)");
        }
        // The position in the list is the number: "number" is 5.
        v.kind = static_cast<std::uint8_t>(it - kKindNames.begin());
      } else {
        Fail(kindNode, "\"kind\" must be a kind name or a number");
      }
      // By the order of kKindNames, 4 is install_subpath, 6 is text and 5 is number.
      const bool wantsText = v.kind == 4 || v.kind == 6;
      const bool wantsNumber = v.kind == 5;
      const toml::node* text = t->get("text");
      const toml::node* number = t->get("number");
      if (wantsText && text == nullptr) Fail(*t, "a value of this kind needs \"text\"");
      // A field the kind has no use for is refused and not ignored, so that a wrong "kind" does
      // not pass unnoticed.
      if (!wantsText && text != nullptr) Fail(*text, "a value of this kind takes no \"text\"");
      if (wantsNumber && number == nullptr) Fail(*t, "a value of this kind needs \"number\"");
      if (!wantsNumber && number != nullptr) Fail(*number, "a value of this kind takes no \"number\"");
      if (wantsText) {
        const auto s = String(*t, "text", "[[value]]", true);
        // A sub-path must meet the rules for paths in the package and has its separators
        // normalised; a plain text is only converted.
        v.textData = v.kind == 4 ? Name(*text, *s, NameRule::kPath, "sub-path") : Text(*s, *text, "text");
      }
      if (wantsNumber) {
        const auto* n = number->as_integer();
        // TOML integers are signed 64-bit, so the range is tested before the value is narrowed to
        // 32 bits.
        if (n == nullptr || n->get() < 0 || n->get() > 0xFFFFFFFFll) {
          Fail(*number, "\"number\" must be a whole number from 0 to 4294967295");
        }
        v.numberData = static_cast<std::uint32_t>(n->get());
      }
      if (plan_.body.values.size() >= kMaxEntries) Fail(*t, "too many values for a package");
      plan_.body.values.push_back(std::move(v));
    }
  }

  // --- shortcuts

  void Shortcuts() {
    for (const toml::table* t : Tables("shortcut")) {
      CheckKeys(*t, {"folder", "ru", "en"}, "[[shortcut]]");
      package::PackageShortcut s;
      s.folder = FolderOf(*t, "folder", "programs");
      // Both languages are required, each with its own name and target; slot 0 is Russian and slot
      // 1 English.
      for (int slot = 0; slot < 2; ++slot) {
        const char* key = slot == 0 ? "ru" : "en";
        const toml::table& v = Table(*Get(*t, key, true, "[[shortcut]]"), key);
        const std::string context = std::string("the \"") + key + "\" shortcut";
        CheckKeys(v, {"name", "file", "folder"}, context);
        const auto name = String(v, "name", context, true);
        s.variant[slot].name = Name(*v.get("name"), *name, NameRule::kSingle, "shortcut name");
        const toml::node* file = v.get("file");
        const toml::node* folder = v.get("folder");
        // The two tests are equal when both fields are given or both are missing, so exactly one
        // gets through.
        if ((file == nullptr) == (folder == nullptr))
          Fail(v, context + " needs either \"file\" or \"folder\"");
        if (file != nullptr) {
          if (!file->is_string()) Fail(*file, "\"file\" must be a file name (a text)");
          s.variant[slot].targetIsFile = 1;
          // The target is stored in 16 bits, which relies on kMaxEntries to keep file numbers in
          // that range.
          s.variant[slot].target = static_cast<std::uint16_t>(FileRef(*file));
        } else {
          s.variant[slot].target = FolderRef(*folder, "folder");
        }
      }
      if (plan_.body.shortcuts.size() >= kMaxEntries) Fail(*t, "too many shortcuts for a package");
      plan_.body.shortcuts.push_back(std::move(s));
    }
  }

  // The package is held whole in memory by the stub with 32-bit positions.
  void CheckSize() {
    const std::uint64_t bytes = PackageBytes(plan_.header, plan_.body);
    if (bytes > kMaxPackage) {
      throw ManifestError(
          displayName(), 0, 0,
          "the package would be " + std::to_string(bytes) + " bytes; a package must stay below 2 GiB");
    }
  }

  const toml::table& root_;
  fs::path base_;
  BuildPlan plan_;
  // Sum of the source files' sizes as they were when AddFile looked at them.
  std::int64_t totalSize_ = 0;
  // Id to folder number, including the fixed folders and those generated by trees; several ids may
  // share a number.
  std::map<std::string, std::uint16_t> folderIds_;
  // Result of FullPath to folder number. The fixed folders themselves are not in it.
  std::map<std::u16string, std::uint16_t> folderByPath_;
  std::vector<std::u16string> fullPaths_;  // per package folder
  std::map<std::string, std::size_t> fileIds_;
  // Folder number and folded name to position in body.files; serves both the test for duplicates
  // and FileRef.
  std::map<std::pair<std::uint16_t, std::u16string>, std::size_t> fileByName_;
  std::map<std::string, std::uint16_t> keyIds_;
};

std::string Position(const std::string& file, unsigned line, unsigned column) {
  if (line == 0) return file;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

ManifestError::ManifestError(const std::string& file, unsigned line, unsigned column,
                             const std::string& message)
    : Failure(Position(file, line, column) + ": " + message), line_(line), column_(column) {}

BuildPlan ParseManifest(std::string_view text, const fs::path& baseDir, const std::string& displayName) {
  toml::table root;
  try {
    // The library's own exception is turned into a ManifestError, so a syntax error and a mistake
    // in the contents reach the caller in the same form.
    root = toml::parse(text, displayName);
  } catch (const toml::parse_error& e) {
    throw ManifestError(displayName, e.source().begin.line, e.source().begin.column,
                        std::string(e.description()));
  }
  return Parser(root, baseDir, displayName).Run();
}

BuildPlan LoadManifest(const fs::path& manifest) {
  // Binary mode hands the parser the bytes of the file without translation of line ends.
  std::ifstream in(manifest, std::ios::binary);
  if (!in) throw ManifestError(PathToUtf8(manifest), 0, 0, "cannot read the manifest");
  std::ostringstream text;
  // An empty file only sets the fail bit of text; str() is then empty and is parsed as a manifest
  // without entries.
  text << in.rdbuf();
  return ParseManifest(text.str(), manifest.parent_path(), PathToUtf8(manifest));
}

}  // namespace instkit::builder
