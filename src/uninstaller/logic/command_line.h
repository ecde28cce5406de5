#pragma once
// The uninstaller's command line (its exit codes: program/exit_codes.h).
//
// A user or Windows starts the installed uninstall.exe with no argument (interactive)
// or with "/S" (silent: no window, no box). That first process copies itself into a
// private temporary folder (private_folder.h) and starts the copy with the internal switch
// "/RUN:<handles>"; the copy does the removal (see uninstall.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace instkit::uninstaller {

struct CommandLine {
  bool silent = false;
  // /CLOSEAPPS: a silent removal closes the programs that hold the files it removes
  // (program/files_in_use.h); without it they stay running and their files wait for the
  // next start. The installed program hands it to the copy.
  bool closeApps = false;
  // /LOG=file: the uninstaller's log (uninstall_log_text.h). The installed program makes
  // the path absolute against its caller's current folder and hands that to the copy.
  std::optional<std::u16string> logFile;
  // /RESTARTED: this installed program was started again with administrator rights by
  // itself (needed_rights.h); it never starts another such copy.
  bool restarted = false;
  // Set in the temporary copy only: the inherited handles, as the first process wrote
  // them (decimal numbers): its process, the pipe that takes the result, the copy's
  // own file opened for deletion on close.
  std::optional<std::vector<std::uint64_t>> run;
};

// The arguments after the program name, split by SplitArguments (program/command_line.h). "/S" (either case)
// at most once, "/CLOSEAPPS" and "/RESTARTED" (any case) each at most once, "/LOG=file" (the name in any case) with a file name at most once, "/RUN:a,b,c" with exactly
// three decimal numbers at most once; anything else is unusable: nullopt.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::u16string>& args);

}  // namespace instkit::uninstaller
