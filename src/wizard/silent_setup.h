#pragma once
// The installation without a window (/S): the wizard's checks in the wizard's order,
// then the setup run. Nothing is shown; the exit code and the log say what happened.
// Windows only.

#include <windows.h>

#include "program/exit_codes.h"
#include "program/win32/log_file.h"
#include "lang/texts.h"
#include "wizard/logic/command_line.h"

namespace instkit::wizard {

// The package check (DamagedData when the data is missing or damaged), the name rule
// (the Windows account name stands in for a missing /NAME when the package asks for the
// name; BadCommandLine when there is none), the free-space test (NoSpace), the trailing
// backslash, then the installation (Installed, Failed).
SetupExit RunSilent(HINSTANCE instance, const SetupSwitches& switches, LogFile& log, const lang::Catalog& catalog);

}  // namespace instkit::wizard
