#pragma once
// The product a package registers in Windows' list of installed programs, as its body
// holds it: what `list --json` reports and `instkit winget` describes.

#include <optional>
#include <string>

#include "package/package.h"

namespace instkit::builder {

struct ProductEntry {
  std::u16string id;   // the key's last level: the product code
  std::string scope;   // "machine" (HKEY_LOCAL_MACHINE) or "user" (HKEY_CURRENT_USER)
  // The key's text values of these names (any case), when the package writes them.
  std::optional<std::u16string> displayName, version, publisher, url;  // DisplayName, DisplayVersion,
                                                                       // Publisher, URLInfoAbout
};

// The first key flagged for removal whose full name is
// Software\Microsoft\Windows\CurrentVersion\Uninstall and one more level below
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, however the package's keys split the name into
// levels; nullopt when there is none.
std::optional<ProductEntry> FindProductEntry(const package::PackageBody& body);

}  // namespace instkit::builder
