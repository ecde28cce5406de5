#pragma once
// The removal an uninstaller runs once the user has agreed: check the log, undo it, and
// tell from the undo's report what stayed. Portable, so that the same decision is
// tested over the in-memory machine.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "engine/undo.h"
#include "platform/platform.h"
#include "program/exit_codes.h"
#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// A log read and checked, ready to be undone.
struct CheckedLog {
  UninstallLog log;
  std::u16string title;
};

// Reads the log bytes and checks them whole (ReadUninstallLog, CheckLogForUninstall
// against runFolder). A problem saying why, for a developer, when the log is damaged or
// refused.
Result<CheckedLog> ReadCheckedLog(std::span<const std::uint8_t> bytes, std::u16string_view runFolder);

// What a removal did: the exit code, and the undo's report for the log lines.
struct Removal {
  UninstallExit code = UninstallExit::Partly;
  engine::UndoReport report;
};

// Removed when the undo ran over the whole log to its end, every file, shortcut and
// value it lists is gone, every key flagged for removal too, and the log file (the last
// sign that the product is installed) is gone; RestartNeeded when the only files and
// shortcuts left are waiting for the next start to be deleted (Kept::AtRestart); else
// Partly. A key listed without the removal flag stays by design; a listed folder that
// stays is not counted either, since it may hold what is not the installation's (and the
// one that holds a file waiting for the restart stays with it).
UninstallExit RemovalCode(const engine::UndoReport& report);

// Undoes a log that ReadCheckedLog accepted (logFileName is the log file, removed with
// the rest), reporting progress to observer (may be null); a file in use is dealt with
// as inUse says (engine/undo.h). Never throws.
Removal RemoveInstallation(platform::Platform& os, const CheckedLog& checked,
                           const std::u16string& logFileName, engine::UndoObserver* observer,
                           const engine::InUseFiles& inUse = {});

// True when the way from the log's installation folder (which may be a link itself) to
// program, the running uninstaller's file, meets a junction or a symbolic link: the file
// then lies elsewhere than the product, and is neither moved aside nor deleted.
bool ProgramReachedThroughLink(platform::Platform& os, const CheckedLog& checked,
                               const std::u16string& program);

}  // namespace instkit::uninstaller
