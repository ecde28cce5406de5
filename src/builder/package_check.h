#pragma once
// The builder's check of a compressed package of either format: what the setup checks
// at start-up, and for format 2 every chunk decompressed and checked as well (the setup
// checks each chunk only as it installs it; the builder's commands check them all first).

#include <cstdint>
#include <optional>
#include <span>

#include "package/format2.h"
#include "package/package_validator.h"

namespace instkit {

// The header and body of either format (check.fault set when it does not pass); for a
// sound format 2 package, package2 receives its head and where each file's bytes lie.
package::PackageCheck CheckAnyPackage(std::span<const std::uint8_t> compressed,
                                      std::optional<package::Package2>* package2 = nullptr);

}  // namespace instkit
