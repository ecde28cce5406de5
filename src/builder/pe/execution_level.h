#pragma once
// The execution level a program asks Windows for: the "level" attribute of the
// requestedExecutionLevel element in its application manifest (resource RT_MANIFEST,
// number 1). A setup that writes machine-wide places must run with administrator
// rights, and asks for them so that Windows shows its elevation prompt before the
// wizard starts rather than the installation failing half-way.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/pe/pe_resources.h"

namespace instkit::builder {

inline constexpr std::uint16_t kRtManifest = 24;
inline constexpr std::uint16_t kProcessManifestId = 1;

enum class ExecutionLevel { kAsInvoker, kRequireAdministrator };

// The manifest's word for the level: "asInvoker", "requireAdministrator".
std::string_view LevelName(ExecutionLevel level);

// The level the builder chose for a product, and why, for `instkit build` to say:
// "nothing machine-wide", "HKEY_LOCAL_MACHINE key "Software\Acme", line 31"...
struct LevelChoice {
  ExecutionLevel level = ExecutionLevel::kAsInvoker;
  std::string reason = "nothing machine-wide";
};

// True when folder lies in a Program Files folder of any drive ("C:\Program Files",
// "D:\Program Files (x86)\Acme", compared without regard to case), where only an
// administrator may write.
bool IsUnderProgramFiles(std::u16string_view folder);

// The value of the level attribute of the first requestedExecutionLevel element of the
// manifest text (comments skipped), or nullopt when it has none.
std::optional<std::string> ManifestExecutionLevel(std::span<const std::uint8_t> manifestXml);

// The manifest with its level attribute's value replaced by level's name; every other
// byte stays as it was. Throws PeError when the manifest has no requestedExecutionLevel
// element with a level attribute.
std::vector<std::uint8_t> WithExecutionLevel(std::span<const std::uint8_t> manifestXml, ExecutionLevel level);

// The level of an executable's application manifest, or nullopt when it has none or
// the manifest names none. Throws PeError for an image that cannot be read.
std::optional<std::string> RequestedExecutionLevel(std::span<const std::uint8_t> image);

// Sets the level in the application manifest among resources (RT_MANIFEST 1, any
// language). Throws PeError when there is no such manifest or it names no level.
void SetExecutionLevel(ResourceList& resources, ExecutionLevel level);

}  // namespace instkit::builder
