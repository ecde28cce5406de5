#pragma once
// The publisher's manifest: a TOML file that names everything symbolically, turned into
// the package's header and body (indices, parents-first order, file numbers and
// TotalSize computed here) plus the file on disk that feeds each package file.
//
// Format (every key optional unless marked; paths of sources are relative to the
// manifest's folder, names inside the package use "\" or "/" between levels):
//
//   title = "Demo"                       # required, not empty
//   icon = "demo.ico"                    # an ICO file: the wizard's icon and MAINICON
//   default_folder = 'C:\Program Files\Demo'   # when given, not empty
//   show_user_data = true
//   log_folder = "app"                   # where "Uninstall.udf" goes
//   [welcome]  ru = "..."  en = "..."
//   [license]  ru = "license_ru.txt"  en = "license_en.txt"   # text files (license_check.h)
//   [[folder]] id = "docs"  parent = "app"  path = 'Docs\Manuals'
//   [[file]]   source = "bin/demo.exe"  folder = "app"  name = "demo.exe"  id = "exe"
//   [[tree]]   source = "payload"  folder = "app"  glob = ["**/*.txt", "README"]  exclude = "tmp"
//   [[key]]    id = "product"  parent = "HKEY_CURRENT_USER"  path = 'Software\Demo'  remove = true
//   [[value]]  key = "product"  name = "Count"  kind = "number"  number = 3
//   [[shortcut]] folder = "programs"
//              ru = { name = "Демо", file = "exe" }  en = { name = "Demo", folder = "docs" }
//
// Folders are named by id; the fixed ones are "programs", "desktop" and "app" (the
// installation folder). A folder's parent defaults to "app" and its path to its id.
// A tree takes the files its globs choose (glob.h; "**" by default) less those below
// what an exclude glob matches, and leaves out version-control folders unless a glob
// names one. It adds a folder for every directory that holds a chosen file, with the
// id "<tree folder>/<directory path>" (reusing a declared folder of the same parent and
// path). Files are numbered in manifest order; a file is named by its id or by
// "<folder id>/<name>". Keys are named by id or by root (HKEY_CURRENT_USER or HKCU,
// and so on); a key's parent defaults to HKEY_CURRENT_USER. Value kinds: user_name,
// organization, install_day, install_folder, install_subpath (text), number (number),
// text (text), or a number 0..255.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/manifest_diagnostics.h"
#include "builder/utf8_path.h"
#include "package/package.h"

namespace instkit::builder {

// What the builder needs to write a package: header and body complete (file sizes and
// TotalSize from the files on disk) and, for each body file in order, its source.
struct BuildPlan {
  package::PackageHeader header;
  package::PackageBody body;
  std::vector<std::filesystem::path> sources;
  std::vector<Diagnostic> warnings;  // sorted by line
};

struct ManifestOptions {
  bool warningsAreErrors = false;  // --werror: any warning fails the build, reported as an error
};

// Parses manifest text. baseDir resolves source paths; displayName names the manifest
// in messages. Reads the icon and licence files and the sizes of all sources (not
// their contents).
//
// Throws ManifestError listing every mistake, each with its position: a TOML syntax
// error (toml++ stops at the first), an unknown key, a wrong type, an empty title or
// default folder, an unknown folder, file or key name or registry root, a cycle of
// parents, a name with ".." or an absolute path or characters Windows forbids or a
// level over 255 characters, two files of one name in one folder, two shortcuts of one
// name in one folder and language, two values of one name in one key, a missing
// source, a glob that matches nothing, a licence that is not text the setup can show,
// a table that grows past what the package can count, a package that would reach 2 GiB.
//
// Warnings (BuildPlan::warnings, or errors with warningsAreErrors): a UTF-8 licence
// without a byte-order mark (stored with one), no log_folder (no uninstall), a value
// kind that writes nothing, user data asked but never written or written but never
// asked, a tree that takes a version-control folder.
BuildPlan ParseManifest(std::string_view text, const std::filesystem::path& baseDir,
                        const std::string& displayName, const ManifestOptions& options = {});

// Reads the manifest file and parses it with its own folder as baseDir; the path as
// given names it in messages.
BuildPlan LoadManifest(const std::filesystem::path& manifest, const ManifestOptions& options = {});

}  // namespace instkit::builder
