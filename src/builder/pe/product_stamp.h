#pragma once
// What a setup and its uninstaller say about the product they carry, in their own
// resources: the execution level of their application manifest, and the version
// resource Windows shows in the file's properties (product name, versions, company,
// description) instead of the stub's generic one.

#include <optional>
#include <string>

#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"

namespace instkit::builder {

// The product as the manifest names it.
struct ProductInfo {
  std::u16string title;                     // the wizard's title
  std::u16string name;                      // [uninstall] display_name, or the title
  std::optional<std::u16string> version;    // [uninstall] version or the top-level version
  std::optional<std::u16string> publisher;  // [uninstall] publisher
};

enum class ProgramRole { kSetup, kUninstaller };

// Sets the level in the program's application manifest and the product in its version
// resource (RT_VERSION 1, made when the program has none, in the language of the one it
// has):
//   ProductName       product.name
//   ProductVersion    the version text; FileVersion the same
//   CompanyName       the publisher (left out without one)
//   FileDescription   "TITLE Setup" or "TITLE Uninstall"
//   InternalName      "setup" or "uninstall"; OriginalFilename "setup.exe" or "uninstall.exe"
// and the numbers of VS_FIXEDFILEINFO from the version text (VersionNumbers). Without a
// version the program's own numbers and version texts stay. LegalCopyright is left out:
// the stub's would not be the publisher's. Other strings of the program stay.
// Throws PeError when the program has no application manifest naming a level, or its
// version resource cannot be read.
void StampProduct(ResourceList& resources, const ProductInfo& product, ExecutionLevel level,
                  ProgramRole role);

}  // namespace instkit::builder
