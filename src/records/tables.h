#pragma once
// The folder and key tables through which the package and the uninstall log name
// places by 16-bit index: folders 0 all-users programs, 1 all-users desktop, 2 the
// installation folder, 3 and up the package's; keys 0..4 the registry roots, 5 and up
// the package's. A parent always has a lower index than its child.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// The fixed folders, by table index; the package's folders follow from
// kFixedFolderCount on.
inline constexpr std::uint16_t kProgramsFolder = 0;  // all-users Start menu programs
inline constexpr std::uint16_t kDesktopFolder = 1;   // all-users desktop
inline constexpr std::uint16_t kInstallFolder = 2;   // the folder the user chose
inline constexpr std::uint16_t kFixedFolderCount = 3;
// The names a manifest and `instkit list` give the fixed folders, by index.
inline constexpr std::array<std::string_view, kFixedFolderCount> kFixedFolderIds = {"programs", "desktop",
                                                                                    "app"};

// The registry roots, by table index (alphabetical); the package's keys follow from
// kRootKeyCount on.
struct RootKey {
  std::string_view name;          // "HKEY_CLASSES_ROOT"
  std::string_view abbreviation;  // "HKCR"
  platform::KeyHandle handle;     // the predefined handle
};
inline constexpr std::array<RootKey, 5> kRootKeys = {{
    {"HKEY_CLASSES_ROOT", "HKCR", platform::kHkeyClassesRoot},
    {"HKEY_CURRENT_CONFIG", "HKCC", platform::kHkeyCurrentConfig},
    {"HKEY_CURRENT_USER", "HKCU", platform::kHkeyCurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", platform::kHkeyLocalMachine},
    {"HKEY_USERS", "HKU", platform::kHkeyUsers},
}};
inline constexpr auto kRootKeyCount = static_cast<std::uint16_t>(kRootKeys.size());

// The most entries a package may list in each table: every index, fixed ones
// included, must fit in 16 bits below 0xFFFF.
inline constexpr std::uint16_t kMaxPackageFolders = 0xFFFF - kFixedFolderCount;  // 65,532
inline constexpr std::uint16_t kMaxPackageKeys = 0xFFFF - kRootKeyCount;         // 65,530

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

// Sets keys to exactly the five root entries of kRootKeys (each its own parent) and
// returns 5.
std::uint16_t InitRootKeys(TKeys& keys);

// The full path of folder index: entries 0..2 as stored, others the parent's path
// followed by the entry's name. Throws DamagedData for an index outside the table or a
// parent chain that does not end below 3.
std::u16string FolderPath(std::uint16_t index, const TFolders& folders);

}  // namespace instkit
