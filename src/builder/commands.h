#pragma once
// The `instkit` command line, as a function so that tests can run it in-process.
//
//   instkit build MANIFEST -o SETUP.EXE [--stub STUB.EXE] [--level 0-9] [--package-only] [--werror]
//   instkit embed PACKAGE -o SETUP.EXE [--stub STUB.EXE]
//   instkit list SETUP.EXE|PACKAGE
//   instkit verify SETUP.EXE|PACKAGE
//   instkit extract SETUP.EXE|PACKAGE -o DIR
//   instkit winget SETUP.EXE --url URL -o DIR
//   instkit COMMAND --help, instkit help [COMMAND], instkit --help, instkit --version
//
// PACKAGE is a compressed package (one zlib stream, the bytes of "InstallData").
// The stub (setup.exe) and the uninstaller (uninstall.exe) default to the first found in
// the stub folders (builder/self_path.h: next to instkit, ../share/instkit, INSTKIT_STUBS);
// a stub of another instkit version is refused (builder/stub_version.h).
// build reports the manifest's warnings on err and goes on (with --werror they are
// errors); list, verify and extract refuse, naming it, a manifest or a file that is
// neither a setup nor a package.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "builder/self_path.h"

namespace instkit::builder {

// Runs one command. args excludes the program name; texts are UTF-8. Reports go to out,
// problems to err (one line naming the file and, for a manifest, line and column).
// Returns the exit status: 0 done (verify: the package is sound; help and version
// printed; --version: both stubs found and of this version), 1 the command failed (verify: the first fault is printed; build: the
// manifest has an error, every one printed), 2 the command line is wrong.
int RunInstkit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const StubFolders& stubFolders);

}  // namespace instkit::builder
