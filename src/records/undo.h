#pragma once
// Undo of an installation from its uninstall log.
//
// Implementers of UndoObserver: the uninstaller's progress window and the tests.

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace instkit {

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

// Removes what the log lists: files and shortcut files, registry values, the keys
// flagged for removal (deepest first), the log file itself (logFileName, empty for
// none), and the listed folders that have become empty (bottom-up; folders 0 and 1
// never).
//
// A several-level name in the log names one entry whose levels CreateFolders and
// RegCreateKeyExW made together, so its middle levels go with it when they hold
// nothing: a listed folder "data\maps\" also removes an empty "data\", a flagged key
// "Tool\2.1" also deletes "Tool" when it has neither subkeys nor values. A middle level
// that the log lists as a key without the removal flag stays; the levels of the
// installation folder's own path and the fixed folders are never removed.
//
// The whole log is read and checked first. A damaged log (an index outside its table,
// a parent not lower than its entry, a count whose table length wraps past 65535, a
// name that leaves the installation's places: see ReadUninstallLog) is refused: nothing is undone and the result is false. A log cut short (a cancelled
// installation) is undone as far as it goes and gives false. Platform calls that fail
// (a file in use, a key that cannot be opened, a folder not empty) are no failure: the
// item stays. Returns true only for a complete log undone without failure. Never throws.
bool UndoInstall(platform::Platform& os, std::span<const std::uint8_t> log,
                 const std::u16string& logFileName);

// The same, reporting its progress to observer (see UndoObserver).
bool UndoInstall(platform::Platform& os, std::span<const std::uint8_t> log, const std::u16string& logFileName,
                 UndoObserver& observer);

}  // namespace instkit
