#pragma once
// Rules for names that end up as Windows paths: folder paths and file and shortcut
// names in a package, registry key paths. Shared by the manifest reader (which refuses
// bad names with a message) and `extract` (which must not write outside its folder).
// Windows' own rules (devices, forbidden characters, case) are those of
// base/name_rules.h, so the builder refuses what the setup would; names are compared
// folded with its FoldCase.

#include <string>
#include <string_view>

#include "base/name_rules.h"
#include "base/result.h"

namespace instkit::builder {

enum class NameRule {
  kSingle,  // one level: a file or shortcut name
  kPath,    // one or more levels separated by "\" or "/"
};

// Good when name is fit to be a relative Windows path; otherwise the reason, worded to
// follow the name in a message ("is an absolute path", "contains \"..\"", ...). Refused:
// an empty name or level, an absolute path or drive ("\x", "C:"), "." and "..",
// the characters IsForbiddenInNames, a level longer than 255 UTF-16 units, a level
// ending in a space or a dot, and the device names (IsDeviceName: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, COM¹-³, LPT¹-³, CONIN$, CONOUT$, also with an extension or with spaces
// before it).
Result<> CheckPackageName(std::u16string_view name, NameRule rule);

// "/" becomes "\".
std::u16string NormaliseSeparators(std::u16string_view name);

// Good when path is fit to be a registry subkey path: levels separated by "\", none
// empty, none longer than 255 units. Otherwise the reason.
Result<> CheckKeyPath(std::u16string_view path);

}  // namespace instkit::builder
