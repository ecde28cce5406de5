#pragma once
// Whom a package may be installed for, as its manifest's `[uninstall] scope`,
// `default_scope` and `side_by_side` say, carried in format 2's header block as the
// optional scope section (type 9, docs/package-format-2.md) right after the header section.
//
//   kind Machine  every user of the machine: administrator rights, HKEY_LOCAL_MACHINE, the
//                 all-users Start menu and desktop. A package without the section (format 1,
//                 or format 2 built before scopes existed) is Machine with sideBySide false.
//   kind User     the user who runs the setup: no administrator rights (the setup and the
//                 uninstaller say asInvoker), HKEY_CURRENT_USER, the user's own Start menu
//                 and desktop; the builder has refused anything written elsewhere.
//   kind Either   the setup asks (or takes /CURRENTUSER or /ALLUSERS when silent) and runs in
//                 the scope chosen; defaultScope is the answer preselected and the silent
//                 default. For Machine and User, defaultScope equals the kind.
//   sideBySide    an installed copy in the other scope does not stop the setup: each scope
//                 keeps its own copy (its own Add/Remove Programs key, folder and log).
//                 Without it the setup refuses (exit code 7) to install in one scope while
//                 the product is installed in the other.

#include <cstdint>
#include <span>

#include "package/format2.h"

namespace instkit::package {

enum class ScopeKind : std::uint8_t { Machine = 0, User = 1, Either = 2 };
// One of the two scopes an installation runs in; the same numbers as engine::InstallScope.
enum class ScopeSide : std::uint8_t { Machine = 0, User = 1 };

struct PackageScope {
  ScopeKind kind = ScopeKind::Machine;
  ScopeSide defaultScope = ScopeSide::Machine;
  bool sideBySide = false;

  bool operator==(const PackageScope&) const = default;
};

// The scope section of a format 2 package's header block (decompressed and checked as
// ReadPackage2Header does); PackageScope{} when the block has none. Throws DamagedData
// (UnknownPackagePart for a version or value it does not know) as ReadPackage2Header does.
PackageScope ReadPackage2Scope(const Package2Head& head, std::span<const std::uint8_t> resource);

}  // namespace instkit::package
