#pragma once
// The installation without a window (/S): the wizard's checks in the wizard's order,
// then the engine. Nothing is shown; the exit code and the log say what happened.
// Windows only.

#include <windows.h>

#include "wizard/install_log.h"
#include "wizard/logic/command_line.h"

namespace instkit::wizard {

// The package check (4 when the data is missing or damaged), the name rule (the
// Windows account name stands in for a missing /NAME when the package asks for the
// name; 3 when there is none), the free-space test (5), the trailing backslash, then
// the installation (0 installed, 1 failed).
ExitCode RunSilent(HINSTANCE instance, const SetupSwitches& switches, InstallLog& log);

}  // namespace instkit::wizard
