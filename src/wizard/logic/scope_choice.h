#pragma once
// Whom the setup installs for, decided before any window: a package of one scope runs in
// it; a package that may be installed either way (package/package_scope.h) asks in the
// scope window (wizard/scope_window.h), or silently takes /CURRENTUSER, /ALLUSERS or its
// default scope. For all users a setup that runs without administrator rights starts
// itself again with them (program/elevated_restart.h) with /ALLUSERS and /RESTARTED, and
// returns what that copy returns; the copy runs as it is, whatever its rights, so no
// setup ever starts more than one.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/install_scope.h"
#include "package/package_scope.h"
#include "platform/platform.h"
#include "program/elevated_restart.h"
#include "program/exit_codes.h"
#include "wizard/logic/command_line.h"

namespace instkit::wizard {

struct ScopePlan {
  enum class Step : std::uint8_t {
    Run,      // install in `scope` in this process
    Ask,      // the scope window; `scope` is the answer it preselects
    Restart,  // start again with administrator rights for all users (`scope` Machine)
  };
  Step step = Step::Run;
  engine::InstallScope scope = engine::InstallScope::Machine;
  bool operator==(const ScopePlan&) const = default;
};

// The plan for the package's scope and the switches, in a process that runs `elevated`
// (its token is) or not. A switch naming the scope a package of one scope is not
// installed for makes the command line unusable: the problem says so, in English.
Result<ScopePlan> PlanScope(const package::PackageScope& package, const SetupSwitches& switches, bool elevated);

// The plan once the scope window has been answered with `scope`.
ScopePlan PlanForAnswer(engine::InstallScope scope, const SetupSwitches& switches, bool elevated);

// The copy's command line: this run's arguments without its own /CURRENTUSER, /ALLUSERS
// and /RESTARTED, then "/ALLUSERS /RESTARTED".
std::u16string RestartArgumentsForAllUsers(std::u16string_view arguments);

// What the setup returns after the copy: the copy's exit code as it is, Canceled when the
// user refused the rights, Failed when the copy could not be started.
int ExitCodeAfterRestart(const ElevatedRun& run);

// The scope's word in the log: "scope user" or "scope machine".
std::string ScopeLogLine(engine::InstallScope scope);

// The log's line for an installation for the current user made by the LocalSystem account
// (`runsAsSystem`, as management tools start setups): it lands in SYSTEM's own profile,
// which no person uses, so the line says so with that profile's folder (its local
// application data on os) and names /ALLUSERS, which reaches every user. Nothing for a
// machine-wide run or another account.
std::optional<std::string> SystemProfileLine(platform::Platform& os, engine::InstallScope scope, bool runsAsSystem);

}  // namespace instkit::wizard
