#pragma once
// One product, one installation: the installed copy of the product a package carries,
// found through the product's entry in Windows' list of installed programs, and what a
// setup does about it (update, repair, downgrade or refuse).
//
// The removal of what the earlier copy's log lists and the new package does not create
// runs inside the installation's own transaction (install.h, InstallInput::earlier).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/package.h"
#include "platform/platform.h"
#include "records/uninstall_log.h"

namespace instkit::engine {

// The key below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER whose subkeys are the products
// Windows lists as installed.
inline constexpr char16_t kProductsKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The product a package installs: the name of its key below kProductsKey and the text
// of that key's "DisplayVersion".
struct PackageProduct {
  std::u16string id;
  std::u16string version;
  platform::KeyHandle root = 0;  // kHkeyLocalMachine or kHkeyCurrentUser: the product's scope
};

// The product of a package built with an [uninstall] table: a one-level key listed
// below kProductsKey of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, and its text value
// "DisplayVersion" (empty when it has none). nullopt for a package without one.
std::optional<PackageProduct> ProductOf(const package::PackageBody& body);

// An installed copy of a product, as its key tells it.
struct InstalledProduct {
  platform::KeyHandle root = 0;    // kHkeyLocalMachine or kHkeyCurrentUser
  std::u16string version;          // "DisplayVersion"; empty when missing
  std::u16string folder;           // "InstallLocation"; empty when missing
  std::u16string uninstallString;  // "UninstallString" as stored
  // "Uninstall.udf" in the folder of UninstallString's program; empty when the text
  // names no absolute program.
  std::u16string logFile;
  // The installed log, read and checked as the uninstaller checks it (ReadUninstallLog,
  // CheckLogForUninstall against the program's folder); nullopt when it is missing,
  // unreadable, damaged or refused, and logProblem says why.
  std::optional<UninstallLog> log;
  std::string logProblem;
};

// The largest installed log read (a log of 65,535 entries of each kind stays far below).
inline constexpr std::uint64_t kMaxInstalledLog = std::uint64_t{64} << 20;

// Looks for the product's key below kProductsKey of HKEY_LOCAL_MACHINE, then, with
// includeUser, of HKEY_CURRENT_USER (the setup's own 64-bit view), and reads the copy it
// names. nullopt when none holds the key (or it cannot be opened). Text values are REG_SZ
// or REG_EXPAND_SZ (taken as stored), without their trailing NULs; others count as
// missing. Never throws for anything the machine holds.
//
// The installed log names what the run removes, so it must come from no one with fewer
// rights than the run: a machine-wide product's setup, which runs elevated, leaves
// HKEY_CURRENT_USER out (includeUser false), where any program of the user could plant
// a key naming a log of its own making.
std::optional<InstalledProduct> FindInstalledProduct(platform::Platform& os, const std::u16string& productId,
                                                     bool includeUser);

// The copy listed below kProductsKey of root alone (kHkeyLocalMachine or
// kHkeyCurrentUser); its log read and checked only with readLog (else log is nullopt and
// logProblem "not read"): a copy of the other scope is looked at, never removed by this
// setup. nullopt when root holds no such key. Never throws for anything the machine holds.
std::optional<InstalledProduct> FindInstalledProductIn(platform::Platform& os, const std::u16string& productId,
                                                       platform::KeyHandle root, bool readLog);

// The program UninstallString names: the text between its first pair of quotes, or up
// to its first blank when it has none. Empty when that is no absolute path.
std::u16string UninstallProgramOf(std::u16string_view uninstallString);

// What a setup does about the copy it found.
enum class UpgradeAction : std::uint8_t {
  Install,    // none found: an ordinary installation
  Repair,     // the same version
  Update,     // an older version is installed (or one that cannot be ordered)
  Downgrade,  // a newer version is installed, and the package allows going back
  Refuse,     // a newer version is installed and the package refuses: nothing changes
};

// The action for installing newVersion over installed (null: none found), by
// CompareVersions (base/version_order.h).
UpgradeAction PlanUpgrade(const InstalledProduct* installed, std::u16string_view newVersion,
                          bool allowDowngrade);

}  // namespace instkit::engine
