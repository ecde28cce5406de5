#pragma once
// instkit winget SETUP.EXE --url URL -o DIR: the three files of a winget manifest for a
// built setup, following one version of winget's manifest schema (kWingetManifestVersion):
//   IDENTIFIER.yaml                 the version manifest
//   IDENTIFIER.installer.yaml       the installer: type exe, its switches, its exit codes,
//                                   scope, product code, Apps & Features entry, upgrade
//                                   behaviour, URL and SHA-256 of the file
//   IDENTIFIER.locale.en-US.yaml    the default locale: publisher, name, licence, short
//                                   description, package URL
// Everything comes from the setup itself: the package's entry in Windows' list of installed
// programs (product_entry.h), its "SETUPOPTIONS" and "PUBLISHINFO" resources and its bytes.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

inline constexpr char kWingetManifestVersion[] = "1.6.0";

// What the manifest says, as the setup tells it.
struct WingetFacts {
  std::string identifier, version;
  std::string scope;        // "machine" or "user"
  std::string productCode;  // the [uninstall] id
  std::string displayName, publisher, license, shortDescription;
  std::optional<std::string> packageUrl;  // URLInfoAbout, when it is an http(s) URL
  std::string installerUrl;
  std::string sha256;  // 64 hex digits, upper case
};

struct WingetFile {
  std::string name;  // the file's name, IDENTIFIER.yaml and so on
  std::string text;  // YAML, UTF-8
};

// The three files, in the order above.
std::vector<WingetFile> WingetManifest(const WingetFacts& facts);

// text as a YAML scalar: as it stands when YAML reads it back as that same text (letters
// first, then letters, digits, blanks, dots, hyphens and underscores, and no word YAML reads
// as a boolean or null), double-quoted with escapes otherwise.
std::string YamlScalar(std::string_view utf8);

struct WingetRequest {
  std::string setup;
  std::optional<std::string> url, output;
};

// Reads the setup, writes the files into the output folder (made when missing) and names
// each on out; returns 0. Throws Failure naming what is missing when the file is no setup,
// its package does not pass the check, or it lacks what a listing needs ([uninstall] with
// a version and publisher; [publish]), or when a value breaks the schema's limits.
int Winget(const WingetRequest& request, std::ostream& out);

}  // namespace instkit::builder
