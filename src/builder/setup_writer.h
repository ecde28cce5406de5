#pragma once
// From a build plan to the compressed package, and from a compressed package to a
// setup executable.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "builder/manifest/manifest.h"
#include "package/format2_writer.h"
#include "package/setup_options.h"

namespace instkit::builder {

// The default compression level: 9 gives the zlib header 78 DA.
inline constexpr int kDefaultLevel = 9;

// Writes the plan's package in the plan's format: format 1 as one zlib stream, format 2
// with the plan's codec, each file's bytes once (SharedFiles, shared_files.h), the data
// in chunks of chunkSize bytes (a test may use small ones). Each file is read from its
// source as it goes (a format 1 file is never held whole; format 2 holds one chunk per
// thread). Throws Failure when a source cannot be read or no longer has the size the
// plan recorded, and for a level outside 0..9.
std::vector<std::uint8_t> CompressPackage(const BuildPlan& plan, int level = kDefaultLevel,
                                          std::uint32_t chunkSize = package::kDefaultChunkSize);

// The product a setup carries, for its own manifest and version resource.
struct SetupProduct {
  const ProductInfo& product;
  ExecutionLevel level;
  package::SetupOptions options;  // written as the "SETUPOPTIONS" resource
};

// A copy of stub with the compressed package as RT_RCDATA "INSTALLDATA" (neutral
// language), replacing one already there; when icon is not empty it also becomes the
// executable's icon group "MAINICON"; with a product, its level and version resource
// are stamped as StampProduct does and its options become RT_RCDATA "SETUPOPTIONS"
// (package/setup_options.h), replacing one already there. Throws PeError for a stub the resource writer
// refuses, an icon it cannot split, or (with a product) a stub without an application
// manifest naming a level.
std::vector<std::uint8_t> MakeSetup(std::span<const std::uint8_t> stub,
                                    std::span<const std::uint8_t> compressed,
                                    std::span<const std::uint8_t> icon = {},
                                    const SetupProduct* product = nullptr);

// The bytes of the "InstallData" resource of an executable (any language), or nullopt
// when it has none. Throws PeError for an image that cannot be read.
std::optional<std::vector<std::uint8_t>> FindInstallData(std::span<const std::uint8_t> image);

// The bytes of the "SetupOptions" resource of an executable (any language), or nullopt
// when it has none. Throws PeError for an image that cannot be read.
std::optional<std::vector<std::uint8_t>> FindSetupOptions(std::span<const std::uint8_t> image);

// True when bytes look like a Windows executable ("MZ") rather than a bare package.
bool LooksLikeExecutable(std::span<const std::uint8_t> bytes);

}  // namespace instkit::builder
