/*
 * Takes away, during an upgrade, what an earlier uninstall log lists and the new run does not
 * make. MadePlaces holds the run's own places as folded text and must be filled before either
 * stage asks it. Remove walks the log's files, shortcuts and values, skips what the sets hold and
 * sends the rest through the transaction, where a refusal throws. AfterCommit asks the same sets
 * about keys and folders, gathers the candidates first, sorts them by falling path length and then
 * deletes, reporting failures. Both stages append to items_.
 */
#include "engine/earlier_removal.h"

#include <algorithm>

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "engine/registry_items.h"
#include "engine/removal.h"

namespace instkit::engine {
namespace {

// Folded, "/" read as "\", repeated separators as one, no final separator.
std::u16string Folded(std::u16string_view path) {
  // The result serves comparison only, not opening: "C:/Tools//Acme/" and "C:\Tools\Acme" fold to
  // the same text, and a leading double separator shrinks to one.
  std::u16string out;
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(FoldChar(c));
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

// The root's number (another one in the 32-bit view), then the folded path.
std::u16string KeyText(const KeyPlace& key) {
  // Adding kRootKeyCount gives the two registry views different first characters, so the same path
  // in both views does not compare equal.
  const auto root = static_cast<char16_t>(u'0' + key.root + (key.view32 ? kRootKeyCount : 0));
  return std::u16string(1, root) + u"\\" + Folded(key.path);
}

// Whether folded `inner` is `outer` or lies below it.
bool Within(const std::u16string& outer, const std::u16string& inner) {
  // The character after the prefix must be a separator: "c:\tools\acme" holds "c:\tools\acme\bin"
  // but not "c:\tools\acme2".
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == u'\\');
}

std::string Quoted(const std::u16string& s) { return "\"" + Utf16ToUtf8(s) + "\""; }

}  // namespace

// Recording and asking must fold in the same way, or a place the run makes would be taken for a
// leftover and removed.
void MadePlaces::Folder(const std::u16string& path) { folders_.insert(Folded(path)); }
void MadePlaces::File(const std::u16string& path) { files_.insert(Folded(path)); }
void MadePlaces::Key(const KeyPlace& key) { keys_.insert(KeyText(key)); }
void MadePlaces::Value(const KeyPlace& key, const std::u16string& name) {
  // The null character marks where the key ends. With a backslash instead, value "b\c" of key "a"
  // would look like value "c" of key "a\b". The name is only case-folded, because slashes in a
  // value name are ordinary characters.
  values_.insert(KeyText(key) + u'\0' + FoldCase(name));
}

bool MadePlaces::HasFile(const std::u16string& path) const { return files_.contains(Folded(path)); }

namespace {
std::u16string Scoped(std::uint8_t scope, std::u16string_view text) {
  // The scope digit keeps the machine's entries apart from the user's. Folding also drops a final
  // separator, so the Path entries "C:\Acme\" and "C:\Acme" match.
  return std::u16string(1, static_cast<char16_t>(u'0' + scope)) + u'\0' + Folded(text);
}
}  // namespace

void MadePlaces::PathEntry(std::uint8_t scope, const std::u16string& entry) { pathEntries_.insert(Scoped(scope, entry)); }
void MadePlaces::FileType(std::uint8_t scope, const std::u16string& extension, const std::u16string& progId) {
  // The ProgID is kept alone as well as paired with its extension, so HasProgId can answer for a
  // ProgID whichever extension it was recorded with.
  progIds_.insert(Scoped(scope, progId));
  fileTypes_.insert(Scoped(scope, extension) + u'\0' + FoldCase(progId));
}
void MadePlaces::UrlProtocol(std::uint8_t scope, const std::u16string& scheme) { schemes_.insert(Scoped(scope, scheme)); }
bool MadePlaces::HasPathEntry(std::uint8_t scope, const std::u16string& entry) const {
  return pathEntries_.contains(Scoped(scope, entry));
}
bool MadePlaces::HasProgId(std::uint8_t scope, const std::u16string& progId) const {
  return progIds_.contains(Scoped(scope, progId));
}
bool MadePlaces::HasFileType(std::uint8_t scope, const std::u16string& extension, const std::u16string& progId) const {
  return fileTypes_.contains(Scoped(scope, extension) + u'\0' + FoldCase(progId));
}
bool MadePlaces::HasUrlProtocol(std::uint8_t scope, const std::u16string& scheme) const {
  return schemes_.contains(Scoped(scope, scheme));
}

bool MadePlaces::HasValue(const KeyPlace& key, const std::u16string& name) const {
  return values_.contains(KeyText(key) + u'\0' + FoldCase(name));
}

bool MadePlaces::InFolder(const std::u16string& folder) const {
  const std::u16string outer = Folded(folder);
  const auto holds = [&](const std::set<std::u16string>& places) {
    return std::any_of(places.begin(), places.end(),
                       [&](const std::u16string& p) { return Within(outer, p); });
  };
  // Files count too, so a folder holding a made file is found even when Folder was not called for
  // it.
  return holds(folders_) || holds(files_);
}

bool MadePlaces::InKey(const KeyPlace& key) const {
  const std::u16string outer = KeyText(key);
  // Only keys_ is asked. A place recorded through Value alone does not count here, so its key has
  // to be recorded through Key as well.
  return std::any_of(keys_.begin(), keys_.end(), [&](const std::u16string& k) { return Within(outer, k); });
}

EarlierRemoval::EarlierRemoval(platform::Platform& os, Transaction& transaction, const UninstallLog& log,
                               const TFolders& runFolders)
    : os_(os), transaction_(transaction), log_(log) {
  // The log's folder table is rebuilt with this run's names for the Start menu and desktop
  // folders, and every path below is formed from it.
  folders_ = LogFolders(log, runFolders.at(kProgramsFolder).Name, runFolders.at(kDesktopFolder).Name);
}

// Defined here because the header only declares EarlierRegistryItems, and unique_ptr needs the
// complete type to delete it.
EarlierRemoval::~EarlierRemoval() = default;

LinkAnchor EarlierRemoval::AnchorOf(std::uint16_t index) const {
  index = RootFolderOf(index, folders_);  // parents come earlier
  // The flag is true when the walk up through the parents ends at the installation folder.
  return {FolderPath(index, folders_), index == kInstallFolder};
}

void EarlierRemoval::RemoveFile(ItemKind kind, const LinkAnchor& anchor, const std::u16string& path) {
  UndoneItem item;
  item.item.kind = kind;
  item.item.path = path;
  // Nothing found counts for nothing: the move aside says whether a file is there.
  const std::uint32_t attributes = os_.GetAttributes(path);
  // Windows' invalid attribute value has all bits set, so without this test a missing file would
  // pass for a folder.
  const bool seen = attributes != platform::kInvalidFileAttributes;
  // The link test comes first because attributes read through a link describe something elsewhere.
  // The move sits in the last condition, so it is tried only when none of the reasons to keep the
  // file applies.
  if (FindLinkOnWay(os_, anchor, path) == LinkOnWay::Through) {
    item.outcome = {Kept::ThroughLink};
  } else if (seen && (attributes & platform::kFileAttributeDirectory) != 0) {
    item.outcome = {Kept::FolderInPlace};
  } else if (seen && (attributes & platform::kFileAttributeReadOnly) != 0) {
    item.outcome = {Kept::ReadOnly};
  } else if (const long moved = transaction_.SetAside(path); moved != platform::kErrorSuccess &&
                                                             moved != platform::kErrorFileNotFound &&
                                                             moved != platform::kErrorPathNotFound) {
    throw Failure("the earlier version's file " + Quoted(path) + " cannot be moved aside (error " +
                  std::to_string(moved) + ")");
  }
  // A file that was already gone is recorded with the same untouched outcome as one moved aside.
  // After a throw above, nothing is recorded.
  items_.push_back(std::move(item));
}

void EarlierRemoval::RemoveValue(const LogEntry& value) {
  const KeyPlace place = KeyPlaceOf(value.index, log_.keys);
  const platform::KeyHandle root = RootHandleOf(place);
  UndoneItem item{{ItemKind::Value, KeyPathText(place), value.name}, {}};
  // An empty path means the value sits directly in the root key, which is then used without
  // opening anything.
  platform::KeyHandle key = root;
  if (!place.path.empty()) {
    const long opened = os_.OpenKey(root, place.path, platform::kKeyAllAccess, key);
    if (opened == platform::kErrorFileNotFound) {
      items_.push_back(std::move(item));  // its key is gone, and the value with it
      return;
    }
    if (opened != platform::kErrorSuccess) {
      throw Failure("the key of the earlier version's value " + Quoted(value.name) +
                    " cannot be opened (error " + std::to_string(opened) + ")");
    }
  }
  // Stands as the result when BeforeValue returns false: the value is then left alone and the
  // check below throws with the access denied error.
  long deleted = platform::kErrorAccessDenied;
  // BeforeValue has to run while the value still exists, since a rollback needs its old data.
  if (transaction_.BeforeValue(root, place.path, key, value.name)) deleted = os_.DeleteValue(key, value.name);
  // Closed ahead of the check, so its throw leaves no key open. The root handle was not opened
  // here and is not closed.
  if (key != root) os_.CloseKey(key);
  if (deleted != platform::kErrorSuccess && deleted != platform::kErrorFileNotFound) {
    throw Failure("the earlier version's value " + Quoted(value.name) + " cannot be deleted (error " +
                  std::to_string(deleted) + ")");
  }
  items_.push_back(std::move(item));
}

void EarlierRemoval::Remove(const MadePlaces& made, const std::u16string& logFile,
                            const std::function<void()>& itemEnd) {
  for (const LogEntry& f : log_.files) {
    const std::u16string path = FolderPath(f.index, folders_) + f.name;
    // What the new run makes too is neither recorded as an item nor announced through itemEnd.
    if (made.HasFile(path)) continue;
    RemoveFile(ItemKind::File, AnchorOf(f.index), path);
    itemEnd();
  }
  for (const LogEntry& s : log_.shortcuts) {
    const std::u16string path = FolderPath(s.index, folders_) + s.name;
    // HasFile serves here as well, because MadePlaces keeps files and shortcuts in one set.
    if (made.HasFile(path)) continue;
    RemoveFile(ItemKind::Shortcut, AnchorOf(s.index), path);
    itemEnd();
  }
  // An empty logFile means there is no log file to move aside.
  if (!logFile.empty() && !made.HasFile(logFile)) {
    RemoveFile(ItemKind::File, AnchorOf(kInstallFolder), logFile);
    itemEnd();
  }
  for (const LogEntry& v : log_.values) {
    const KeyPlace place = KeyPlaceOf(v.index, log_.keys);
    if (made.HasValue(place, v.name)) continue;
    RemoveValue(v);
    itemEnd();
  }
  // Kept in a member because AfterCommit has to finish its work. If an earlier step throws, it
  // stays null and AfterCommit passes over it.
  registryItems_ = std::make_unique<EarlierRegistryItems>(os_, transaction_, log_);
  registryItems_->Remove(made, items_, itemEnd);
}

void EarlierRemoval::AfterCommit(const MadePlaces& made,
                                 const std::function<void(const std::string&)>& report) {
  if (registryItems_) registryItems_->AfterCommit(report);
  // The transaction is already committed, so an exception can no longer bring the earlier
  // installation back; it becomes a report instead.
  try {
    // Keys: each flagged one the run does not make, and the middle levels of its name,
    // deepest first; a level the log lists without the flag stays, as it asks.
    struct KeyCandidate {
      KeyPlace place;
      bool entry = false;  // a listed key (deleted with its values), not a middle level
    };
    // Collected completely before any candidate is chosen, because a key listed late in the log
    // can be a middle level of one listed earlier.
    std::set<std::u16string> unflagged;
    for (std::size_t i = 0; i < log_.keys.size(); ++i) {
      if (log_.keys[i].removeOnUndo == 0) {
        // Key numbers below kRootKeyCount name the root keys, so the log's first key has the
        // number kRootKeyCount.
        const KeyPlace place = KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), log_.keys);
        unflagged.insert(KeyText(place));
      }
    }
    std::vector<KeyCandidate> keys;
    for (std::size_t i = 0; i < log_.keys.size(); ++i) {
      const LogKey& key = log_.keys[i];
      if (key.removeOnUndo == 0) continue;
      const KeyPlace place = KeyPlaceOf(static_cast<std::uint16_t>(i + kRootKeyCount), log_.keys);
      // Its middle levels can be skipped along with it, since each of them holds this made key.
      if (made.InKey(place)) continue;
      keys.push_back({place, true});
      const KeyPlace parent = KeyPlaceOf(key.parent, log_.keys);
      std::vector<std::u16string> levels = NameLevels(key.name);
      // The last level is the key itself, added above. For the name "Acme\App\Data" that leaves
      // "Acme" and "Acme\App", each joined to the parent.
      if (!levels.empty()) levels.pop_back();
      for (const std::u16string& level : levels) {
        const KeyPlace middle{parent.root, Transaction::Join(parent.path, level), place.view32};
        if (!made.InKey(middle) && !unflagged.contains(KeyText(middle)))
          keys.push_back({middle, false});
      }
    }
    // A key's path is longer than that of the key holding it: "Software\Acme\App" has 17
    // characters, "Software\Acme" 13. Falling length therefore puts children before parents, which
    // could not be removed as empty otherwise.
    std::stable_sort(keys.begin(), keys.end(), [](const KeyCandidate& a, const KeyCandidate& b) {
      return a.place.path.size() > b.place.path.size();
    });
    for (const KeyCandidate& c : keys) {
      const platform::KeyHandle root = RootHandleOf(c.place);
      UndoneItem item;
      item.item.kind = ItemKind::Key;
      item.item.path = KeyPathText(c.place);
      if (c.entry) {
        const long deleted = os_.DeleteKey(root, c.place.path);
        if (deleted != platform::kErrorSuccess && deleted != platform::kErrorFileNotFound) {
          item.outcome = {Kept::HoldsForeign};
          report("key " + Quoted(item.item.path) + " holds what is not the earlier version's and stays");
        }
        items_.push_back(std::move(item));
      } else {
        // A middle level is not listed in the log, so it gets no item, and only an outcome of
        // Failed is reported.
        long error = 0;
        if (DeleteKeyIfEmpty(os_, root, c.place.path, &error) == LevelRemoval::Failed)
          report("key " + Quoted(item.item.path) + " cannot be deleted (error " + std::to_string(error) +
                 ")");
      }
    }

    // Folders: each listed one the run does not use, and the middle levels of its name,
    // deepest first; the installation folder's own path and the fixed folders stay.
    struct FolderCandidate {
      std::u16string path;
      LinkAnchor anchor;
      bool entry = false;
    };
    std::vector<FolderCandidate> folders;
    for (std::size_t i = kInstallFolder; i < folders_.size(); ++i) {
      const auto index = static_cast<std::uint16_t>(i);
      const std::u16string path = FolderPath(index, folders_);
      const LinkAnchor anchor = AnchorOf(index);
      // A known place's folder goes only when the earlier installation made it.
      const bool placeKept = folders_[i].Absolute && !(log_.scope && std::any_of(log_.scope->places.begin(),
                                                                                log_.scope->places.end(),
                                                                                [&](const LogPlace& p) {
                                                                                  return p.folder == i && p.made;
                                                                                }));
      // Without a logged scope, an absolute folder is no candidate, as nothing then says the
      // earlier installation made it.
      if (!made.InFolder(path) && !placeKept) folders.push_back({path, anchor, true});
      // No levels above a fixed or absolute folder become candidates, so whatever holds the
      // installation folder stays.
      if (i < kFixedFolderCount || folders_[i].Absolute) continue;
      // FolderPath ends with a separator, as the file paths in Remove rely on too, so level is
      // appended directly.
      const std::u16string parent = FolderPath(folders_[i].Parent, folders_);
      std::vector<std::u16string> levels = NameLevels(folders_[i].Name);
      if (!levels.empty()) levels.pop_back();
      for (const std::u16string& level : levels) {
        if (!made.InFolder(parent + level + u"\\"))
          folders.push_back({parent + level + u"\\", anchor, false});
      }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const FolderCandidate& a, const FolderCandidate& b) {
      return a.path.size() > b.path.size();
    });
    // The ways are looked at before anything is removed (as UndoInstall does): once a
    // link is gone, what lay below it would look like nothing at all.
    std::vector<bool> through(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i)
      through[i] = FindLinkOnWay(os_, folders[i].anchor, folders[i].path) == LinkOnWay::Through;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const FolderCandidate& c = folders[i];
      UndoneItem item;
      item.item.kind = ItemKind::Folder;
      item.item.path = c.path;
      if (through[i]) {
        item.outcome = {Kept::ThroughLink};
      } else if (!os_.RemoveFolder(c.path) && os_.FolderExists(c.path)) {
        // Reached only when the folder is still there after a refused removal. One already gone,
        // as when two names share a middle level, counts as removed.
        item.outcome = {Kept::NotEmpty};
      }
      if (c.entry) items_.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    // An exception ends the remaining work on keys and folders, while the items recorded so far
    // stay in items_.
    report(std::string("the earlier version's keys and folders: ") + e.what());
  } catch (...) {
  }
}

}  // namespace instkit::engine
