#pragma once
// The publisher's manifest: a TOML file that names everything symbolically, turned into
// the package's header and body (indices, parents-first order, file numbers and
// TotalSize computed here) plus the file on disk that feeds each package file.
//
// Format (every key optional unless marked; paths of sources are relative to the
// manifest's folder, names inside the package use "\" or "/" between levels):
//
//   title = "Demo"                       # required
//   icon = "demo.ico"                    # an ICO file: the wizard's icon and MAINICON
//   default_folder = 'C:\Program Files\Demo'
//   show_user_data = true
//   log_folder = "app"                   # where "Uninstall.udf" goes
//   [welcome]  ru = "..."  en = "..."
//   [license]  ru = "license_ru.txt"  en = "license_en.txt"   # text files, as they are
//   [[folder]] id = "docs"  parent = "app"  path = 'Docs\Manuals'
//   [[file]]   source = "bin/demo.exe"  folder = "app"  name = "demo.exe"  id = "exe"
//   [[tree]]   source = "payload"  folder = "app"  glob = "**/*.txt"
//   [[key]]    id = "product"  parent = "HKEY_CURRENT_USER"  path = 'Software\Demo'  remove = true
//   [[value]]  key = "product"  name = "Count"  kind = "number"  number = 3
//   [[shortcut]] folder = "programs"
//              ru = { name = "Демо", file = "exe" }  en = { name = "Demo", folder = "docs" }
//
// Folders are named by id; the fixed ones are "programs", "desktop" and "app" (the
// installation folder). A folder's parent defaults to "app" and its path to its id.
// A tree adds a folder for every directory that holds a chosen file, with the id
// "<tree folder>/<directory path>" (reusing a declared folder of the same parent and
// path). Files are numbered in manifest order; a file is named by its id or by
// "<folder id>/<name>". Keys are named by id or by root (HKEY_CURRENT_USER or HKCU,
// and so on); a key's parent defaults to HKEY_CURRENT_USER. Value kinds: user_name,
// organization, install_day, install_folder, install_subpath (text), number (number),
// text (text), or a number 0..255.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "builder/utf8_path.h"
#include "package/package.h"

namespace instkit::builder {

// A mistake in the manifest. what() reads "FILE:LINE:COLUMN: message" (LINE and COLUMN
// from 1) so that editors can jump to it; line() is 0 when no position applies.
class ManifestError : public Failure {
 public:
  ManifestError(const std::string& file, unsigned line, unsigned column, const std::string& message);
  unsigned line() const { return line_; }
  unsigned column() const { return column_; }

 private:
  unsigned line_, column_;
};

// What the builder needs to write a package: header and body complete (file sizes and
// TotalSize from the files on disk) and, for each body file in order, its source.
struct BuildPlan {
  package::PackageHeader header;
  package::PackageBody body;
  std::vector<std::filesystem::path> sources;
};

// Parses manifest text. baseDir resolves source paths; displayName names the manifest
// in messages. Reads the icon and licence files and the sizes of all sources (not
// their contents). Throws ManifestError for every mistake, with its position: a TOML
// syntax error, an unknown key, a wrong type, an unknown folder, file or key name, a
// cycle of parents, a name with ".." or an absolute path or characters Windows forbids,
// two files of the same name in one folder, a missing source, a table that grows past
// what the package can count, a package that would reach 2 GiB.
BuildPlan ParseManifest(std::string_view text, const std::filesystem::path& baseDir,
                        const std::string& displayName);

// Reads the manifest file and parses it with its own folder as baseDir.
BuildPlan LoadManifest(const std::filesystem::path& manifest);

}  // namespace instkit::builder
