#pragma once
// The previous installation's folder. A package that registers its product in Windows'
// list of installed programs writes the product's key there with the installation
// folder as InstallLocation. When the setup runs again and finds that key, it proposes
// the folder the product already lives in (page 1's field, and /S without /DIR), so an
// update lands on the installation it updates instead of beside it. /DIR still wins.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "package/package.h"
#include "platform/platform.h"

namespace instkit::wizard {

// Where a package registers its product: a key entry flagged for removal whose full
// name is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER followed by the levels
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<id>, however the package splits
// them into entries (the builder lists "...\Uninstall" without the flag and the id below
// it with the flag). The levels compare without regard to case; empty levels are
// ignored.
struct ProductKey {
  platform::KeyHandle root = 0;  // platform::kHkeyLocalMachine or kHkeyCurrentUser
  std::u16string subKey;         // the levels below the root, joined by one backslash
  std::u16string Path() const;   // "HKEY_LOCAL_MACHINE\Software\...\Uninstall\<id>"
};

// The first such key of body in key order; nullopt when the package registers none or
// an entry's parent lies outside the key table.
std::optional<ProductKey> FindProductKey(const package::PackageBody& body);

// Expands the %NAME% references of a REG_EXPAND_SZ text (ExpandEnvironmentStringsW on
// Windows); empty for a text that cannot be expanded.
using ExpandText = std::function<std::u16string(const std::u16string&)>;

// The folder field's text for an InstallLocation value, or nullopt when the value is
// unusable. Usable: REG_SZ, or REG_EXPAND_SZ (expanded by expand; without expand only a
// text with no '%' is taken), its text up to the first NUL (an odd last byte ignored),
// that is an absolute folder ("X:\..." or "\\server\share\...") whose every level is a
// name Windows takes. The text loses its trailing backslashes, as the field writes a
// folder ("C:\Program Files\Demo"), except a drive's root, which keeps its one ("D:\").
std::optional<std::u16string> FolderFromInstallLocation(std::uint32_t type,
                                                        std::span<const std::uint8_t> data,
                                                        const ExpandText& expand = {});

struct PreviousInstallation {
  std::u16string folder;   // as FolderFromInstallLocation gives it
  std::u16string keyPath;  // ProductKey::Path(), for the install log
};

// Reads the InstallLocation of body's product key on the machine through os. nullopt
// when the package registers no product, the key or the value is missing, the value is
// larger than 64 KiB, or it is unusable; the caller then proposes the package's default
// folder. Opens the key for reading only and closes it. Never throws.
std::optional<PreviousInstallation> FindPreviousInstallation(platform::Platform& os,
                                                             const package::PackageBody& body,
                                                             const ExpandText& expand = {});

}  // namespace instkit::wizard
