#pragma once
// What a package can hold: the stub counts table entries in 16 bits and keeps
// positions inside the inflated package in 32 bits.

#include <cstddef>
#include <cstdint>

#include "package/package.h"

namespace instkit::builder {

inline constexpr std::size_t kMaxFolders = 65535 - package::kFixedFolders;
inline constexpr std::size_t kMaxKeys = 65535 - package::kRootKeys;
inline constexpr std::size_t kMaxEntries = 65535;         // files, values, shortcuts
inline constexpr std::uint64_t kMaxPackage = 0x7FFFFFFF;  // bytes of the inflated package

// The size of the package that header and body make, file data counted from the
// files' sizes (nothing is read).
std::uint64_t PackageBytes(const package::PackageHeader& header, const package::PackageBody& body);

}  // namespace instkit::builder
