#pragma once
// The items of an installation as the engine reports them: what a run made
// (InstallObserver::ItemCreated), and what became of each when it was undone, by the
// rollback of a cancelled or failed run (InstallObserver::ItemUndone) or by the undo of
// a saved log (UndoInstall's report).

#include <cstdint>
#include <string>

namespace instkit::engine {

enum class ItemKind : std::uint8_t { Folder, File, Key, Value, Shortcut, PathEntry, FileType, UrlProtocol };

// One item: made by a run, or listed by a log.
struct CreatedItem {
  ItemKind kind = ItemKind::Folder;
  // Folder, file, shortcut: the full path. Key: its path from the root's name
  // ("HKEY_CURRENT_USER\Software\Vendor"). Value: the path of its key. Path entry: the
  // folder as the Path holds it. File type: its extension. URL protocol: its scheme.
  std::u16string path;
  std::u16string valueName;     // values; a file type's ProgID
  std::uint64_t size = 0;       // files a run made: the bytes written
  std::uint32_t valueType = 0;  // values a run wrote: the registry type (REG_SZ 1, REG_DWORD 4, ...)
};

// Why an item is still there after an undo or a rollback; Gone when it is not.
enum class Kept : std::uint8_t {
  Gone,           // removed now, or it was gone already
  NotReached,     // the undo stopped before it
  NotFlagged,     // a key the log lists without the removal flag: it stays by design
  WasThere,       // the rollback leaves what was there before the run
  Restored,       // the run replaced it; the rollback put the earlier one back
  InUse,          // a file that cannot be deleted: in use, or not ours to delete
  AtRestart,      // a file in use, renamed aside in its folder (aside): deleted at the next start
  ReadOnly,       // a read-only file
  FolderInPlace,  // a folder stands where the file is listed
  NotEmpty,       // a folder that is not empty (or is in use)
  ThroughLink,    // reached through a junction or symbolic link: what is there is not the product's
  HoldsForeign,   // a key that holds something the installation did not make
  Holds,          // a key the rollback would remove that holds subkeys or values
  HoldsKept,      // a key that holds a listed key that stays
  KeyNotOpened,   // its key (or a key above it) cannot be opened: error
  Error,          // the registry call failed: error
};

// What became of one item.
struct Outcome {
  Kept kept = Kept::Gone;
  long error = 0;  // KeyNotOpened and Error: the platform's error (a Win32 error code)
  // AtRestart: where the file waits for the next start; InUse: where it stays when it was
  // renamed aside and could not be put back (empty when it stays at its own name).
  std::u16string aside = {};

  bool Removed() const { return kept == Kept::Gone; }
};

struct UndoneItem {
  CreatedItem item;
  Outcome outcome;
};

// Why an item stays, for a log line: "in use or access denied", "not flagged for
// removal", "error 5"...; empty for an item that is gone.
std::string KeptText(const Outcome& outcome);

}  // namespace instkit::engine
