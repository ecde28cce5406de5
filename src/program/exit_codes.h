#pragma once
// What each shipped program returns to its caller: one type per program, the only place
// their numbers are written. Deployment tools (and `instkit list --json`) rely on them, so a
// number never changes meaning.

#include <array>
#include <string>
#include <string_view>

namespace instkit {

// setup.exe, interactive or silent.
enum class SetupExit : int {
  Installed = 0,
  Failed = 1,          // the installation failed
  Canceled = 2,        // the user cancelled or left the wizard
  BadCommandLine = 3,  // a switch the setup cannot use (or a log it cannot write)
  DamagedData = 4,     // the installation data is missing or damaged
  NoSpace = 5,         // not enough free space in the chosen folder's drive
  NewerInstalled = 6,  // a newer version of the product is installed: nothing changed
  // The product is installed in the other scope (for all users, or for the user alone) and
  // its package does not allow a copy in each: nothing changed.
  OtherScopeInstalled = 7,
  // Installed, and the machine must restart to finish: an earlier copy of a replaced file
  // was in use and its deletion waits for the next start. The number deployment tools
  // read as "succeeded, restart required".
  RestartNeeded = 3010,
};

// uninstall.exe.
enum class UninstallExit : int {
  Removed = 0,         // everything the log lists is gone
  Partly = 1,          // the removal ran, some items stayed
  AnsweredNo = 2,      // the user answered No: nothing removed
  BadCommandLine = 3,  // an unknown or repeated switch, or a log file that cannot be created
  NoLog = 4,           // no log, or a damaged or refused one: nothing removed
  // Everything else is gone; files in use wait, renamed aside, for the next start to be
  // deleted. The number deployment tools read as "succeeded, restart required".
  RestartNeeded = 3010,
};

// Each code with the words that describe it to a caller, in number order: the codes from 0
// up, then the restart code, which keeps the number deployment tools already know.
struct ExitCodeText {
  int code;
  std::string_view meaning;
};
inline constexpr std::array<ExitCodeText, 8> kSetupExitTexts = {{
    {0, "installed"},
    {1, "the installation failed"},
    {2, "cancelled"},
    {3, "unusable command line"},
    {4, "installation data missing or damaged"},
    {5, "not enough free space"},
    {6, "a newer version is installed"},
    {7, "installed in the other scope"},
}};
inline constexpr ExitCodeText kSetupRestartNeededText = {3010, "installed, restart needed"};

// The result line of each program's log: "0 installed", "1 failed", "2 cancelled", "3 unusable
// command line", "4 damaged installation data", "5 not enough free space", "6 newer version
// installed", "7 installed in the other scope", "3010 installed, restart needed"; "0 removed", "1 partly removed", "2 answered no",
// "3 unusable command line", "4 no usable uninstall log", "3010 removed, restart needed". A number
// outside the type is written as the number alone.
std::string ResultText(SetupExit code);
std::string ResultText(UninstallExit code);

// The number a process returns.
constexpr int ProcessCode(SetupExit code) { return static_cast<int>(code); }
constexpr int ProcessCode(UninstallExit code) { return static_cast<int>(code); }

}  // namespace instkit
