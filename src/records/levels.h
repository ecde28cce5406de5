#pragma once
// The removal of a level of a several-level folder or key name once it holds nothing. A
// package may name "Data\Maps" or "Software\Vendor\Tool" in one entry; CreateFolders and
// RegCreateKeyExW make every missing level of it, while the log names only the entry, so
// the undo and the rollback walk the levels themselves (NameLevels and FolderLevels of
// base/name_rules.h give them).

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace instkit {

// How a removal of a level that should hold nothing went.
enum class LevelRemoval : std::uint8_t {
  Removed,   // it was there, held nothing and is gone
  Missing,   // nothing was there
  Holds,     // it holds something (a subkey, a value, a file) and stays
  Failed,    // it could not be inspected or removed
};

// Deletes the key `sub` below `parent` when it has no subkey and no value. RegDeleteKeyW
// alone would take a key's values with it.
LevelRemoval DeleteKeyIfEmpty(platform::Platform& os, platform::KeyHandle parent, const std::u16string& sub);

}  // namespace instkit
