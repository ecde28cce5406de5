#pragma once
// The order of two product versions as a publisher writes them ("2.1", "1.10.3",
// "2.0-beta"), for telling an upgrade from a downgrade.

#include <string_view>

namespace instkit {

enum class VersionOrder { Older, Same, Newer };

// How `version` stands to `other`. The numeric parts come first, separated by dots, and
// compare as numbers of any length (1.10 is newer than 1.9, 01 is 1); a missing part
// counts as 0 (1.2 is 1.2.0). A "-" right after the numbers starts a pre-release suffix:
// such a version is older than the same numbers without one, and two suffixes of the
// same numbers compare by their UTF-16 code units. Anything else after the numbers is
// ignored. A version that does not start with a digit has no numbers and is never
// Older: Same when the two texts are equal, else Newer, whichever side it is on, so that
// a version nobody can order never blocks an installation.
VersionOrder CompareVersions(std::u16string_view version, std::u16string_view other);

}  // namespace instkit
