#pragma once
// The registry items only format 2 carries: values of every registry type, folders added
// to the Path, file types and URL protocols. Each kind is a table section of its own
// (docs/package-format-2.md, types 13, 15 and 16), written by format2_writer.cpp and read
// and checked here for format2.cpp, so format 1 stays as it was.
//
// Texts of typed values may name folders: "{N}" stands for folder N of the folder table
// (written without its trailing backslash), "{{" for one "{". The builder writes them
// from the manifest's "{app}", "{bin}"...; the engine resolves them with FolderPath.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/registry_item_types.h"
#include "records/byte_stream.h"

namespace instkit::package {

// Replaces each "{N}" of text by folder(N) and each "{{" by "{". A "{" followed by
// anything else, an index of 65536 or more, or one not below folderCount is a Problem.
Result<std::u16string> ExpandFolders(std::u16string_view text, std::uint32_t folderCount,
                                     const std::function<std::u16string(std::uint16_t)>& folder);

// The entries' payloads, as the sections hold them after their count. Write* throws
// Failure for a text longer than a counted string holds or a dword of more than 32 bits.
void WriteTypedValue(const TypedValue& value, OutputStream& out);
void WritePathEntry(const PathEntry& entry, OutputStream& out);
void WriteFileType(const FileType& type, OutputStream& out);
void WriteUrlProtocol(const UrlProtocol& protocol, OutputStream& out);

// Entry `index` of its section, each field named through the cursor.
TypedValue ReadTypedValue(PackageCursor& in, std::size_t index);
PathEntry ReadPathEntry(PackageCursor& in, std::size_t index);
FileType ReadFileType(PackageCursor& in, std::size_t index);
UrlProtocol ReadUrlProtocol(PackageCursor& in, std::size_t index);

// The rules of each entry (package_checks.h's way): a known kind, its key inside the key
// table, folder names inside the folder table, no empty or NUL-holding text of a
// multi_text, a dword below 2^32; a Path folder inside the folder table; an extension
// "." and one key level, a ProgID and a scheme (a letter, then letters, digits, "+",
// "-", ".") of one key level, files inside the file table.
std::optional<PackageFault> CheckTypedValue(const TypedValue& value, const TableSizes& tables,
                                            const PackageCursor& in);
std::optional<PackageFault> CheckPathEntry(const PathEntry& entry, const TableSizes& tables,
                                           const PackageCursor& in);
std::optional<PackageFault> CheckFileType(const FileType& type, const TableSizes& tables, const PackageCursor& in);
std::optional<PackageFault> CheckUrlProtocol(const UrlProtocol& protocol, const TableSizes& tables,
                                             const PackageCursor& in);

// Whether text names a URL scheme as a file type's ProgID or a protocol takes it.
Result<> CheckSchemeName(std::u16string_view scheme);
Result<> CheckExtension(std::u16string_view extension);
Result<> CheckProgId(std::u16string_view progId);

}  // namespace instkit::package
