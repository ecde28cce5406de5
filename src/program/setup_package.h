#pragma once
// The setup's package, of either format, from its resource bytes: which format, the
// header alone for the window, the start-up check, and the run's source. Shared by the
// wizard's window, the silent setup and the install runner.
//
// Format 2 starts with its magic (package/format2.h); everything else is read as
// format 1, whose own reader refuses what is no zlib stream. A format 2 package whose
// version, codec or section this setup does not know is damaged, as any other fault.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/install.h"
#include "package/format2.h"
#include "package/package.h"
#include "package/package_scope.h"
#include "package/package_validator.h"
#include "records/byte_stream.h"

namespace instkit {

// The header alone, as the window needs it first, with its icon checked. Format 1:
// inflated from the first byte up to the body (bodyOffset set); format 2: the head and
// the header block alone, whatever the package's size. Throws DamagedData (or
// StreamReadError) for a package that fails.
package::PackageHeader ReadSetupHeader(std::span<const std::uint8_t> resource, std::uint64_t& bodyOffset);

// Whom the package may be installed for (package/package_scope.h): format 2's scope
// section; a format 1 package, or a format 2 one without the section, is machine scope.
// Throws DamagedData as ReadSetupHeader does. Cheap: the head and the header block alone.
package::PackageScope ReadSetupScope(std::span<const std::uint8_t> resource);

// The scope a run takes: `chosen` (an "either" package's answer, from the user or
// /CURRENTUSER or /ALLUSERS) when the package offers both, else the package's own; for
// "either" without an answer, its default scope.
engine::InstallScope ScopeToRun(const package::PackageScope& scope,
                                std::optional<engine::InstallScope> chosen = std::nullopt);

// Fills the run's scope (ScopeToRun), userKeysFollowScope for an "either" package, and
// the log's form: the sectioned one for a user's installation or a package with known
// places (the scope section records them), the plain one otherwise.
void SetSetupScope(engine::InstallInput& input, const package::PackageScope& scope, const package::PackageBody& body,
                   std::optional<engine::InstallScope> chosen = std::nullopt);

// The default folder a run in `run` proposes for a package of `scope`, before
// ExpandDefaultFolder. For a package that may be installed either way the user's programs
// folder and Program Files stand for each other: "{user_programs}\Acme" (the builder's
// default for such a package) is "{program_files}\Acme" for all users, and
// "{program_files}\Acme" is "{user_programs}\Acme" for the user alone. Any other folder,
// and every folder of a package of one scope, stays as the package names it.
std::u16string DefaultFolderForScope(const std::u16string& folder, const package::PackageScope& scope,
                                     engine::InstallScope run);

// A default folder as the setup proposes it: "{place}\rest" (records/places.h) with the
// place's path on this machine for the running user; any other text as it is. A place
// this machine has no folder for leaves the text as it is.
std::u16string ExpandDefaultFolder(platform::Platform& os, const std::u16string& folder);

// The start-up check. Format 1: every entry read and checked, file data inflated and
// skipped (ValidatePackage over `format1`, a stream of resource's bytes the caller may
// watch). Format 2: the head, the header block, the tables and the CRC-32 of every chunk's
// compressed bytes (ValidatePackage2); no file data is decompressed: each chunk is checked
// as the installation decodes it. Never throws but std::bad_alloc and what `format1`
// throws that is no Failure. For both, packageSize - bodyOffset is the run's progress
// range: format 2 gives bodyOffset 0 and packageSize Format2ProgressRange.
package::PackageCheck CheckSetupPackage(std::span<const std::uint8_t> resource, InputStream& format1);
package::PackageCheck CheckSetupPackage(std::span<const std::uint8_t> resource);

// Points input at the package to install: format 2's Format2Source over resource, or
// format 1's zlib stream read from bodyOffset. resource must outlive the run.
void SetSetupPackage(engine::InstallInput& input, std::span<const std::uint8_t> resource,
                     std::uint64_t bodyOffset);

// Records the language the installation speaks (used, one of header.languages' codes) for
// its uninstaller: input's log becomes the sectioned form with the language section
// (records/log_language.h), which holds every language's uninstaller texts. A package
// without languages (format 1) leaves input as it is: its log stays the plain form.
// For a package with languages, input.language becomes used too: the shortcuts' names.
void SetLogLanguage(engine::InstallInput& input, const package::PackageHeader& header, const std::string& used);

}  // namespace instkit
