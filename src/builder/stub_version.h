#pragma once
// Which instkit a stub (setup.exe, uninstall.exe) was built with. Each carries the
// string "InstkitVersion" in its version resource (src/program/version.h); the setups
// and uninstallers the builder makes keep it, as StampProduct keeps every string it
// does not set. A builder takes only stubs of its own version: the package a newer
// builder writes may hold what an older setup cannot read, and the other way round.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "builder/self_path.h"

namespace instkit::builder {

inline constexpr char16_t kStubVersionString[] = u"InstkitVersion";

// The version the program names; nullopt when it names none (no version resource,
// or one without the string: a program not built as an instkit stub). Throws PeError
// for an image or a version resource that cannot be read.
std::optional<std::string> StubVersion(std::span<const std::uint8_t> image);

// Throws Failure naming the stub at path, its version and the builder's when the
// program names a version other than builderVersion. A program that names none is
// taken as it is (a stub of the publisher's own making).
void CheckStubVersion(std::span<const std::uint8_t> image, const std::filesystem::path& path,
                      std::string_view builderVersion);

// instkit --version: the builder's version, then each stub's as the build would find it
// (StubLookupFolders), with its path:
//   instkit 0.1.0
//   setup.exe 0.1.0 /usr/share/instkit/setup.exe
//   uninstall.exe 0.1.0 /usr/share/instkit/uninstall.exe
// A stub that is missing, unreadable, of another version or of none says so on its line.
// Returns 0 when both stubs are found and of builderVersion, 1 otherwise.
int PrintVersions(std::ostream& out, const StubFolders& folders, std::string_view builderVersion);

}  // namespace instkit::builder
