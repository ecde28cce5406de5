#pragma once
// instkit's machine-readable reports (list --json, verify --json): one JSON object per
// run, on one line, from which a deployment manifest can be written.
//
// A sound package:
//   {"file": "...", "kind": "setup"|"package", "size": N, "sha256": "...", "ok": true,
//    "package": {"size": N, "compressed_size": N, "format": 1|2, "codec": "zlib"|"lzma",
//                format 2: "data_size": N (the file data, each shared run once),
//                "chunks": N, "shared_files": N (files whose bytes an earlier file holds)},
//    "header": {"title": "...", "default_folder": "...", "show_user_data": B,
//               "welcome": {"ru": "...", "en": "..."}, "license_bytes": {"ru": N, "en": N},
//               "icon_bytes": N},
//    "counts": {"folders": N, "files": N, "keys": N, "values": N, "shortcuts": N},
//    "total_size": N, "uninstall_log": B,
//    when the package registers the product with Windows (a key flagged for removal,
//    Software\Microsoft\Windows\CurrentVersion\Uninstall\ID below HKEY_LOCAL_MACHINE
//    or HKEY_CURRENT_USER): "uninstall": {"id": "...", "scope": "machine"|"user", and from its
//    text values, each left out when the key has none: "display_name", "version",
//    "publisher"},
//    for a setup: "signed": B, "execution_level": "asInvoker"|... (when its manifest names one),
//                 "silent_install": {"switches": {...}, "exit_codes": {...}}}
// A failure: {"file": "..." (when known), "ok": false, "error": "...", "offset": N (for a
// fault of the package)}.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/format2.h"
#include "package/package_validator.h"

namespace instkit::builder {

struct PackageReportInput {
  std::string_view file;                         // as named on the command line
  std::span<const std::uint8_t> fileBytes;       // the whole file: a setup or a package
  std::size_t compressedSize = 0;                // of the package
  const package::PackageCheck* check = nullptr;  // of a sound package
  // The package's format, and of format 2 its head and tables (else nullptr).
  const package::Package2* package2 = nullptr;
};

// The report of a sound package, as above.
std::string PackageJson(const PackageReportInput& input);

// The report of a failure; file may be empty, offset is given for a package fault.
std::string ErrorJson(std::string_view file, std::string_view message,
                      std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace instkit::builder
