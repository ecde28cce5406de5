#pragma once
// The folder and key tables through which the package and the uninstall log name
// places by 16-bit index: folders 0 all-users programs, 1 all-users desktop, 2 the
// installation folder, 3 and up the package's; keys 0..4 the registry roots, 5 and up
// the package's. A parent always has a lower index than its child.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace instkit {

struct TFolder {
  std::u16string Name;       // 0..2 an absolute path; others relative to Parent
  std::uint16_t Parent = 0;  // not consulted for 0..2
};
using TFolders = std::vector<TFolder>;

struct TKey {
  std::u16string Name;             // 0..4 the root's name; others relative to Parent
  std::uint16_t Parent = 0;        // a root holds its own index
  platform::KeyHandle Handle = 0;  // roots: the predefined handle; others 0 while closed
  std::uint8_t RemoveOnUndo = 0;
};
using TKeys = std::vector<TKey>;

inline constexpr std::uint16_t kFixedFolderCount = 3;
inline constexpr std::uint16_t kRootKeyCount = 5;

// The all-users folder stored under valueName ("Common Programs", "Common Desktop") of
// HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders, with one
// trailing backslash; a stored terminating NUL is dropped. When the registry gives
// nothing, the known-folder path (common programs, public desktop) is used instead, so
// that shortcuts never land in a relative folder. Empty only when both give nothing.
// Never throws for platform errors.
std::u16string GetShellFolder(platform::Platform& os, const std::u16string& valueName);

// Sets folders to exactly the three fixed entries (programs, desktop, installFolder
// unchanged) and returns 3.
std::uint16_t InitFolders(platform::Platform& os, TFolders& folders, const std::u16string& installFolder);

// Sets keys to exactly the five root entries (alphabetical: HKEY_CLASSES_ROOT,
// HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS) and returns 5.
std::uint16_t InitRootKeys(TKeys& keys);

// The full path of folder index: entries 0..2 as stored, others the parent's path
// followed by the entry's name. Throws DamagedData for an index outside the table or a
// parent chain that does not end below 3.
std::u16string FolderPath(std::uint16_t index, const TFolders& folders);

}  // namespace instkit
