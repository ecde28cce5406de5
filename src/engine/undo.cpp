#include "engine/undo.h"

#include <cstdint>
#include <vector>

#include "base/failure.h"
#include "base/name_rules.h"
#include "engine/registry_items.h"
#include "engine/removal.h"
#include "engine/shell_folders.h"
#include "records/tables.h"

namespace instkit::engine {
namespace {

using platform::KeyHandle;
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

// A key's place: its root's index and its levels below the root, folded and joined
// by single backslashes, so two spellings of one key compare equal.
struct FoldedKey {
  std::uint16_t root = 0;
  std::u16string path;
  bool view32 = false;  // the 32-bit registry view
  bool operator==(const FoldedKey&) const = default;
  // Whether `inner` lies below this key (not the key itself).
  bool Holds(const FoldedKey& inner) const {
    return inner.root == root && inner.view32 == view32 && inner.path.size() > path.size() &&
           (path.empty() ||
            (inner.path.compare(0, path.size(), path) == 0 && inner.path[path.size()] == u'\\'));
  }
};

FoldedKey Below(const FoldedKey& parent, const std::u16string& name) {
  FoldedKey place = parent;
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

bool Gone(long result) { return result == platform::kErrorSuccess || result == platform::kErrorFileNotFound; }

// One undo: the log's tables, what the report says of each entry so far, and the
// passes that remove. Each entry's outcome is written when the undo acts on it.
class Undo {
 public:
  Undo(Platform& os, const UninstallLog& log, UndoReport& report, const InUseFiles& inUse)
      : os_(os), log_(log), report_(report), inUse_(inUse) {}
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() { CloseKeys(); }

  void Run(const std::u16string& logFileName, UndoObserver* observer) {
    TFolders fixed;
    // The scope's own Start menu and desktop: a user's installation put its shortcuts in
    // the user's own.
    InitFolders(os_, fixed, u"", log_.scope && log_.scope->scope == 1 ? InstallScope::User : InstallScope::Machine);
    folders_ = LogFolders(log_, fixed[kProgramsFolder].Name, fixed[kDesktopFolder].Name);
    InitRootKeys(keys_);
    for (const LogKey& k : log_.keys) keys_.push_back({k.name, k.parent, 0, k.removeOnUndo});
    ListEntries();
    Progress progress(observer, static_cast<std::uint32_t>(report_.items.size()));

    for (std::size_t j = 0; j < log_.files.size(); ++j) {
      Entry(filesAt_ + j).outcome =
          RemoveListedFile(AnchorOf(log_.files[j].index), Entry(filesAt_ + j).item.path);
      progress.Step();
    }

    // Keys read so far are opened even when the key section was cut short, so nested
    // flagged keys can still be deleted.
    OpenKeys();
    for (std::size_t j = 0; j < log_.values.size(); ++j) {
      DeleteValue(j);
      progress.Step();
    }
    for (std::size_t j = 0; j < log_.shortcuts.size(); ++j) {
      Entry(shortcutsAt_ + j).outcome =
          RemoveListedFile(AnchorOf(log_.shortcuts[j].index), Entry(shortcutsAt_ + j).item.path);
      progress.Step();
    }
    UndoRegistryItems(os_, log_, report_.items, itemsAt_, [&] { progress.Step(); });

    // A flagged key may hold another flagged key's middle level (Tool holds Settings of
    // Settings\General), so the two deletions take turns until neither removes anything.
    bool countEntries = true;
    for (bool changed = true; changed; countEntries = false) {
      changed = DeleteFlaggedKeys(progress, countEntries);
      if (DeleteMiddleKeyLevels()) changed = true;
    }
    NameKeptKeys();
    CloseKeys();
    if (!logFileName.empty()) {
      report_.logFileStays = !RemoveItemFile(os_, AnchorOf(kInstallFolder), logFileName).Removed();
    }
    RemoveEmptyFolders(progress);
  }

 private:
  UndoneItem& Entry(std::size_t at) { return report_.items[at]; }

  // A listed file or shortcut; one in use goes aside for the next start when asked, right
  // after the look for links that cleared its way.
  Outcome RemoveListedFile(const LinkAnchor& anchor, const std::u16string& path) {
    const Outcome outcome = RemoveItemFile(os_, anchor, path);
    if (outcome.kept != Kept::InUse || !inUse_.leaveForRestart ||
        SameNameIgnoringCase(path, inUse_.keepInPlace)) {
      return outcome;
    }
    return LeaveForRestart(os_, path);
  }
  std::size_t KeyItem(std::size_t index) const { return keysAt_ + index - kRootKeyCount; }
  // Whether the scope section says the installation made known place folder `index`.
  bool PlaceMade(std::size_t index) const {
    if (!log_.scope) return false;
    for (const LogPlace& p : log_.scope->places) {
      if (p.folder == index) return p.made;
    }
    return false;
  }

  std::size_t FolderItem(std::size_t index) const { return foldersAt_ + index - kInstallFolder; }

  // Where the look for links on the way to an item of folder `index` starts: the fixed
  // folder its parents lead to; the installation folder may be a link itself.
  LinkAnchor AnchorOf(std::uint16_t index) const {
    // A log of keys and values alone has no folder table: its log file is looked at by
    // itself.
    if (index >= folders_.size()) return {};
    index = RootFolderOf(index, folders_);  // parents come earlier
    return {FolderPath(index, folders_), index == kInstallFolder};
  }

  // Every entry, in the undo's order, as not reached yet.
  void ListEntries() {
    auto add = [&](ItemKind kind, std::u16string path, std::u16string valueName = {}) {
      UndoneItem item;
      item.item.kind = kind;
      item.item.path = std::move(path);
      item.item.valueName = std::move(valueName);
      item.outcome.kept = Kept::NotReached;
      report_.items.push_back(std::move(item));
    };
    auto keyPath = [&](std::uint16_t index) { return KeyPathText(KeyPlaceOf(index, log_.keys)); };
    filesAt_ = report_.items.size();
    for (const LogEntry& f : log_.files) add(ItemKind::File, FolderPath(f.index, folders_) + f.name);
    valuesAt_ = report_.items.size();
    for (const LogEntry& v : log_.values) add(ItemKind::Value, keyPath(v.index), v.name);
    shortcutsAt_ = report_.items.size();
    for (const LogEntry& s : log_.shortcuts) add(ItemKind::Shortcut, FolderPath(s.index, folders_) + s.name);
    itemsAt_ = report_.items.size();
    for (UndoneItem& item : ListRegistryItems(log_)) report_.items.push_back(std::move(item));
    keysAt_ = report_.items.size();
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i)
      add(ItemKind::Key, keyPath(static_cast<std::uint16_t>(i)));
    foldersAt_ = report_.items.size();
    for (std::size_t i = kInstallFolder; i < folders_.size(); ++i) {
      add(ItemKind::Folder, FolderPath(static_cast<std::uint16_t>(i), folders_));
    }
  }

  // Opens every listed key whose parent is open, pass after pass, so that a key whose
  // opening failed once is tried again while others still open. A key below one that
  // is missing is missing too; one below a key that cannot be opened shares its error.
  void OpenKeys() {
    opened_.assign(keys_.size(), platform::kErrorSuccess);
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
        TKey& key = keys_[i];
        if (key.Handle != 0) continue;
        if (keys_[key.Parent].Handle == 0) {
          opened_[i] = opened_[key.Parent];
          continue;
        }
        KeyHandle handle = 0;
        opened_[i] = os_.OpenKey(ParentHandle(i), key.Name, platform::kKeyAllAccess, handle);
        if (opened_[i] == platform::kErrorSuccess) {
          key.Handle = handle;
          changed = true;
        }
      }
    }
    // What is missing now is gone; a key without the removal flag stays as it is.
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
      if (opened_[i] == platform::kErrorFileNotFound) {
        Entry(KeyItem(i)).outcome = {};
      } else if (keys_[i].RemoveOnUndo == 0) {
        Entry(KeyItem(i)).outcome = {Kept::NotFlagged};
      }
    }
  }

  void DeleteValue(std::size_t j) {
    const std::uint16_t index = log_.values[j].index;
    Outcome& outcome = Entry(valuesAt_ + j).outcome;
    if (keys_[index].Handle != 0) {
      const long result = os_.DeleteValue(keys_[index].Handle, log_.values[j].name);
      outcome = Gone(result) ? Outcome{} : Outcome{Kept::Error, result};
    } else if (opened_[index] == platform::kErrorFileNotFound) {
      outcome = {};  // its key is gone, and the value with it
    } else {
      outcome = {Kept::KeyNotOpened, opened_[index]};
    }
  }

  // Deletes the flagged keys leaves first: a key with subkeys cannot be deleted, so each
  // pass removes those that have become leaves. With countEntries the first pass counts
  // each entry once. Returns whether any key was deleted.
  bool DeleteFlaggedKeys(Progress& progress, bool countEntries) {
    if (deleted_.empty()) {
      deleted_.assign(keys_.size(), false);
      lastDelete_.assign(keys_.size(), platform::kErrorSuccess);
    }
    bool any = false;
    bool changed = true;
    while (changed) {
      changed = false;
      for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
        const TKey& key = keys_[i];
        const KeyHandle parent = ParentHandle(i);
        if (key.RemoveOnUndo != 0 && !deleted_[i] && parent != 0 &&
            opened_[i] != platform::kErrorFileNotFound) {
          lastDelete_[i] = os_.DeleteKey(parent, key.Name);
          if (lastDelete_[i] == platform::kErrorSuccess) {
            changed = any = deleted_[i] = true;
            KeyDeleted(i);
          }
        }
        if (countEntries) progress.Step();
      }
      countEntries = false;
    }
    return any;
  }

  // The handle key i's calls start from: its parent key's, or for a key below a root the
  // root in the key's registry view. 0 while the parent key is not open.
  KeyHandle ParentHandle(std::size_t i) const {
    const std::uint16_t parent = keys_[i].Parent;
    if (parent < kRootKeyCount && log_.keys[i - kRootKeyCount].view32 != 0)
      return platform::InView32(keys_[parent].Handle);
    return keys_[parent].Handle;
  }

  // A deleted key takes its values with it.
  void KeyDeleted(std::size_t index) {
    Entry(KeyItem(index)).outcome = {};
    for (std::size_t j = 0; j < log_.values.size(); ++j) {
      if (log_.values[j].index == index) Entry(valuesAt_ + j).outcome = {};
    }
  }

  const std::vector<FoldedKey>& Places() {
    if (places_.empty()) {
      places_.resize(keys_.size());
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        places_[i] = i < kRootKeyCount ? FoldedKey{static_cast<std::uint16_t>(i), u""}
                                       : Below(places_[keys_[i].Parent], keys_[i].Name);
        if (i >= kRootKeyCount) places_[i].view32 = log_.keys[i - kRootKeyCount].view32 != 0;
      }
    }
    return places_;
  }

  // Deletes the middle levels of the flagged several-level key names that hold nothing,
  // deepest first, pass after pass (one entry's level may hold another's). A level the
  // log lists as a key without the removal flag is kept, as that entry asks. Returns
  // whether any level was deleted.
  bool DeleteMiddleKeyLevels() {
    const std::vector<FoldedKey>& places = Places();
    auto kept = [&](const FoldedKey& place) {
      for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
        if (keys_[i].RemoveOnUndo == 0 && places[i] == place) return true;
      }
      return false;
    };
    struct Level {
      KeyHandle parent;
      std::u16string sub;
    };
    std::vector<Level> levels;
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
      const TKey& key = keys_[i];
      if (key.RemoveOnUndo == 0) continue;
      std::vector<std::u16string> names = NameLevels(key.Name);
      if (!names.empty()) names.pop_back();  // the entry itself, deleted above
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        FoldedKey level = Below(places[key.Parent], *it);
        level.view32 = places[i].view32;
        if (!kept(level)) levels.push_back({ParentHandle(i), *it});
      }
    }
    bool any = false;
    bool changed = true;
    while (changed) {
      changed = false;
      for (const Level& level : levels) {
        if (DeleteKeyIfEmpty(os_, level.parent, level.sub) == LevelRemoval::Removed) changed = any = true;
      }
    }
    return any;
  }

  // Why each flagged key that is still there stays: what it holds, or the error of its
  // last deletion. A listed key below it that stays is named first, since that is what
  // keeps it.
  void NameKeptKeys() {
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
      Outcome& outcome = Entry(KeyItem(i)).outcome;
      if (keys_[i].RemoveOnUndo == 0 || outcome.kept != Kept::NotReached) continue;
      if (keys_[keys_[i].Parent].Handle == 0) {
        outcome = {Kept::KeyNotOpened, opened_[i]};
      } else if (lastDelete_[i] == platform::kErrorFileNotFound) {
        outcome = {};
      } else if (HoldsListedKeyThatStays(i)) {
        outcome = {Kept::HoldsKept};
      } else if (HasSubkeys(i)) {
        outcome = {Kept::HoldsForeign};
      } else {
        outcome = {Kept::Error, lastDelete_[i]};
      }
    }
  }

  bool HoldsListedKeyThatStays(std::size_t index) {
    const std::vector<FoldedKey>& places = Places();
    for (std::size_t j = kRootKeyCount; j < keys_.size(); ++j) {
      if (places[index].Holds(places[j]) && !Entry(KeyItem(j)).outcome.Removed()) return true;
    }
    return false;
  }

  bool HasSubkeys(std::size_t index) {
    std::uint32_t subkeys = 0;
    return keys_[index].Handle != 0 &&
           os_.QueryKeyCounts(keys_[index].Handle, &subkeys, nullptr) == platform::kErrorSuccess &&
           subkeys != 0;
  }

  void CloseKeys() {
    for (std::size_t i = kRootKeyCount; i < keys_.size(); ++i) {
      if (keys_[i].Handle != 0) os_.CloseKey(keys_[i].Handle);
      keys_[i].Handle = 0;
    }
  }

  // Removes the listed folders that are empty, with the middle levels of several-level
  // names after their deeper levels, pass after pass, so children go before their
  // parents; folders 0 and 1 are never removed. The first pass counts each entry once.
  void RemoveEmptyFolders(Progress& progress) {
    struct Candidate {
      std::u16string path;
      std::size_t item;  // the listed folder's report item; SIZE_MAX for a middle level
      LinkAnchor anchor;
      bool throughLink = false;  // below a link: never removed
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = kInstallFolder; i < folders_.size(); ++i) {
      const LinkAnchor anchor = AnchorOf(static_cast<std::uint16_t>(i));
      if (folders_[i].Absolute && !PlaceMade(i)) {
        // A known place's folder the installation found there stays, as the Start menu does.
        Entry(FolderItem(i)).outcome = {Kept::WasThere};
        continue;
      }
      candidates.push_back({Entry(FolderItem(i)).item.path, FolderItem(i), anchor});
      if (i == kInstallFolder && log_.scope) {
        // The levels above it that the installation made, nearest first; each is looked
        // at for a link on its own.
        std::u16string level = Entry(FolderItem(i)).item.path;
        for (int up = 0; up < log_.scope->madeLevels; ++up) {
          const std::size_t cut = level.find_last_of(u'\\', level.size() >= 2 ? level.size() - 2 : 0);
          if (cut == std::u16string::npos || cut < 3) break;  // never a drive's or share's root
          level.resize(cut + 1);
          candidates.push_back({level, SIZE_MAX, LinkAnchor{}});
        }
      }
      // The installation folder's path is the user's, a known place's the machine's.
      if (i < kFixedFolderCount || folders_[i].Absolute) continue;
      const std::u16string parent = FolderPath(folders_[i].Parent, folders_);
      std::vector<std::u16string> names = NameLevels(folders_[i].Name);
      if (!names.empty()) names.pop_back();
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        candidates.push_back({parent + *it + u"\\", SIZE_MAX, anchor});
      }
    }
    // The ways are looked at before anything is removed: once a link is gone, what lay
    // below it would look like nothing at all, and be reported gone.
    const auto below = [&](Candidate& c) {
      if (!c.throughLink && FindLinkOnWay(os_, c.anchor, c.path) == LinkOnWay::Through) {
        c.throughLink = true;
        if (c.item != SIZE_MAX) Entry(c.item).outcome = {Kept::ThroughLink};
      }
      return c.throughLink;
    };
    for (Candidate& c : candidates) below(c);
    bool changed = true;
    bool first = true;
    while (changed) {
      changed = false;
      for (Candidate& c : candidates) {
        // A link in a listed folder's place goes as a link: RemoveFolder removes the link
        // alone, whatever its target holds.
        if (!below(c) && os_.RemoveFolder(c.path)) {
          changed = true;
          if (c.item != SIZE_MAX) Entry(c.item).outcome = {};
        }
        if (first && c.item != SIZE_MAX) progress.Step();
      }
      first = false;
    }
    // A listed folder no pass removed stays when it is there: it holds what is not the
    // installation's, or something listed that stayed.
    for (const Candidate& c : candidates) {
      if (c.item == SIZE_MAX || c.throughLink || Entry(c.item).outcome.Removed()) continue;
      Entry(c.item).outcome = os_.FolderExists(c.path) ? Outcome{Kept::NotEmpty} : Outcome{};
    }
  }

  Platform& os_;
  const UninstallLog& log_;
  UndoReport& report_;
  const InUseFiles& inUse_;
  TFolders folders_;
  TKeys keys_;
  std::vector<long> opened_;      // per key: ERROR_SUCCESS once open, else why it is not
  std::vector<bool> deleted_;     // per key: deleted by this undo
  std::vector<long> lastDelete_;  // per key: the result of its last deletion
  std::vector<FoldedKey> places_;
  std::size_t filesAt_ = 0, valuesAt_ = 0, shortcutsAt_ = 0, itemsAt_ = 0, keysAt_ = 0, foldersAt_ = 0;
};

}  // namespace

UndoReport UndoInstall(Platform& os, const UninstallLog& log, const std::u16string& logFileName,
                       UndoObserver* observer, const InUseFiles& inUse) {
  UndoReport report;
  report.logComplete = log.complete;
  try {
    CheckUninstallLog(log);
  } catch (const DamagedData& e) {
    report.refused = e.what();
    return report;
  } catch (...) {
    report.stopped = true;
    return report;
  }
  try {
    Undo(os, log, report, inUse).Run(logFileName, observer);
  } catch (...) {
    // An observer's own exception (or memory running out) ends the undo where it stood;
    // the entries it had not reached say so.
    report.stopped = true;
  }
  return report;
}

}  // namespace instkit::engine
