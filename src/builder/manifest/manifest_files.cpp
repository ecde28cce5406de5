// The manifest's folders, files and trees.

#include <algorithm>

#include "base/text.h"
#include "builder/manifest/glob.h"
#include "builder/manifest/manifest_parser.h"
#include "builder/manifest/package_limits.h"
#include "records/tables.h"

namespace instkit::builder {
namespace fs = std::filesystem;

namespace {

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Folders are known by their full path below a fixed folder, in folded case, so that a
// tree reuses a declared folder even when that one spans several levels.
std::u16string ManifestParser::FullPath(std::uint16_t parent, std::u16string_view path) const {
  // A fixed folder contributes one character made from its index, any other its stored full path.
  // "Docs" under fixed folder 1 and then "Manuals" under that give the same key as a single folder
  // "Docs\Manuals" under folder 1.
  const std::u16string parentPath = parent < kFixedFolderCount
                                        ? std::u16string(1, static_cast<char16_t>(u'0' + parent))
                                        : fullPaths_.at(parent - kFixedFolderCount);
  return parentPath + u"\\" + FoldCase(path);
}

// Appends a folder and returns its package index. fullPaths_ and plan_.body.folders grow together,
// since FullPath finds a parent's path by its position. The callers check the folder limit and
// look for a folder at the same place first; nothing here refuses either.
std::uint16_t ManifestParser::AddFolder(std::u16string path, std::uint16_t parent, unsigned line) {
  // Computed before path is moved into the plan.
  const std::u16string full = FullPath(parent, path);
  plan_.body.folders.push_back({std::move(path), parent});
  fullPaths_.push_back(full);
  // Indices below kFixedFolderCount belong to the fixed folders, so the first folder added gets
  // exactly kFixedFolderCount.
  const auto index = static_cast<std::uint16_t>(plan_.body.folders.size() - 1 + kFixedFolderCount);
  folderByPath_[full] = index;
  folderLines_[index] = line;
  return index;
}

// Works in two passes: the first reads every declaration and checks its id and path, the second
// adds them through ParentsFirst, so a child may stand before its parent in the manifest.
void ManifestParser::Folders() {
  // The fixed ids go in first: the duplicate check below then refuses them as declared ids, and
  // FolderOf needs "app" present as its fallback.
  for (std::size_t i = 0; i < kFixedFolderIds.size(); ++i)
    folderIds_[std::string(kFixedFolderIds[i])] = static_cast<std::uint16_t>(i);
  std::vector<Decl> decls;
  std::map<std::string, std::size_t> byId;
  std::vector<const toml::table*> tables;
  // When the section cannot be read at all, no folder id is known; the flag keeps later references
  // from each adding an "unknown folder" error.
  folderSectionFailed_ = !Entry([&] { tables = Tables("folder"); });
  for (const toml::table* t : tables) {
    CheckKeys(*t, {"id", "parent", "path"}, "[[folder]]");
    Entry([&] {
      Decl d{t, *String(*t, "id", "[[folder]]", true), {}, {}};
      const toml::node& idNode = *t->get("id");
      CheckId(idNode, d.id, "folder");
      if (folderIds_.count(d.id) || byId.count(d.id))
        Fail(idNode, "folder \"" + d.id + "\" is declared twice");
      if (PlaceById(d.id)) Fail(idNode, "\"" + d.id + "\" is a known place's name, not a folder to declare");
      // From here on the id is valid and unique, so a failure is noted under it and references to
      // it stay quiet. A duplicate fails earlier and is not noted, because the first declaration
      // still stands.
      try {
        d.parent = String(*t, "parent", "[[folder]]").value_or("app");
        const toml::node* pathNode = t->get("path");
        if (pathNode && !pathNode->is_string()) Fail(*pathNode, "\"path\" must be a text");
        // Without a path the id serves as the path, and a mistake in it is reported at the id.
        d.path = Name(pathNode ? *pathNode : idNode, pathNode ? *String(*t, "path", "[[folder]]") : d.id,
                      NameRule::kPath, "folder path");
      } catch (const SkipEntry&) {
        failedFolders_.insert(d.id);
        throw;
      }
      byId[d.id] = decls.size();
      decls.push_back(std::move(d));
    });
  }
  ParentsFirst(decls, byId, "folder", failedFolders_, [&](Decl& d) {
    // The parent is already placed by now, or is a fixed folder, a known place or an unknown name
    // that fails here.
    const std::uint16_t parent = FolderOf(*d.table, "parent", "app");
    // Compares places, not ids: "Docs\Manuals" under "app" collides with "manuals" under a folder
    // "docs" whose path is "Docs".
    if (auto earlier = folderByPath_.find(FullPath(parent, d.path)); earlier != folderByPath_.end()) {
      Fail(*d.table, "folder \"" + d.id + "\" has the same place as folder \"" + FolderIdOf(earlier->second) +
                         "\" (line " + std::to_string(folderLines_.at(earlier->second)) + ")");
    }
    if (plan_.body.folders.size() >= kMaxFolders) Fail(*d.table, "too many folders for a package");
    folderIds_[d.id] = AddFolder(d.path, parent, LineOf(*d.table));
  });
}

// Looks among the registered ids first, then the known places, which become folder entries when
// named. An id that failed earlier has had its error, so it is skipped without a second one.
std::uint16_t ManifestParser::FolderRef(const toml::node& n, std::string_view key) {
  const auto* s = n.as_string();
  if (s == nullptr) Fail(n, "\"" + std::string(key) + "\" must be a folder name (a text)");
  if (const auto it = folderIds_.find(s->get()); it != folderIds_.end()) return it->second;
  if (const std::optional<Place> place = PlaceById(s->get())) return PlaceFolder(*place, n);
  // Declared ids cannot contain "/", so such a name can only come from a tree. If a tree failed,
  // the folder might have been one of its own.
  const bool fromTree = s->get().find('/') != std::string::npos;
  if (failedFolders_.count(s->get()) || folderSectionFailed_ || (fromTree && treeFailed_)) SkipSilently();
  Fail(n, "unknown folder \"" + s->get() + "\"");
}

std::uint16_t ManifestParser::FolderOf(const toml::table& t, std::string_view key,
                                       std::string_view fallback) {
  const toml::node* n = t.get(key);
  // at() throws when the fallback is not registered, so Folders has to run before anything that
  // relies on a default.
  if (n == nullptr) return folderIds_.at(std::string(fallback));
  return FolderRef(*n, key);
}

// A reverse search for messages. A folder reused by a tree can have several ids; the first one met
// is given, or the bare index when there is none.
std::string ManifestParser::FolderIdOf(std::uint16_t index) const {
  for (const auto& [id, i] : folderIds_) {
    if (i == index) return id;
  }
  return std::to_string(index);
}

// --- files

void ManifestParser::AddFile(const toml::node& where, std::u16string name, std::uint16_t folder,
                             const fs::path& source) {
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec) Fail(where, "cannot read the size of " + PathToUtf8(source));
  // The folded name makes "Demo.exe" and "demo.exe" in one folder collide. The key is built before
  // name is moved into the plan.
  const auto key = std::make_pair(folder, FoldCase(name));
  if (const auto other = fileByName_.find(key); other != fileByName_.end()) {
    const std::u16string& otherName = plan_.body.files[other->second].name;
    const std::string line = std::to_string(fileLines_[other->second]);
    if (otherName == name) {
      Fail(where, "two files named \"" + Utf16ToUtf8(name) + "\" in folder \"" + FolderIdOf(folder) +
                      "\" (the other at line " + line + ")");
    }
    Fail(where, "two files named \"" + Utf16ToUtf8(name) + "\" and \"" + Utf16ToUtf8(otherName) +
                    "\" (line " + line + ") in folder \"" + FolderIdOf(folder) +
                    "\"; Windows names ignore case");
  }
  // The refusals all come before the first change, so a rejected file leaves the name map, lines,
  // files and sources in step.
  if (plan_.body.files.size() >= kMaxEntries) Fail(where, "too many files for a package");
  // The size before the append is the new file's number, which also indexes fileLines_ and
  // plan_.sources.
  fileByName_[key] = plan_.body.files.size();
  fileLines_.push_back(LineOf(where));
  plan_.body.files.push_back(package::PackageFile{std::move(name), folder, static_cast<std::int64_t>(size)});
  plan_.sources.push_back(source);
  totalSize_ += static_cast<std::int64_t>(size);
}

void ManifestParser::Files() {
  // [[file]] and [[tree]] entries count in the order they stand in the manifest.
  struct Item {
    toml::source_position at;
    bool tree;
    const toml::table* table;
  };
  std::vector<Item> items;
  // The two sections are read in separate entries, so a malformed [[file]] section does not take
  // the trees with it.
  fileSectionFailed_ = !Entry([&] {
    for (const toml::table* t : Tables("file")) items.push_back({t->source().begin, false, t});
  });
  treeFailed_ = !Entry([&] {
    for (const toml::table* t : Tables("tree")) items.push_back({t->source().begin, true, t});
  });
  // Merges both kinds by position, because the order of adding decides the file numbers.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.at.line, a.at.column) < std::tie(b.at.line, b.at.column);
  });
  for (const Item& item : items) {
    if (item.tree) {
      // What a failed tree would have added is unknown, so the flag silences unresolved references
      // containing "/", whichever tree they meant.
      if (!Entry([&] { Tree(*item.table); })) treeFailed_ = true;
    } else {
      Entry([&] { File(*item.table); });
    }
  }
}

void ManifestParser::File(const toml::table& t) {
  CheckKeys(t, {"source", "folder", "name", "id"}, "[[file]]");
  const toml::node* idNode = t.get("id");
  // Read leniently before any check, so that the handler below can note the id even when the
  // source is what fails. An id that is not a text stays empty here and is reported further down.
  const std::string id = idNode && idNode->is_string() ? idNode->as_string()->get() : std::string();
  try {
    const std::string source = *String(t, "source", "[[file]]", true);
    const toml::node& sourceNode = *t.get("source");
    const fs::path path = Source(source);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      Fail(sourceNode, "is a folder, not a file: " + PathToUtf8(path) + " (a [[tree]] takes a whole folder)");
    }
    if (!fs::is_regular_file(path, ec)) Fail(sourceNode, "file not found: " + PathToUtf8(path));
    const std::uint16_t folder = FolderOf(t, "folder", "app");
    const auto name = String(t, "name", "[[file]]");
    // Without a name the source's last part is used: "bin/demo.exe" is stored as "demo.exe", and a
    // problem with it is reported at the source.
    const std::u16string packageName =
        Name(name ? *t.get("name") : sourceNode, name ? *name : PathToUtf8(path.filename()),
             NameRule::kSingle, "file name");
    // The id is checked before AddFile, so a bad one does not leave a file behind in the plan.
    if (idNode) {
      CheckId(*idNode, *String(t, "id", "[[file]]"), "file");
      if (fileIds_.count(id)) Fail(*idNode, "file \"" + id + "\" is declared twice");
    }
    AddFile(t, packageName, folder, path);
    if (idNode) fileIds_[id] = plan_.body.files.size() - 1;
  } catch (const SkipEntry&) {
    // A second use of an id is not noted as failed: references go on resolving to the first file.
    if (!id.empty() && !fileIds_.count(id)) failedFiles_.insert(id);
    throw;
  }
}

// What a walk of a tree's folder chose, and what it saw on the way.
struct ManifestParser::TreeWalk {
  std::vector<std::pair<std::string, fs::path>> found;  // relative path ("/" between levels), file
  std::vector<std::size_t> matches;                     // per glob, the files it matched
  bool anyExcluded = false;                             // a chosen file was excluded
  std::string versionControlTaken;  // the first version-control folder a taken file lies in
  std::error_code error;            // the folder could not be listed
};

void ManifestParser::Tree(const toml::table& t) {
  CheckKeys(t, {"source", "folder", "glob", "exclude"}, "[[tree]]");
  const toml::node& sourceNode = *Get(t, "source", true, "[[tree]]");
  const fs::path dir = Source(*String(t, "source", "[[tree]]", true));
  std::error_code ec;
  if (fs::is_regular_file(dir, ec)) {
    Fail(sourceNode, "is a file, not a folder: " + PathToUtf8(dir) + " (a [[file]] takes one file)");
  }
  if (!fs::is_directory(dir, ec)) Fail(sourceNode, "folder not found: " + PathToUtf8(dir));
  const std::uint16_t top = FolderOf(t, "folder", "app");
  // FolderOf has already refused a folder that is not a text, so the cast cannot give null.
  const std::string topId = t.get("folder") ? t.get("folder")->as_string()->get() : "app";

  TreeGlobs globs = GlobsOf(t, "glob");
  // The default glob carries the source node; ReportTreeChoice recognises it by that and words its
  // error for a folder without files.
  if (globs.empty()) globs.emplace_back(Glob("**"), &sourceNode);
  const TreeGlobs excludes = GlobsOf(t, "exclude");

  TreeWalk walk = WalkTree(dir, globs, excludes);
  if (walk.error) Fail(sourceNode, "cannot list " + PathToUtf8(dir) + ": " + walk.error.message());
  // Comes before any file is added, so a tree with a glob that matches nothing contributes no
  // files.
  ReportTreeChoice(t, sourceNode, dir, globs, walk);
  // Sorted by relative path, so the same tree always gives the same package.
  std::sort(walk.found.begin(), walk.found.end());
  AddTreeFiles(sourceNode, top, topId, walk);
}

// The globs of key, each with the node that wrote it.
ManifestParser::TreeGlobs ManifestParser::GlobsOf(const toml::table& t, std::string_view key) const {
  TreeGlobs out;
  const toml::node* n = t.get(key);
  if (n == nullptr) return out;
  std::vector<const toml::node*> items;
  if (const auto* array = n->as_array()) {
    // An empty list is refused because Tree would otherwise take glob = [] for an absent key and
    // use "**".
    if (array->empty()) Fail(*n, "\"" + std::string(key) + "\" is an empty list");
    for (const toml::node& element : *array) items.push_back(&element);
  } else {
    items.push_back(n);
  }
  for (const toml::node* item : items) {
    const auto* s = item->as_string();
    if (s == nullptr) Fail(*item, "\"" + std::string(key) + "\" must be a glob (a text) or a list of globs");
    const std::string problem = Glob::Problem(s->get());
    if (!problem.empty()) Fail(*item, "glob \"" + s->get() + "\" " + problem);
    out.emplace_back(Glob(s->get()), item);
  }
  return out;
}

// The files below dir that a glob chooses and no exclude glob takes away, in the order
// the walk meets them.
ManifestParser::TreeWalk ManifestParser::WalkTree(const fs::path& dir, const TreeGlobs& globs,
                                                  const TreeGlobs& excludes) {
  // Version-control folders are walked only when a glob asks for one by name.
  const bool namesVersionControl = std::any_of(
      globs.begin(), globs.end(), [](const auto& g) { return g.first.NamesVersionControlFolder(); });
  TreeWalk walk;
  walk.matches.assign(globs.size(), 0);
  std::error_code& ec = walk.error;
  // Stops at the first failure to open or advance, which stays in walk.error for Tree to report.
  // The iterator's default options do not descend into linked directories.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The generic UTF-8 form gives "/" between levels on every platform and does not depend on the
    // Windows code page.
    const std::u8string generic = it->path().lexically_relative(dir).generic_u8string();
    const std::string relative(reinterpret_cast<const char*>(generic.data()), generic.size());
    const std::vector<std::u16string> levels = FoldedLevels(relative);
    if (it->is_directory(ec)) {
      // Stops the descent only. Directories are not collected themselves, so one without chosen
      // files yields no folder.
      if (!namesVersionControl && IsVersionControlFolder(levels.back())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    bool chosen = false;
    for (std::size_t g = 0; g < globs.size(); ++g) {
      // No early exit: each glob counts its own matches, before exclusion, so a glob whose files
      // are all excluded is not reported as matching nothing.
      if (globs[g].first.Matches(levels)) ++walk.matches[g], chosen = true;
    }
    if (!chosen) continue;
    bool excluded = false;
    // Tries each leading part of the path. For "tmp/a/b.txt" and the exclude glob "tmp", k = 1
    // already matches, which takes away everything below tmp.
    for (std::size_t k = 1; k <= levels.size() && !excluded; ++k) {
      for (const auto& [glob, node] : excludes) excluded = excluded || glob.MatchesStart(levels, k);
    }
    if (excluded) {
      walk.anyExcluded = true;
      continue;
    }
    // Leaves out the last level, the file's own name. Levels are folded, so the name for the
    // warning is taken from the unfolded path.
    for (std::size_t k = 0; k + 1 < levels.size() && walk.versionControlTaken.empty(); ++k) {
      if (IsVersionControlFolder(levels[k])) walk.versionControlTaken = SplitLevels(relative)[k];
    }
    walk.found.emplace_back(relative, it->path());
  }
  return walk;
}

// A glob that matched nothing and a tree whose every file is excluded are errors; a
// version-control folder taken is a warning.
void ManifestParser::ReportTreeChoice(const toml::table& t, const toml::node& sourceNode, const fs::path& dir,
                                      const TreeGlobs& globs, const TreeWalk& walk) {
  bool globFailed = false;
  for (std::size_t g = 0; g < globs.size(); ++g) {
    if (walk.matches[g] != 0) continue;
    globFailed = true;
    Error(*globs[g].second,
          globs.size() == 1 && globs[g].second == &sourceNode
              ? "the folder " + PathToUtf8(dir) + " holds no file"
              : "glob \"" + globs[g].first.text() + "\" matches no file in " + PathToUtf8(dir));
  }
  // Every glob without a match has its own error by now, so the tree is left without another.
  if (globFailed) SkipSilently();
  // A file can only have been excluded if the "exclude" key exists, so the node is present.
  if (walk.found.empty() && walk.anyExcluded)
    Fail(*t.get("exclude"), "every file the globs choose is excluded");
  if (!walk.versionControlTaken.empty()) {
    Warn(t.get("glob") ? *t.get("glob") : sourceNode,
         "the tree takes the version-control folder " + Quote(walk.versionControlTaken));
  }
}

// Each file found, in a folder for every directory above it: "<tree folder>/<directory
// path>", reusing a folder of the same place when there is one.
void ManifestParser::AddTreeFiles(const toml::node& sourceNode, std::uint16_t top, const std::string& topId,
                                  const TreeWalk& walk) {
  for (const auto& [relative, path] : walk.found) {
    // Checked on the raw name, since some systems allow any bytes in file names.
    if (!Utf8ToUtf16Strict(relative))
      Fail(sourceNode, "a file name below the tree is not UTF-8: " + relative);
    const std::vector<std::string> levels = SplitLevels(relative);
    std::uint16_t folder = top;
    std::string folderId = topId;
    // For "docs/en/a.txt" in a tree under "app" this passes "app/docs" and "app/docs/en"; the last
    // level is left for AddFile.
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      folderId += "/" + levels[i];
      const std::u16string level =
          Name(sourceNode, levels[i], NameRule::kSingle, "folder \"" + folderId + "\":");
      // Finds folders made for earlier files as well as declared ones. With "Docs\Manuals"
      // declared under "app", "docs/manuals/x.txt" adds a folder for "docs", then reuses the
      // declared one for "manuals".
      if (auto known = folderByPath_.find(FullPath(folder, level)); known != folderByPath_.end()) {
        folder = known->second;
      } else {
        if (plan_.body.folders.size() >= kMaxFolders) Fail(sourceNode, "too many folders for a package");
        folder = AddFolder(level, folder, LineOf(sourceNode));
      }
      // Gives a reused folder its tree id too; emplace leaves an id that is already registered as
      // it is.
      folderIds_.emplace(folderId, folder);
    }
    AddFile(sourceNode, Name(sourceNode, levels.back(), NameRule::kSingle, "file \"" + relative + "\":"),
            folder, path);
  }
}

// Expects n to be a text and Files to have run. A declared file id wins; otherwise the reference
// is read as "<folder id>/<name>".
std::size_t ManifestParser::FileRef(const toml::node& n) const {
  const std::string ref = n.as_string()->get();
  if (auto it = fileIds_.find(ref); it != fileIds_.end()) return it->second;
  // Split at the last "/", because tree folder ids contain some themselves: "app/docs/a.txt" is
  // "a.txt" in "app/docs". The file name is compared in folded case, the folder id exactly.
  const auto slash = ref.rfind('/');
  if (slash != std::string::npos) {
    if (auto folder = folderIds_.find(ref.substr(0, slash)); folder != folderIds_.end()) {
      const auto file = fileByName_.find({folder->second, FoldCase(Utf8ToUtf16(ref.substr(slash + 1)))});
      if (file != fileByName_.end()) return file->second;
    }
  }
  // A reference that may have failed with its file, tree or folder is skipped quietly, so one
  // mistake does not bring an error at every use.
  if (failedFiles_.count(ref) || fileSectionFailed_) SkipSilently();
  if (slash != std::string::npos &&
      (treeFailed_ || failedFolders_.count(ref.substr(0, slash)) || folderSectionFailed_)) {
    SkipSilently();
  }
  Fail(n, "unknown file \"" + ref + "\"");
}

}  // namespace instkit::builder
