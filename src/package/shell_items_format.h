#pragma once
// The bytes of a shortcut's details and of the finish page's program in package format 2
// (docs/package-format-2.md), and their checks.
//
// The readers read exactly their fields and throw StreamReadError for a package that
// ends inside one; the checks return the first fault of an entry read whole, as
// package_checks.h does.

#include <optional>

#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/shell_items.h"
#include "records/byte_stream.h"

namespace instkit::package {

// Arguments, WorkingFolder, Icon, IconIndex, Description, Show, AppId.
ShortcutDetails ReadShortcutDetails(PackageCursor& in, std::size_t index);
// Throws Failure for a text longer than a counted string holds.
void WriteShortcutDetails(const ShortcutDetails& details, OutputStream& out);
// WorkingFolder (kNoFolder or inside the folder table), Icon (kNoFile or a file number),
// Show (one of ShowCommand), AppId (at most kMaxAppIdLength units, no space).
std::optional<PackageFault> CheckShortcutDetails(const ShortcutDetails& details, const TableSizes& tables,
                                                 const PackageCursor& in);

// File, Arguments, Checked, the text count (16 bits), then each Language and Text.
FinishRun ReadFinishRun(PackageCursor& in);
void WriteFinishRun(const FinishRun& finish, OutputStream& out);
// File (a file number), Checked (0 or 1), at least one text, each with a language tag of
// two lowercase letters given once and a text that is not empty.
std::optional<PackageFault> CheckFinishRun(const FinishRun& finish, const TableSizes& tables,
                                           const PackageCursor& in);

}  // namespace instkit::package
