#pragma once
// The removals the undo and the rollback share, each saying what became of what it
// removed: the call that removed it, or why it stays. A look at the machine is taken
// only when a removal failed, to name the reason.

#include <cstdint>
#include <string>

#include "engine/items.h"
#include "platform/platform.h"

namespace instkit::engine {

// Deletes the file (or shell link) at path. Gone when it was deleted or nothing is
// there; otherwise what stands there says why it stays: FolderInPlace (a folder, which
// is never removed here), ReadOnly, or InUse (a file in use or one the caller may not
// delete: the seam does not tell the two apart).
Outcome RemoveFileAt(platform::Platform& os, const std::u16string& path);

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
