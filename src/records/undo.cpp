#include "records/undo.h"

#include <vector>

#include "base/failure.h"
#include "base/name_rules.h"
#include "records/levels.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit {
namespace {

using platform::Platform;

// Counts the entries dealt with for the observer, when there is one.
class Progress {
 public:
  Progress(UndoObserver* observer, std::uint32_t total) : observer_(observer), total_(total) { Report(); }
  void Step() {
    ++done_;
    Report();
  }

 private:
  void Report() {
    if (!observer_) return;
    observer_->SetProgress(done_, total_);
    observer_->ProcessMessages();
  }
  UndoObserver* observer_;
  std::uint32_t total_;
  std::uint32_t done_ = 0;
};

bool IsFile(Platform& os, const std::u16string& path) {
  const std::uint32_t attributes = os.GetAttributes(path);
  return attributes != platform::kInvalidFileAttributes &&
         (attributes & platform::kFileAttributeDirectory) == 0;
}

void DeleteListedFile(Platform& os, const std::u16string& path) {
  if (IsFile(os, path)) os.RemoveFile(path);
}

// Opens every listed key whose parent is open, pass after pass, so the order of the
// entries does not matter; a key that does not exist stays closed with all below it.
void OpenKeys(Platform& os, TKeys& keys) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
      TKey& key = keys[i];
      if (key.Handle != 0) continue;
      platform::KeyHandle handle = 0;
      if (os.OpenKey(keys[key.Parent].Handle, key.Name, platform::kKeyAllAccess, handle) ==
          platform::kErrorSuccess) {
        key.Handle = handle;
        changed = true;
      }
    }
  }
}

// Deletes the flagged keys leaves first: a key with subkeys cannot be deleted, so each
// pass removes those that have become leaves. With countEntries the first pass counts
// each entry once. Returns whether any key was deleted.
bool DeleteFlaggedKeys(Platform& os, const TKeys& keys, Progress& progress, bool countEntries) {
  bool any = false;
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
      const TKey& key = keys[i];
      if (key.RemoveOnUndo != 0 &&
          os.DeleteKey(keys[key.Parent].Handle, key.Name) == platform::kErrorSuccess) {
        changed = any = true;
      }
      if (countEntries) progress.Step();
    }
    countEntries = false;
  }
  return any;
}

// A key's place: its root's index and its levels below the root, folded and joined
// by single backslashes, so two spellings of one key compare equal.
struct KeyPlace {
  std::uint16_t root = 0;
  std::u16string path;
  bool operator==(const KeyPlace&) const = default;
};

KeyPlace Below(const KeyPlace& parent, const std::u16string& name) {
  KeyPlace place = parent;
  std::u16string level;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == u'\\') {
      if (!level.empty()) place.path += (place.path.empty() ? u"" : u"\\") + level;
      level.clear();
    } else {
      level.push_back(FoldChar(name[i]));
    }
  }
  return place;
}

// Deletes the middle levels of the flagged several-level key names that hold nothing,
// deepest first, pass after pass (one entry's level may hold another's). A level the
// log lists as a key without the removal flag is kept, as that entry asks. Returns whether any level was deleted.
bool DeleteMiddleKeyLevels(Platform& os, const TKeys& keys) {
  std::vector<KeyPlace> places(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    places[i] = i < kRootKeyCount ? KeyPlace{static_cast<std::uint16_t>(i), u""}
                                  : Below(places[keys[i].Parent], keys[i].Name);
  }
  auto kept = [&](const KeyPlace& place) {
    for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
      if (keys[i].RemoveOnUndo == 0 && places[i] == place) return true;
    }
    return false;
  };
  struct Level {
    platform::KeyHandle parent;
    std::u16string sub;
  };
  std::vector<Level> levels;
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    const TKey& key = keys[i];
    if (key.RemoveOnUndo == 0) continue;
    std::vector<std::u16string> names = NameLevels(key.Name);
    if (!names.empty()) names.pop_back();  // the entry itself, deleted above
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!kept(Below(places[key.Parent], *it))) levels.push_back({keys[key.Parent].Handle, *it});
    }
  }
  bool any = false;
  bool changed = true;
  while (changed) {
    changed = false;
    for (const Level& level : levels) {
      if (DeleteKeyIfEmpty(os, level.parent, level.sub) == LevelRemoval::Removed) changed = any = true;
    }
  }
  return any;
}

void CloseKeys(Platform& os, TKeys& keys) {
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    if (keys[i].Handle != 0) os.CloseKey(keys[i].Handle);
    keys[i].Handle = 0;
  }
}

// Removes the listed folders that are empty, with the middle levels of several-level
// names after their deeper levels, pass after pass, so children go before their
// parents; folders 0 and 1 are never removed. The first pass counts each entry once.
void RemoveEmptyFolders(Platform& os, const TFolders& folders, Progress& progress) {
  struct Candidate {
    std::u16string path;
    bool entry;  // a listed folder rather than a middle level
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = kInstallFolder; i < folders.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    candidates.push_back({FolderPath(index, folders), true});
    if (i < kFixedFolderCount) continue;  // the installation folder's path is the user's
    const std::u16string parent = FolderPath(folders[i].Parent, folders);
    std::vector<std::u16string> names = NameLevels(folders[i].Name);
    if (!names.empty()) names.pop_back();
    for (auto it = names.rbegin(); it != names.rend(); ++it) candidates.push_back({parent + *it + u"\\", false});
  }
  bool changed = true;
  bool first = true;
  while (changed) {
    changed = false;
    for (const Candidate& c : candidates) {
      if (os.RemoveFolder(c.path)) changed = true;
      if (first && c.entry) progress.Step();
    }
    first = false;
  }
}

void Undo(Platform& os, const UninstallLog& log, const std::u16string& logFileName, UndoObserver* observer) {
  TFolders folders;
  InitFolders(os, folders, u"");
  // The log's first folder entry is the installation folder itself.
  folders.resize(kInstallFolder);
  for (const LogEntry& f : log.folders) folders.push_back({f.name, f.index});

  const auto total = static_cast<std::uint32_t>(log.folders.size() + log.files.size() + log.keys.size() +
                                                log.values.size() + log.shortcuts.size());
  Progress progress(observer, total);

  for (const LogEntry& f : log.files) {
    DeleteListedFile(os, FolderPath(f.index, folders) + f.name);
    progress.Step();
  }

  TKeys keys;
  InitRootKeys(keys);
  for (const LogKey& k : log.keys) keys.push_back({k.name, k.parent, 0, k.removeOnUndo});
  // Keys read so far are opened even when the key section was cut short, so nested
  // flagged keys can still be deleted.
  if (!log.keys.empty()) OpenKeys(os, keys);
  for (const LogEntry& v : log.values) {
    os.DeleteValue(keys[v.index].Handle, v.name);
    progress.Step();
  }
  for (const LogEntry& s : log.shortcuts) {
    DeleteListedFile(os, FolderPath(s.index, folders) + s.name);
    progress.Step();
  }

  // A flagged key may hold another flagged key's middle level (Tool holds Settings of
  // Settings\General), so the two deletions take turns until neither removes anything.
  bool countEntries = true;
  for (bool changed = true; changed; countEntries = false) {
    changed = DeleteFlaggedKeys(os, keys, progress, countEntries);
    if (DeleteMiddleKeyLevels(os, keys)) changed = true;
  }
  CloseKeys(os, keys);
  if (!logFileName.empty()) os.RemoveFile(logFileName);
  RemoveEmptyFolders(os, folders, progress);
}

bool Run(Platform& os, std::span<const std::uint8_t> log, const std::u16string& logFileName,
         UndoObserver* observer) {
  try {
    const UninstallLog parsed = ReadUninstallLog(log);
    Undo(os, parsed, logFileName, observer);
    return parsed.complete;
  } catch (const std::exception&) {
    // A damaged log is refused before anything is removed; any other failure ends the
    // undo where it stood. Either way the caller sees false, never an exception.
    return false;
  } catch (...) {
    return false;  // an observer's own exception ends the undo the same way
  }
}

}  // namespace

bool UndoInstall(Platform& os, std::span<const std::uint8_t> log, const std::u16string& logFileName) {
  return Run(os, log, logFileName, nullptr);
}

bool UndoInstall(Platform& os, std::span<const std::uint8_t> log, const std::u16string& logFileName,
                 UndoObserver& observer) {
  return Run(os, log, logFileName, &observer);
}

}  // namespace instkit
