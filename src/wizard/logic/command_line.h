#pragma once
// The switches of setup.exe (its exit codes: program/exit_codes.h). Without arguments the setup is the
// plain wizard; the switches below fill its fields, and /S installs without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/install_scope.h"
#include "lang/texts.h"

namespace instkit::wizard {

struct SetupSwitches {
  bool silent = false;                         // /S
  bool closeApps = false;                      // /CLOSEAPPS: a silent run closes the programs holding its files
  bool run = false;                            // /RUN: a silent run starts the package's [finish] program
  std::optional<std::u16string> folder;        // /DIR=
  std::optional<std::u16string> userName;      // /NAME=
  std::optional<std::u16string> organization;  // /ORG=
  std::optional<std::u16string> language;      // /LANG=: a language code as given ("de", "pt-BR")
  std::optional<std::u16string> logFile;       // /LOG=
  // /CURRENTUSER (User) or /ALLUSERS (Machine): whom a package that may be installed
  // either way is installed for (scope_choice.h); a package of one scope takes only its own.
  std::optional<engine::InstallScope> scope;
  // /RESTARTED: this run is the copy a setup started with administrator rights for all
  // users (program/elevated_restart.h); it runs as it is and never starts another.
  bool restarted = false;
};

struct ParsedCommandLine {
  SetupSwitches switches;
  Result<> usable;  // else what is wrong, in English
  bool ok() const { return usable.ok(); }
};

// Parses the arguments after the program name (wWinMain's command line), split as
// SplitArguments (program/command_line.h) splits them.
//
// Every argument is a switch: "/" then its name, case-insensitive; /S, /CLOSEAPPS, /RUN,
// /CURRENTUSER, /ALLUSERS and /RESTARTED alone, the others as NAME=VALUE. /CURRENTUSER and
// /ALLUSERS together make the command line unusable, as a switch given twice does. A switch
// given twice, an unknown one, an argument without "/", an unclosed quote, a switch without
// value given one, a value-taking switch without "=", an empty /DIR,
// /LOG or /LANG, and a /LANG that is no language code (2 to 16 of the letters a-z in any
// case, digits and "-") make the command line unusable; whether the package has the
// language is the setup's to say (setup_language.h); usable names the first fault. /NAME= and /ORG= may be empty. The usable
// switches are still read from an unusable line: a /S keeps it silent and a /LOG
// records the refusal.
ParsedCommandLine ParseCommandLine(std::u16string_view arguments);

// The usage shown in the wizard's box for an unusable command line, in the catalog's
// language; codes lists the package's languages for /LANG= ("en|ru").
std::u16string UsageText(const lang::Catalog& catalog, std::u16string_view codes);

}  // namespace instkit::wizard
