#pragma once
// Rules for names that end up as Windows paths: folder paths and file and shortcut
// names in a package, registry key paths. Shared by the manifest reader (which refuses
// bad names with a message) and `extract` (which must not write outside its folder).

#include <string>
#include <string_view>

namespace instkit::builder {

enum class NameRule {
  kSingle,  // one level: a file or shortcut name
  kPath,    // one or more levels separated by "\" or "/"
};

// Empty when name is fit to be a relative Windows path; otherwise the reason, worded to
// follow the name in a message ("is an absolute path", "contains \"..\"", ...). Refused:
// an empty name or level, an absolute path or drive ("\x", "C:"), "." and "..",
// the characters < > : " | ? * and controls, a level longer than 255 UTF-16 units, a
// level ending in a space or a dot, and
// the device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension).
std::string CheckPackageName(std::u16string_view name, NameRule rule);

// "/" becomes "\".
std::u16string NormaliseSeparators(std::u16string_view name);

// Empty when path is fit to be a registry subkey path: levels separated by "\", none
// empty, none longer than 255 units. Otherwise the reason.
std::string CheckKeyPath(std::u16string_view path);

// Upper case for comparing names as Windows does for the letters publishers use
// (ASCII and Cyrillic); other units are kept.
std::u16string FoldCase(std::u16string_view name);

}  // namespace instkit::builder
