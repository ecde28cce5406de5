#pragma once
// The levels of several-level folder and key names. A package may name "Data\Maps" or
// "Software\Vendor\Tool" in one entry; CreateFolders and RegCreateKeyExW make every
// missing level of it, while the log names only the entry, so the undo and the rollback
// walk the levels themselves (removing a level: engine/removal.h).

#include <string>
#include <vector>

namespace instkit {

// The prefixes of a relative name that end at a level boundary, outermost first, the
// whole name (without trailing separators) last: "Tool\2.1\" gives "Tool", "Tool\2.1".
// Repeated separators stay as written inside a prefix. Empty for an empty name or one
// that starts with a separator (no such key or folder can be made).
std::vector<std::u16string> NameLevels(const std::u16string& name);

// The levels of an absolute folder path below its root ("C:\", "\\server\share\" or
// "\"), outermost first, each ending with one backslash: "C:\A\B\" gives "C:\A\",
// "C:\A\B\". "/" counts as a separator. Empty when the path is a root alone.
std::vector<std::u16string> FolderLevels(const std::u16string& path);

}  // namespace instkit
