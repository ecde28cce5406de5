#pragma once
// Shortcut names in the package's languages beyond format 1's Russian and English
// (PackageShortcut::languages): their bytes in package format 2 (docs/package-format-2.md,
// the shortcut names section), their checks, and which variant a setup speaking a
// language makes.
//
// Payload: count (4) of entries, then each: Shortcut (2: its index in the shortcut table),
// Language (counted string), Name (counted string), TargetIsFile (1), Target (2). The
// entries stand in the order of their shortcuts and, within one, of the package's
// languages.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "package/package.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "records/byte_stream.h"

namespace instkit::package {

// Whether any shortcut has a variant of another language (the section is written then only).
bool HasShortcutNames(const std::vector<PackageShortcut>& shortcuts);

// Throws Failure for more entries than the count holds or a text longer than a counted
// string holds.
void WriteShortcutNames(const std::vector<PackageShortcut>& shortcuts, OutputStream& out);

// Reads the payload into shortcuts (read whole before), checking each entry: a Shortcut
// inside the table and not before the previous entry's, a Language that is a language code,
// neither "ru" nor "en" and not given twice for one shortcut, a Name that is a relative name
// with ".lnk" added (CheckRelativeName), a Target inside its table. The first fault, or
// nullopt. Throws StreamReadError for a payload that ends inside an entry.
std::optional<PackageFault> ReadShortcutNames(PackageCursor& in, std::vector<PackageShortcut>& shortcuts,
                                              const TableSizes& tables);

// The variant a setup speaking language (its code; empty for a package without languages)
// makes: Russian's for "ru", the language's own when the shortcut has one, else English's.
// Without a code, langIndex decides as for format 1 (0 Russian, anything else English).
const ShortcutVariant& ShortcutVariantFor(const PackageShortcut& shortcut, std::string_view language,
                                          std::uint8_t langIndex);

}  // namespace instkit::package
