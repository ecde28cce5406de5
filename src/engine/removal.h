#pragma once
// The removals the undo and the rollback share, each saying what became of what it
// removed: the call that removed it, or why it stays. A look at the machine is taken
// only when a removal failed, to name the reason.

#include <cstdint>
#include <string>

#include "engine/items.h"
#include "platform/platform.h"

namespace instkit::engine {

// Where the way from the fixed folder an item hangs from down to the item meets a
// junction or a symbolic link (a reparse point). A level that is a link leads to another
// place, which an elevated removal must never enter: what lies below it is not the
// product's, whatever its names.
enum class LinkOnWay : std::uint8_t {
  None,     // no level is a link (or the way ends at a level where nothing is)
  Itself,   // the item itself is a link, and no level above it: it is removed as a link
  Through,  // a level above the item is a link: the item is reached through it and stays
};

// The fixed folder an item hangs from, where the look for links starts.
struct LinkAnchor {
  std::u16string folder;  // ending with a backslash; the item's path starts with it
  bool counts = false;    // the folder itself may be a link (the installation folder)
};

// Looks at every level from the anchor (itself only when it counts) down to path (a
// folder ending with a backslash, or a file) with GetAttributes, outermost first and
// without a trailing separator (which would make the call look through a link), and
// says where the first link is. A level where nothing is found ends the look (None):
// nothing below it can be reached either. A path that does not start with the anchor's
// folder is looked at by its own level alone.
LinkOnWay FindLinkOnWay(platform::Platform& os, const LinkAnchor& anchor, const std::u16string& path);

// RemoveFileAt for an item of the installation below anchor: reached through a link, it
// stays (ThroughLink) and nothing is called on it; a file that is itself a link is
// deleted as a link (DeleteFileW removes the link, not its target).
Outcome RemoveItemFile(platform::Platform& os, const LinkAnchor& anchor, const std::u16string& path);

// Deletes the file (or shell link) at path. Gone when it was deleted or nothing is
// there; otherwise what stands there says why it stays: FolderInPlace (a folder, which
// is never removed here), ReadOnly, or InUse (a file in use or one the caller may not
// delete: the seam does not tell the two apart).
Outcome RemoveFileAt(platform::Platform& os, const std::u16string& path);

// For a file RemoveFileAt left InUse: renames it aside in its own folder
// ("~instkitN.tmp", the first free N, as the installation's transaction does) and has
// its deletion scheduled for the next start of the machine (DeleteAtReboot): AtRestart,
// with the new name in aside. A running program's file can be renamed though it cannot
// be deleted. Scheduling the deletion of a name of our own making, rather than of the
// file's own name, keeps the deletion at the next start (made by the system, by name,
// with no look at links) harmless should a level of the path become a link meanwhile:
// it can then reach nothing but another such copy. When the file cannot be renamed (held
// without sharing its deletion, not ours to rename) it stays InUse; when the deletion
// cannot be scheduled (only an administrator may schedule one) it is renamed back and
// stays InUse, or stays InUse under the new name (aside) when even that fails.
Outcome LeaveForRestart(platform::Platform& os, const std::u16string& path);

// How a removal of a level that should hold nothing went.
enum class LevelRemoval : std::uint8_t {
  Removed,  // it was there, held nothing and is gone
  Missing,  // nothing was there
  Holds,    // it holds something (a subkey, a value) and stays
  Failed,   // it could not be inspected or removed
};

// Deletes the key `sub` below `parent` when it has no subkey and no value. RegDeleteKeyW
// alone would take a key's values with it. For Failed, error (when given) receives the
// platform's error.
LevelRemoval DeleteKeyIfEmpty(platform::Platform& os, platform::KeyHandle parent, const std::u16string& sub,
                              long* error = nullptr);

}  // namespace instkit::engine
