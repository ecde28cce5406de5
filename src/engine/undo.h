#pragma once
// Undo of an installation from its uninstall log: the inverse of Install (install.h).
//
// Implementers of UndoObserver: the uninstaller's progress window and the tests.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/items.h"
#include "platform/platform.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

// How an undo reports its progress. All calls come from the thread that runs the undo.
class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  // `done` of `total` log entries have been dealt with. total counts the entries read
  // whole: folders (the installation folder included), files, keys, values and
  // shortcuts. Called once with done 0 after the log has been checked (never for a
  // damaged log), then after each entry; the last call has done == total. Entries are
  // dealt with in the undo's order: files, values, shortcuts, keys, folders.
  virtual void SetProgress(std::uint32_t done, std::uint32_t total) = 0;
  // Lets a window's message queue run; called after every SetProgress. The default does
  // nothing.
  virtual void ProcessMessages() {}
};

// What an undo did, entry by entry, as it acted.
struct UndoReport {
  // One item per log entry read whole, in the undo's order: files, values, shortcuts,
  // Path entries, file types, URL protocols (registry_items.h), keys, folders (the installation folder first, then the log's folders in log order).
  // A file's or shortcut's path is its full path; a key's and a value's key path runs
  // from the root's name ("HKEY_CURRENT_USER\Software\Vendor"). Sizes and value types
  // are not in the log and stay 0. Each outcome is Gone when a call removed the item or
  // it was gone already, or else why it stays:
  // - files and shortcuts: InUse, AtRestart (InUseFiles), ReadOnly, FolderInPlace,
  //   ThroughLink;
  // - values: Error (the deletion failed), KeyNotOpened (its key, or one above it,
  //   could not be opened); a value whose flagged key was deleted afterwards is Gone;
  // - keys: NotFlagged (listed without the removal flag: it stays by design while it
  //   exists), HoldsKept (a listed key below it stays), HoldsForeign (it holds a subkey
  //   the log does not list), KeyNotOpened, Error;
  // - folders: NotEmpty (not empty, or in use), ThroughLink;
  // - any entry: NotReached when the undo stopped before it (see stopped).
  std::vector<UndoneItem> items;
  bool logComplete = false;   // the log was read whole (a log cut short is undone as far as it goes)
  std::string refused;        // why the log was refused as damaged: nothing was undone, items is empty
  bool stopped = false;       // the undo ended early (an observer's exception): later entries are NotReached
  bool logFileStays = false;  // a log file name was given and its file could not be deleted

  // A complete log, undone to its end. Says nothing of the items: see each outcome.
  bool Finished() const { return logComplete && refused.empty() && !stopped; }
};

// What an undo does with a listed file or shortcut that is in use (Kept::InUse).
struct InUseFiles {
  // Renames it aside and schedules its deletion for the next start (LeaveForRestart in
  // removal.h: AtRestart); false keeps it where it is (InUse).
  bool leaveForRestart = false;
  // A file kept where it is whatever leaveForRestart says (the running uninstaller's own,
  // which its caller removes once it has ended); empty for none. Compared without regard
  // to case, as Windows compares names.
  std::u16string keepInPlace;
};

// Removes what the log lists: files and shortcut files, registry values, the keys
// flagged for removal (deepest first), the log file itself (logFileName, empty for
// none), and the listed folders that have become empty (bottom-up; folders 0 and 1
// never). Reports progress to observer when one is given.
//
// A several-level name in the log names one entry whose levels CreateFolders and
// RegCreateKeyExW made together, so its middle levels go with it when they hold
// nothing: a listed folder "data\maps\" also removes an empty "data\", a flagged key
// "Tool\2.1" also deletes "Tool" when it has neither subkeys nor values. A middle level
// that the log lists as a key without the removal flag stays; the levels of the
// installation folder's own path and the fixed folders are never removed. The report
// names the entries only, not their middle levels.
//
// No removal follows a junction or symbolic link (a reparse point, see removal.h): the
// levels from the fixed folder an entry hangs from (the installation folder itself
// included) down to the entry are looked at first. A file, shortcut or folder reached
// through a link stays (ThroughLink) and nothing is called on it; a link where the log
// lists a folder or a file is removed as a link, never entered. The folders are all
// looked at before the first is removed. The log file goes only when the way to it from
// the installation folder has no link either.
//
// The whole log is checked first (CheckUninstallLog: ReadUninstallLog's check, made
// again on the log handed in). A damaged log is refused: nothing is undone and the
// report says why (refused). A log cut short (a cancelled installation) is undone as far
// as it goes (logComplete false). Platform calls that fail (a file in use, a key that
// cannot be opened, a folder not empty) end nothing: the item stays, with the reason in
// its outcome, and the undo goes on. Never throws; an observer's exception ends the undo
// where it stood (stopped). A file or shortcut in use is dealt with as inUse says.
UndoReport UndoInstall(platform::Platform& os, const UninstallLog& log, const std::u16string& logFileName,
                       UndoObserver* observer = nullptr, const InUseFiles& inUse = {});

}  // namespace instkit::engine
