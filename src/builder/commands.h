#pragma once
// The `instkit` command line, as a function so that tests can run it in-process.
//
//   instkit build MANIFEST -o SETUP.EXE [--stub STUB.EXE] [--level 0-9] [--package-only]
//   instkit embed PACKAGE -o SETUP.EXE [--stub STUB.EXE]
//   instkit list SETUP.EXE|PACKAGE
//   instkit verify SETUP.EXE|PACKAGE
//   instkit extract SETUP.EXE|PACKAGE -o DIR
//
// PACKAGE is a compressed package (one zlib stream, the bytes of "InstallData").
// The stub defaults to "setup.exe" in the folder of the instkit program itself.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace instkit::builder {

// Runs one command. args excludes the program name; texts are UTF-8. Reports go to out,
// problems to err (one line naming the file and, for a manifest, line and column).
// Returns the exit status: 0 done (verify: the package is sound), 1 the command failed
// (verify: the first fault is printed), 2 the command line is wrong.
int RunInstkit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::filesystem::path& defaultStubDir);

}  // namespace instkit::builder
