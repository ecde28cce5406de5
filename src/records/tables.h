#pragma once
// The folder and key tables through which the package and the uninstall log name
// places by 16-bit index: folders 0 all-users programs, 1 all-users desktop, 2 the
// installation folder, 3 and up the package's; keys 0..4 the registry roots, 5 and up
// the package's. A parent always has a lower index than its child.
//
// Portable and free of the machine: the fixed folders' paths, which the machine names,
// are filled in by the engine (engine/shell_folders.h).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace instkit {

struct TFolder {
  std::u16string Name;       // 0..2 and Absolute entries an absolute path; others relative to Parent
  std::uint16_t Parent = 0;  // not consulted for 0..2 and Absolute entries
  // A known place (records/places.h) the machine resolved: a root like 0..2, never removed.
  bool Absolute = false;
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

// Sets keys to exactly the five root entries of kRootKeys (each its own parent) and
// returns 5.
std::uint16_t InitRootKeys(TKeys& keys);

// The full path of folder index: entries 0..2 and Absolute ones as stored, others the
// parent's path followed by the entry's name. Throws DamagedData for an index outside
// the table or a parent chain that does not end at such a root.
std::u16string FolderPath(std::uint16_t index, const TFolders& folders);

// The root folder index hangs from: itself when it is below 3 or Absolute, else its
// parent's root. The table must be checked (parents earlier than their entries).
std::uint16_t RootFolderOf(std::uint16_t index, const TFolders& folders);

struct UninstallLog;

// The folder table of an uninstall log: `programs` and `desktop` as folders 0 and 1 (as
// the machine names them), then the log's folder entries from index 2 on, the
// installation folder first; a known place's entry (IsLogPlaceRoot) is Absolute. Consistency is not checked here: FolderPath and
// CheckUninstallLog do that.
TFolders LogFolders(const UninstallLog& log, const std::u16string& programs, const std::u16string& desktop);

// A key's place in the registry: its root (an index below kRootKeyCount) and its path
// below the root, the names of the entries from the root down joined by "\" (empty for
// a root itself), and its registry view.
struct KeyPlace {
  std::uint16_t root = 0;
  std::u16string path;
  bool view32 = false;  // the 32-bit registry view (a key entry's view32)
};

// The handle calls below the place's root start from: the root's predefined handle, in
// the 32-bit view for a place there (platform::InView32).
inline platform::KeyHandle RootHandleOf(const KeyPlace& place) {
  const platform::KeyHandle root = kRootKeys.at(place.root).handle;
  return place.view32 ? platform::InView32(root) : root;
}

namespace detail {
[[noreturn]] void ThrowKeyOutsideTable(std::uint16_t index, std::size_t tableSize);
[[noreturn]] void ThrowKeyParentNotEarlier(std::uint16_t index, std::uint16_t parent);
}  // namespace detail

// The place of key `index` in a key table whose entries from kRootKeyCount on are
// `entries` (a vector of the package's keys, of the log's keys: anything whose elements
// have a `name` and a `parent`; a `view32` too gives the place its view, the key's own).
// Throws DamagedData for an index outside the table or a
// parent not lower than its entry, so a damaged table ends the walk.
template <typename Entries>
KeyPlace KeyPlaceOf(std::uint16_t index, const Entries& entries) {
  std::vector<std::size_t> chain;  // positions in entries, deepest first
  while (index >= kRootKeyCount) {
    const std::size_t at = index - kRootKeyCount;
    if (at >= entries.size()) detail::ThrowKeyOutsideTable(index, entries.size() + kRootKeyCount);
    if (entries[at].parent >= index) detail::ThrowKeyParentNotEarlier(index, entries[at].parent);
    chain.push_back(at);
    index = entries[at].parent;
  }
  KeyPlace place{index, {}};
  if constexpr (requires { entries[0].view32; }) {
    if (!chain.empty()) place.view32 = entries[chain.front()].view32 != 0;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) place.path += u'\\';
    place.path += entries[*it].name;
  }
  return place;
}

// A key's place as the logs name it, from the root's name down:
// "HKEY_CURRENT_USER\Software\Vendor"; a root alone is its name; a place in the 32-bit
// view ends with " (32-bit view)".
std::u16string KeyPathText(const KeyPlace& place);

}  // namespace instkit
