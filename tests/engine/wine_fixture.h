#pragma once
// The package installed against the real registry, files and shell links under Wine.
// Everything it creates lies in the installation folder and under HKEY_CURRENT_USER
// "Software\<keyName>", so a test can clean up after itself.

#include <string>

#include "test_package.h"

namespace instkit::engine::testing {

// Folders Docs (3) and Docs\Deep (4); files readme.txt (2), tool.exe (4, 150,000 bytes),
// empty.dat (3); key Software\<keyName> (flagged) with values of kinds 0 to 7 and a
// subkey Sub (flagged) with a default value; shortcuts: Russian "Инструмент" / English
// "Tool" to tool.exe in the installation folder, Russian "Документы" / English "Docs" to
// folder Docs inside Docs\Deep; the log saved in the installation folder.
PackageSpec WineSpec(const std::u16string& keyName);

}  // namespace instkit::engine::testing
