#pragma once
// The switches of setup.exe (its exit codes: program/exit_codes.h). Without arguments the setup is the
// plain wizard; the switches below fill its fields, and /S installs without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace instkit::wizard {

struct SetupSwitches {
  bool silent = false;                         // /S
  bool closeApps = false;                      // /CLOSEAPPS: a silent run closes the programs holding its files
  bool run = false;                            // /RUN: a silent run starts the package's [finish] program
  std::optional<std::u16string> folder;        // /DIR=
  std::optional<std::u16string> userName;      // /NAME=
  std::optional<std::u16string> organization;  // /ORG=
  std::optional<std::uint8_t> langIndex;       // /LANG=ru|en: kRussian or kEnglish
  std::optional<std::u16string> logFile;       // /LOG=
};

struct ParsedCommandLine {
  SetupSwitches switches;
  Result<> usable;  // else what is wrong, in English
  bool ok() const { return usable.ok(); }
};

// Parses the arguments after the program name (wWinMain's command line), split as
// SplitArguments (program/command_line.h) splits them.
//
// Every argument is a switch: "/" then its name, case-insensitive; /S, /CLOSEAPPS and
// /RUN alone, the others as NAME=VALUE. A switch given twice, an unknown one, an argument without "/", an
// unclosed quote, /S, /CLOSEAPPS or /RUN with a value, a value-taking switch without "=", an empty /DIR,
// /LOG or /LANG, and /LANG other than ru or en (any case) make the command line
// unusable; usable names the first fault. /NAME= and /ORG= may be empty. The usable
// switches are still read from an unusable line: a /S keeps it silent and a /LOG
// records the refusal.
ParsedCommandLine ParseCommandLine(std::u16string_view arguments);

// The usage shown in the wizard's box for an unusable command line (langIndex 0
// Russian, 1 English).
std::u16string UsageText(std::uint8_t langIndex);

}  // namespace instkit::wizard
