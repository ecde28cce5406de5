#pragma once
// One installation as setup.exe runs it, in its window or silently (/S), and as the
// install runner runs it for tests and benchmarks: the run over the engine, its lines in
// the log, and the exit code it gives. The checks before it (the package, the name, the
// free space) are the caller's, since the window asks for them page by page.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/install.h"
#include "engine/install_scope.h"
#include "engine/upgrade.h"
#include "package/package.h"
#include "platform/platform.h"
#include "program/exit_codes.h"
#include "program/log_sink.h"

namespace instkit {

// The system's text for an error number (Win32ErrorText on Windows); empty for none.
using ErrorText = std::function<std::string(std::uint32_t)>;

// Runs input's installation over os; observer sees the run as the engine reports it
// (steps, progress, messages, cancel). When log is given, it receives, in this order:
// "folder F" and "language ru|en"; "protected folder ..." when the run made the
// installation folder with Program Files' protection (log_text.h's ProtectedFolderText);
// "created ..." for every item made (log_text.h's
// ItemText); "failed: WHAT" for a failure, followed by errorText's text for the error
// number WHAT carries ("(error N)"); "cancelled" for a cancel; and after a cancel or a
// failure one "removed ..." or "kept ... (why)" line for each item the run had made, last
// made first, as the engine's rollback reports it (nothing looks at the machine again);
// after a completed run, "waits for restart: ..." for each replaced file whose earlier
// copy, in use, is deleted only at the next start (log_text.h's WaitingFileText).
// Returns Installed, Failed or Canceled, as the engine's result, DamagedData when the
// engine found the package damaged during the run (InstallResult::Damaged: rolled back,
// logged as a failure), and RestartNeeded for a completed run that left such a copy. Never throws.
SetupExit RunSetup(platform::Platform& os, const engine::InstallInput& input,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText = {});

// What a product's setup finds before it runs: the version its package carries, the
// installed copy of the product in the run's scope and what to do about it
// (engine/upgrade.h), and a copy in the other scope.
struct SetupUpgrade {
  std::u16string version;  // the package's "DisplayVersion"
  std::optional<engine::InstalledProduct> installed;
  engine::UpgradeAction action = engine::UpgradeAction::Install;
  // The copy listed in the other scope (its log not read: this setup never removes it),
  // and whether it stops the run: the package does not allow a copy in each scope.
  std::optional<engine::InstalledProduct> otherScope;
  bool otherScopeRefused = false;
  engine::InstallScope scope = engine::InstallScope::Machine;  // the run's
};

// Looks for the installed copy of the product body carries (ProductOf) in the run's
// scope: below HKEY_CURRENT_USER for a user's installation, HKEY_LOCAL_MACHINE for the
// machine's (FindInstalledProductIn, its log read), and plans the run: Install for a
// package that carries no product or one that is not installed there. A copy in the other
// scope is looked at too: without sideBySide it refuses the run (RefusedOtherScope). Never
// throws for anything the machine holds.
SetupUpgrade FindUpgrade(platform::Platform& os, const package::PackageBody& body, bool allowDowngrade,
                         engine::InstallScope scope, bool sideBySide);
// The run's scope as the product's key names it (HKEY_CURRENT_USER: the user's), no side
// by side: a package without a scope section.
SetupUpgrade FindUpgrade(platform::Platform& os, const package::PackageBody& body, bool allowDowngrade);

// For a copy in the other scope that stops the run: writes "found version V for all users
// in FOLDER" (or "for the current user") and "refused: installed for all users; this
// setup installs for the current user only while no other copy is installed" (or the
// other way) to log when there is one and returns true, so that a caller ends with
// SetupExit::OtherScopeInstalled before its other checks. False, writing nothing,
// otherwise.
bool RefusedOtherScope(const SetupUpgrade& upgrade, LogSink* log);

// For a refused downgrade (UpgradeAction::Refuse): writes RunSetup's lines for it
// ("found version V in FOLDER", "refused: ...") to log when there is one and returns
// true, so that a caller can end with SetupExit::NewerInstalled before its other checks.
// False, writing nothing, otherwise.
bool RefusedDowngrade(const SetupUpgrade& upgrade, LogSink* log);

// RunSetup over what FindUpgrade found. A copy in the other scope that refuses the run
// ends it first, as RefusedOtherScope says, with OtherScopeInstalled. Before the run's
// lines the log receives, when a copy was found, "found version V in FOLDER" and one of "updating from version V to N",
// "repairing version V", "going back from version V to N" or "refused: version V is
// installed, newer than this setup's N" (the run then ends there with NewerInstalled and
// changes nothing); and, when the installed log cannot be used, "the installed log cannot
// be used: WHY; what it lists stays". Otherwise input.earlier is set to the copy found and
// the run is RunSetup's, followed after a success by one "removed earlier ..." or "kept
// earlier ... (why)" line for each item of the earlier log the run did not make.
SetupExit RunSetup(platform::Platform& os, engine::InstallInput& input, const SetupUpgrade& upgrade,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText = {});

}  // namespace instkit
