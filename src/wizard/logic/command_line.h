#pragma once
// The switches of setup.exe and its exit codes. Without arguments the setup is the
// plain wizard; the switches below fill its fields, and /S installs without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace instkit::wizard {

// What the setup process returns, interactive or silent.
enum class ExitCode : int {
  Installed = 0,
  Failed = 1,          // the installation failed
  Canceled = 2,        // the user cancelled or left the wizard
  BadCommandLine = 3,  // a switch the setup cannot use (or a log it cannot write)
  DamagedData = 4,     // the installation data is missing or damaged
  NoSpace = 5,         // not enough free space in the chosen folder's drive
};

struct SetupSwitches {
  bool silent = false;                         // /S
  std::optional<std::u16string> folder;        // /DIR=
  std::optional<std::u16string> userName;      // /NAME=
  std::optional<std::u16string> organization;  // /ORG=
  std::optional<std::uint8_t> langIndex;       // /LANG=ru|en: kRussian or kEnglish
  std::optional<std::u16string> logFile;       // /LOG=
};

struct ParsedCommandLine {
  SetupSwitches switches;
  std::string error;  // empty when the command line is usable; else what is wrong, in English
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name (wWinMain's command line). Arguments
// are separated by blanks or tabs; double quotes group blanks into one argument and are
// removed wherever they stand (/DIR="C:\Program Files\Demo" and "/DIR=C:\Demo" are the
// same); a backslash is an ordinary character, so "C:\Demo\" ends with one.
//
// Every argument is a switch: "/" then its name, case-insensitive; /S alone, the others
// as NAME=VALUE. A switch given twice, an unknown one, an argument without "/", an
// unclosed quote, /S with a value, a value-taking switch without "=", an empty /DIR,
// /LOG or /LANG, and /LANG other than ru or en (any case) make the command line
// unusable; error names the first fault. /NAME= and /ORG= may be empty. The usable
// switches are still read from an unusable line: a /S keeps it silent and a /LOG
// records the refusal.
ParsedCommandLine ParseCommandLine(std::u16string_view arguments);

// The arguments of a whole command line (GetCommandLineW): what follows the program
// name, which is quoted or ends at the first blank, and the blanks after it.
std::u16string_view ArgumentsAfterProgram(std::u16string_view commandLine);

// The usage shown in the wizard's box for an unusable command line (langIndex 0
// Russian, 1 English).
std::u16string UsageText(std::uint8_t langIndex);

}  // namespace instkit::wizard
