#pragma once
// The rules each entry of a package must keep before it can be installed: one rule
// set with two callers, the start-up check (ValidatePackage, package_validator.h) and
// the engine, so that what the check lets through the engine never refuses half-way.
//
// Each check runs right after its entry has been read through a PackageCursor (the
// cursor gives the fields' names and starts) against the tables as far as they are
// known then. Results: nullopt when the entry keeps every rule, else the first fault,
// whose message names the field ("Parent of folder entry 1 is 9, not below the
// entry's own index 4") and whose offset is where that field starts. Never throw
// (apart from std::bad_alloc).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "package/package.h"
#include "package/package_reader.h"

namespace instkit::package {

struct PackageFault {
  std::string message;  // what is wrong and in which entry, for a developer
  // Where the offending field starts in the inflated package. For damaged compressed
  // data: how many bytes had inflated cleanly when the damage was found.
  std::uint64_t offset = 0;
};

// The sizes of the tables that indices point into, as far as the package has given them.
struct TableSizes {
  std::uint32_t folders = kFixedFolderCount;  // the fixed folders + the folder count
  std::uint32_t keys = kRootKeyCount;         // the roots + the key count
  std::uint32_t files = 0;                    // the file count
};

// The Icon block: empty, or an icon by ParseIco's rules (ico_file.h); `header` is the
// header read through `in`.
std::optional<PackageFault> CheckIcon(const PackageHeader& header, const PackageCursor& in);

// The section counts: at most kMaxPackageFolders folders and kMaxPackageKeys keys, so
// that every index fits in 16 bits.
std::optional<PackageFault> CheckFolderCount(std::uint16_t count, const PackageCursor& in);
std::optional<PackageFault> CheckKeyCount(std::uint16_t count, const PackageCursor& in);

// Names follow base/name_rules.h: a folder, file or shortcut name that could reach
// outside its folder, or a key name with an empty level, is refused, since a package
// from elsewhere must not write outside the installation's places.
//
// Folder entry `index` (table index 3 + index): a Name that names a folder (neither
// empty nor a lone backslash: both read as "\\") and a Parent below its own index.
std::optional<PackageFault> CheckFolder(const PackageFolder& folder, std::size_t index, const PackageCursor& in);
// A file's Name, and its Folder inside the folder table.
std::optional<PackageFault> CheckFile(const PackageFile& file, const TableSizes& tables, const PackageCursor& in);
// Key entry `index` (table index 5 + index): a Name and a Parent below its own index.
std::optional<PackageFault> CheckKey(const PackageKey& key, std::size_t index, const PackageCursor& in);
// A value's Key inside the key table.
std::optional<PackageFault> CheckValue(const PackageValue& value, const TableSizes& tables, const PackageCursor& in);
// Both variants' Names and Targets (a folder inside the folder table, or a file number below the
// file count) and the shortcut's Folder.
std::optional<PackageFault> CheckShortcut(const PackageShortcut& shortcut, const TableSizes& tables,
                                          const PackageCursor& in);
// LogFolder, when present, inside the folder table.
std::optional<PackageFault> CheckLogFolder(std::uint16_t logFolder, const TableSizes& tables,
                                           const PackageCursor& in);

}  // namespace instkit::package
