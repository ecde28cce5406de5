#pragma once
// The record that makes an installation a transaction: before the engine changes the
// machine it notes what was there, so that a cancel or a failure can give the machine
// back exactly as it was, and a success can drop what was kept.
//
// What is kept, and where:
// - an existing file or shortcut that would be overwritten is renamed aside in its own
//   folder ("~instkitN.tmp": the same volume, so the rename is cheap and needs no
//   space); only its two names are held in memory;
// - an existing value that would be overwritten: its type and data;
// - which levels of a folder path and of a key name did not exist (tested level by
//   level before CreateFolders, CreateProtectedFolder and RegCreateKeyExW make them);
// - every file, shortcut and value the run writes, by name;
// - which of these steps belong to each item the run reports as made, so that a
//   rollback can say what became of each item.
//
// Used by the engine only; one object per run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/items.h"
#include "engine/removal.h"
#include "platform/platform.h"
#include "records/tables.h"

namespace instkit::engine {

class Transaction {
 public:
  // Receives one line per step of a rollback or commit that could not be carried out.
  using Report = std::function<void(const std::string&)>;
  // Receives what a rollback made of each item (see Rollback).
  using Undone = std::function<void(const UndoneItem&)>;
  // Receives each copy kept aside whose deletion waits for the next start (see Commit):
  // the file it was, and where it lies now.
  using Waiting = std::function<void(const std::u16string& file, const std::u16string& aside)>;

  explicit Transaction(platform::Platform& os) : os_(os) {}

  // Before CreateFolders(path): notes the levels of path that do not exist yet. True
  // when the folder exists already (nothing to create).
  bool BeforeFolders(const std::u16string& path);

  // The levels of path that do not exist yet, outermost first (as FolderLevels spells
  // them), tested as BeforeFolders tests them; notes nothing. Empty when the folder exists,
  // and when something that is no folder is at path.
  std::vector<std::u16string> MissingFolders(const std::u16string& path);
  // Notes levels (MissingFolders' result) as made by the run, once the caller has made
  // the first of them itself (CreateProtectedFolder): a rollback removes each that holds
  // nothing, as it does BeforeFolders' levels.
  void FoldersMade(const std::vector<std::u16string>& levels);

  // Before a file or shortcut is written at path: moves an existing file there aside. In a
  // folder this run made, the first file of each name is not looked for.
  // False when a file is there that could not be moved (in use, say): the caller must not
  // write. A read-only file or a folder at path is left in place and nothing is noted,
  // since writing there fails as it always did.
  bool BeforeFile(const std::u16string& path);

  // Removes the file (or shortcut) at path for the run by moving it aside, as BeforeFile
  // does, without writing anything in its place: a rollback renames it back, a commit
  // deletes it. Returns ERROR_SUCCESS when it was moved, ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND when nothing is there (nothing is noted), or the error of the
  // move (a file in use). The caller looks at what stands there first: a folder is
  // never moved.
  long SetAside(const std::u16string& path);

  // Before CreateKey(parent, name), where parent is the key `parentPath` below `root`
  // ("" for the root itself): notes which levels of name do not exist yet. Throws
  // instkit::Failure when a level cannot be tested (for another reason than its absence),
  // since a key that cannot be told apart from a new one cannot be given back.
  void BeforeKey(platform::KeyHandle root, const std::u16string& parentPath, platform::KeyHandle parent,
                 const std::u16string& name);

  // Before SetValue(key, name), where key is `keyPath` below `root`: keeps the value's
  // type and data when it exists. False when its state cannot be read: the caller then
  // leaves the value as it is (as for a write that failed).
  bool BeforeValue(platform::KeyHandle root, const std::u16string& keyPath, platform::KeyHandle key,
                   const std::u16string& name);

  // Marks the start of an item: the steps noted from here on, until Made, are its own.
  // Steps noted outside an item (the installation folder's levels, an item whose making
  // failed) are given back like the others, and reported to no one.
  void BeginItem();
  // The item begun last has been made, and reported so (InstallObserver::ItemCreated).
  void Made(const CreatedItem& item);

  // Gives the machine back: every step in reverse order. Files and shortcuts the run
  // wrote are deleted and the kept ones renamed back, values get their old type and data
  // or are deleted, and the folders and keys the run created are removed when they hold
  // nothing. A step that fails is reported and the others still run. Each item made goes
  // to undone, last made first, once its steps are done: its outcome is that of its own
  // step (a folder's or key's deepest level, a file's or value's one step): Gone, or
  // Restored for what the run replaced and the rollback put back, or the reason a
  // removal failed; an item with no step of its own was there before (WasThere). Needs
  // every key handle of the run closed. Never throws (a report that throws ends it).
  //
  // No file or folder step follows a junction or symbolic link (removal.h): the levels
  // from where the path hangs down to it are looked at first. It hangs from the
  // outermost of the fixed folders (fixed: the run's folder table, folders 0 to 2) and
  // the levels this run made that holds it; the installation folder and every level the
  // run made may be a link themselves. A file or folder reached through a link stays
  // (ThroughLink, and reported): nothing is called on it, and a file kept aside for it
  // is not put back. A link in the place of a level the run made is removed as a link.
  void Rollback(const TFolders& fixed, const Report& report, const Undone& undone);

  // Keeps the run: deletes the files kept aside (SetAside's too); one that cannot be
  // deleted (in use) is scheduled for deletion at the next start of the machine and goes
  // to waiting, or is reported when even that fails (it then stays for good, and waits
  // for nothing). Never throws (a callback that throws ends it).
  void Commit(const Report& report, const Waiting& waiting);

  // The subkey path of `name` below the key `parentPath` ("" for a root).
  static std::u16string Join(const std::u16string& parentPath, const std::u16string& name);

 private:
  struct OldValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
  };
  struct Step {
    enum Kind : std::uint8_t { Folder, File, Key, Value, Aside } kind;
    std::u16string path;   // Folder: a level; File, Aside: the file; Key, Value: the key below root
    std::u16string aside;  // File, Aside: where the old file went (File: empty when there was none)
    platform::KeyHandle root = 0;
    std::u16string name;  // Value: its name
    std::optional<OldValue> old;

    Step(Kind k, std::u16string p, std::u16string a = {})
        : kind(k), path(std::move(p)), aside(std::move(a)) {}
  };

  // An item made, and its steps: steps_[first, end).
  struct MadeItem {
    CreatedItem item;
    std::size_t first = 0, end = 0;
  };

  LinkAnchor AnchorOf(const std::u16string& path) const;
  // MissingFolders once path itself is known to be no folder.
  std::vector<std::u16string> MissingLevels(const std::u16string& path);
  Outcome UndoStep(const Step& step, const Report& report);
  Outcome UndoFolder(const Step& step, const Report& report);
  Outcome UndoFile(const Step& step, const Report& report);
  Outcome UndoKey(const Step& step, const Report& report);
  Outcome UndoValue(const Step& step, const Report& report);
  Outcome UndoAside(const Step& step, const Report& report);
  // Moves the file at path to a free name in its folder: ERROR_SUCCESS with aside set, or
  // RenameFile's error.
  long MoveAside(const std::u16string& path, std::u16string& aside);

  platform::Platform& os_;
  std::vector<Step> steps_;
  std::vector<MadeItem> items_;
  std::vector<std::u16string> fixed_;       // during a rollback: folders 0 to 2
  std::vector<std::u16string> placeRoots_;  // during a rollback: the known places' folders
  std::unordered_set<std::u16string> madeFolders_;  // the levels this run made, case folded
  std::unordered_set<std::u16string> newFiles_;     // files noted in them, case folded
  std::size_t itemStart_ = 0;
  std::uint32_t nextAside_ = 0;
};

}  // namespace instkit::engine
