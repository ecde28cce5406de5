/*
 * Decides for whom the setup installs and whether this process does it or hands over to a copy
 * with more rights. PlanScope settles packages of one scope itself and leaves the others to the
 * scope window or to PlanForAnswer, which also serves the window's answer. After a Restart plan,
 * RestartArgumentsForAllUsers and ExitCodeAfterRestart cover the copy's start and its end.
 */
#include "wizard/logic/scope_choice.h"

#include "base/text.h"
#include "engine/shell_folders.h"
#include "records/places.h"

namespace instkit::wizard {

using engine::InstallScope;
using package::ScopeKind;

Result<ScopePlan> PlanScope(const package::PackageScope& package, const SetupSwitches& switches, bool elevated) {
  switch (package.kind) {
    case ScopeKind::Machine:
      if (switches.scope == InstallScope::User)
        return Problem{"/CURRENTUSER: this product is installed for all users only"};
      // The rights are not looked at here: PlanScope plans a restart only for a package of either
      // scope.
      return ScopePlan{ScopePlan::Step::Run, InstallScope::Machine};
    case ScopeKind::User:
      if (switches.scope == InstallScope::Machine)
        return Problem{"/ALLUSERS: this product is installed for the current user only"};
      return ScopePlan{ScopePlan::Step::Run, InstallScope::User};
    case ScopeKind::Either:
      break;
  }
  const auto preset = static_cast<InstallScope>(package.defaultScope);
  // A scope switch or a silent run is each enough to skip the question.
  if (!switches.scope && !switches.silent) return ScopePlan{ScopePlan::Step::Ask, preset};
  return PlanForAnswer(switches.scope.value_or(preset), switches, elevated);
}

ScopePlan PlanForAnswer(InstallScope scope, const SetupSwitches& switches, bool elevated) {
  // The restarted test ends the chain: a copy that still lacks the rights gets Run, not another
  // Restart.
  if (scope == InstallScope::Machine && !elevated && !switches.restarted)
    return {ScopePlan::Step::Restart, InstallScope::Machine};
  return {ScopePlan::Step::Run, scope};
}

std::u16string RestartArgumentsForAllUsers(std::u16string_view arguments) {
  return RestartArguments(arguments, {u"CURRENTUSER", u"ALLUSERS", u"RESTARTED"}, {u"/ALLUSERS", u"/RESTARTED"});
}

int ExitCodeAfterRestart(const ElevatedRun& run) {
  if (run.error == platform::kErrorSuccess) return static_cast<int>(run.exitCode);
  // Windows reports a declined elevation prompt as a cancelled call, which keeps a refusal apart
  // from a failed start.
  return ProcessCode(run.error == platform::kErrorCancelled ? SetupExit::Canceled : SetupExit::Failed);
}

std::string ScopeLogLine(InstallScope scope) {
  return scope == InstallScope::User ? "scope user" : "scope machine";
}

std::optional<std::string> SystemProfileLine(platform::Platform& os, InstallScope scope, bool runsAsSystem) {
  if (scope != InstallScope::User || !runsAsSystem) return std::nullopt;
  return "running as SYSTEM: this installation for the current user goes into SYSTEM's own profile (" +
         Utf16ToUtf8(engine::PlacePath(os, Place::LocalAppData)) +
         "), not into any person's; install for all users (/ALLUSERS) to reach every user";
}

}  // namespace instkit::wizard
