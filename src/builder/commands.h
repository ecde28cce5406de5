#pragma once
// The `instkit` command line, as a function so that tests can run it in-process.
//
//   instkit build MANIFEST -o SETUP.EXE [--stub STUB.EXE] [--level 0-9] [--package-only] [--werror]
//   instkit embed PACKAGE -o SETUP.EXE [--stub STUB.EXE]
//   instkit list SETUP.EXE|PACKAGE
//   instkit verify SETUP.EXE|PACKAGE
//   instkit extract SETUP.EXE|PACKAGE -o DIR
//   instkit COMMAND --help, instkit help [COMMAND], instkit --help, instkit --version
//
// PACKAGE is a compressed package (one zlib stream, the bytes of "InstallData").
// The stub defaults to "setup.exe" in the folder of the instkit program itself.
// build reports the manifest's warnings on err and goes on (with --werror they are
// errors); list, verify and extract refuse, naming it, a manifest or a file that is
// neither a setup nor a package.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace instkit::builder {

// Runs one command. args excludes the program name; texts are UTF-8. Reports go to out,
// problems to err (one line naming the file and, for a manifest, line and column).
// Returns the exit status: 0 done (verify: the package is sound; help and version
// printed), 1 the command failed (verify: the first fault is printed; build: the
// manifest has an error, every one printed), 2 the command line is wrong.
int RunInstkit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& defaultStubDir);

}  // namespace instkit::builder
