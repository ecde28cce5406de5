#pragma once
// What a package can hold: the stub counts table entries in 16 bits and keeps
// positions inside the inflated package in 32 bits.

#include <cstddef>
#include <cstdint>

#include "package/package.h"
#include "records/tables.h"

namespace instkit::builder {

inline constexpr std::size_t kMaxFolders = kMaxPackageFolders;
inline constexpr std::size_t kMaxKeys = kMaxPackageKeys;
inline constexpr std::size_t kMaxEntries = 65535;  // files, values, shortcuts: counted in 16 bits
inline constexpr std::uint64_t kMaxPackage = package::kMaxPackageSize;

// The size of the package that header and body make, file data counted from the
// files' sizes (nothing is read).
std::uint64_t PackageBytes(const package::PackageHeader& header, const package::PackageBody& body);

}  // namespace instkit::builder
