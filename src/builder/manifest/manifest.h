#pragma once
// The publisher's manifest: a TOML file that names everything symbolically, turned into
// the package's header and body (indices, parents-first order, file numbers and
// TotalSize computed here) plus the file on disk that feeds each package file.
//
// Format (every key optional unless marked; paths of sources are relative to the
// manifest's folder, names inside the package use "\" or "/" between levels):
//
//   title = "Demo"                       # required, not empty
//   version = "2.1.0"                    # the product's version (version resources)
//   execution_level = "admin"            # or "user": forces the setup's level
//   icon = "demo.ico"                    # an ICO file: the wizard's icon and MAINICON
//   default_folder = 'C:\Program Files\Demo'   # when given, not empty; may start with "{place}\"
//   show_user_data = true
//   protect_install_folder = false       # default true; see below
//   language_dialog = true               # default false: the setup asks for its language first
//   log_folder = "app"                   # where "Uninstall.udf" goes
//   format = 2                           # the package format: 2 (default) or 1
//   compression = "lzma"                 # format 2's codec: "lzma" (default) or "zlib"
//   [welcome]  ru = "..."  en = "..."
//   [license]  ru = "license_ru.txt"  en = "license_en.txt"   # text files (license_check.h)
//   [[folder]] id = "docs"  parent = "app"  path = 'Docs\Manuals'
//   [[file]]   source = "bin/demo.exe"  folder = "app"  name = "demo.exe"  id = "exe"
//   [[tree]]   source = "payload"  folder = "app"  glob = ["**/*.txt", "README"]  exclude = "tmp"
//   [[key]]    id = "product"  parent = "HKEY_CURRENT_USER"  path = 'Software\Demo'  remove = true
//   [[value]]  key = "product"  name = "Count"  kind = "number"  number = 3
//   [[value]]  key = "product"  name = "Home"  kind = "expand_text"  text = '{app}\bin'
//   [[path]]   folder = "bin"  position = "append"          # format 2 only, as the next two
//   [[file_type]] extension = ".acme"  prog_id = "Acme.Document"  description = "..."
//              icon = "exe"  open = "exe"  arguments = '"%1"'
//   [[url_protocol]] scheme = "acme"  description = "..."  open = "exe"  arguments = '"%1"'
//   [[shortcut]] folder = "programs"
//              ru = { name = "Демо", file = "exe" }  en = { name = "Demo", folder = "docs" }
//              arguments = "--start"  working_folder = "docs"  icon = "exe"  icon_index = 0
//              description = "tooltip"  show = "normal"  app_id = "Acme.Demo"     # format 2
//   [finish]   run = "exe"  arguments = "--first-run"  checked = true           # format 2
//              text = { en = "Start Demo", ru = "Запустить Demo" }
//   [uninstall] id = "Acme.Tool"  scope = "machine"  display_name = "Acme Tool 2.1"
//               default_scope = "user"  side_by_side = false   # see Scope below
//               version = "2.1.0"  publisher = "Acme"  url = "https://example.org"
//   [publish]   identifier = "Acme.Tool"  license = "MIT"  short_description = "..."
//
// Folders are named by id; the fixed ones are "programs", "desktop" (the scope's) and
// "app" (the installation folder), and the known places of records/places.h
// ("program_files", "user_programs", "appdata", "local_appdata", "common_appdata"),
// each added as a folder entry when first named (format 2 only). A folder's parent defaults to "app" and its path to its id.
// A tree takes the files its globs choose (glob.h; "**" by default) less those below
// what an exclude glob matches, and leaves out version-control folders unless a glob
// names one. It adds a folder for every directory that holds a chosen file, with the
// id "<tree folder>/<directory path>" (reusing a declared folder of the same parent and
// path). Files are numbered in manifest order; a file is named by its id or by
// "<folder id>/<name>". Keys are named by id or by root (HKEY_CURRENT_USER or HKCU,
// and so on); a key's parent defaults to HKEY_CURRENT_USER. Value kinds: user_name,
// organization, install_day, install_folder, install_subpath (text), number (number),
// text (text), install_folder_in_text (text, text_after), or a number 0..255; and, in
// format 2 only, expand_text (text), multi_text (texts), dword (number, -2^31 to 2^32 - 1),
// qword (number) and binary (data, hexadecimal), whose texts may name folders as "{id}".
//
// [uninstall] (needs log_folder, "app" or below it) adds the uninstaller program
// (options.uninstaller, with the manifest's icon) as "uninstall.exe" in the log folder,
// and the key Software\Microsoft\Windows\CurrentVersion\Uninstall\<id> under
// HKEY_LOCAL_MACHINE ("machine") or HKEY_CURRENT_USER ("user"), flagged for removal,
// with DisplayName (default: title), DisplayVersion, Publisher, URLInfoAbout (when
// given), InstallLocation, DisplayIcon, UninstallString and QuietUninstallString
// (quoted, the latter with " /S"), EstimatedSize (kilobytes of all files, rounded up),
// NoModify and NoRepair (1). Its version defaults to the top-level one; given both, they
// must agree.
//
// Scope ([uninstall] scope, manifest_scope.cpp): "machine" (the default), "user" or
// "either" (default_scope "user" or "machine", default "user"); side_by_side allows a copy
// in each scope. "user" and "either" need format 2, are asInvoker, default their folder to
// "{user_programs}\<title>", and refuse (with line and column) a key or root value
// outside HKEY_CURRENT_USER, a place outside the user's profile, a default folder only an
// administrator may write to, and execution_level = "admin"; a default folder elsewhere
// outside the profile is a warning. BuildPlan::scope goes into format 2's scope section.
//
// Execution level: the setup (and the uninstaller) ask for requireAdministrator when
// the package writes a machine-wide place: a key under any root but HKEY_CURRENT_USER,
// a folder, file or shortcut in "programs" or "desktop" (the all-users folders), a
// default folder in Program Files (IsUnderProgramFiles), or [uninstall] scope =
// "machine"; otherwise asInvoker. execution_level = "admin" or "user" forces either.
// BuildPlan::executionLevel names the first such place in the manifest, with its line.
//
// Installation folder: a setup that runs with administrator rights and creates its
// installation folder outside Program Files makes the highest new level of it with the
// protection Program Files has (administrators and SYSTEM change, users read and run),
// so that no other user can replace the programs an administrator later runs.
// protect_install_folder = false leaves it with what it inherits (on "C:\" every user
// may change it), for a product that must write beside itself when run by a user. The
// choice travels in setup.exe's "SETUPOPTIONS" resource (package/setup_options.h),
// never in the package.
//
// [publish] (needs [uninstall]) adds what a package manager's listing says of the
// product (instkit winget): license (3 to 512 characters) and short_description (3 to
// 256) required, identifier (PUBLISHER.NAME: 2 to 8 parts of 1 to 32 characters with no
// blank, control character or \ / : * ? " < > |, at most 128 in all) defaulting to the
// [uninstall] id, which must then be one. It travels in setup.exe's "PUBLISHINFO"
// resource (builder/publish_info.h), never in the package.
// Package format: 2 (the default) stores each file's bytes once, in chunks compressed
// on their own with LZMA or zlib; 1 is the first format, one zlib stream, which any
// earlier setup reads ("compression" may then only be "zlib").

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "builder/manifest/manifest_diagnostics.h"
#include "builder/manifest/utf8_path.h"
#include "builder/pe/product_stamp.h"
#include "package/format2.h"
#include "package/package.h"
#include "package/package_scope.h"

namespace instkit::builder {

// What the builder needs to write a package: header and body complete (file sizes and
// TotalSize from the files on disk) and, for each body file in order, its source.
// [publish], as the manifest gives it.
struct PublishInfo {
  std::string identifier;  // empty: the [uninstall] id
  std::string license;
  std::string shortDescription;

  bool operator==(const PublishInfo&) const = default;
};

// Whether text is a package identifier as [publish] takes it (see above).
Result<> CheckPackageIdentifier(std::string_view identifier);

struct BuildPlan {
  package::PackageHeader header;
  package::PackageBody body;
  std::vector<std::filesystem::path> sources;  // empty for a file in `generated`
  // Files whose bytes the builder made itself (the uninstaller with the product's
  // icon), by file number; CompressPackage takes these instead of reading a source.
  std::map<std::size_t, std::vector<std::uint8_t>> generated;
  std::vector<Diagnostic> warnings;  // sorted by line
  ProductInfo product;               // for the version resources of the setup and uninstaller
  LevelChoice executionLevel;        // the setup's and the uninstaller's, and why
  // protect_install_folder: carried to the setup beside the package (SetupProduct's
  // options), not inside it.
  bool protectInstallFolder = true;
  // language_dialog: the setup asks for the language first (SetupOptions' offerLanguageBox).
  bool languageDialog = false;
  // [uninstall] downgrade = "allow": carried to the setup the same way; a product's
  // setup refuses to replace a newer installed version otherwise.
  bool allowDowngrade = false;
  // [publish]: carried to the setup beside the package, in a resource of its own.
  std::optional<PublishInfo> publish;
  // format = 1 | 2 and compression = "lzma" | "zlib": the package's layout and codec
  // (format 1 is always zlib).
  int format = 2;
  package::Codec codec = package::Codec::Lzma;
  // [uninstall] scope, default_scope and side_by_side: format 2's scope section.
  package::PackageScope scope{};
};

struct ManifestOptions {
  bool warningsAreErrors = false;  // --werror: any warning fails the build, reported as an error
  // The uninstaller program an [uninstall] table puts into the package (read only
  // then); empty: none, and [uninstall] is an error.
  std::filesystem::path uninstaller{};
  // Called with the uninstaller's bytes once its resources are set, before its size is
  // counted; returns the bytes that go into the package (--sign signs them here).
  std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> finishUninstaller{};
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
// a table that grows past what the package can count, a package that would reach 2 GiB,
// an execution_level other than "admin" or "user", a show_user_data or
// protect_install_folder that is not a boolean, an empty version, an uninstaller
// without an application manifest naming a level. What finishUninstaller throws
// passes through.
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
