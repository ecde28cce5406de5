#pragma once
// The removal an uninstaller runs once the user has agreed: check the log, undo it,
// see what stayed. Portable, so that the same decision is tested over the in-memory
// machine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"
#include "records/undo.h"
#include "records/uninstall_log.h"
#include "program/exit_codes.h"

namespace instkit::uninstaller {

// A log read and checked, ready to be undone.
struct CheckedLog {
  UninstallLog log;
  std::u16string title;
};

// Reads the log bytes and checks them whole (ReadUninstallLog, CheckLogForUninstall
// against runFolder). nullopt when the log is damaged or refused; reason (when given)
// receives why, for a developer.
std::optional<CheckedLog> ReadCheckedLog(std::span<const std::uint8_t> bytes, std::u16string_view runFolder,
                                         std::string* reason = nullptr);

// Undoes a log that ReadCheckedLog accepted (bytes are the same log; logFileName is
// the log file, removed with the rest), reporting progress to observer (may be null).
// Removed when UndoInstall succeeded and nothing listed stayed (the log file
// included; a listed folder that stays is not counted, since it may hold what is not
// the installation's), else Partly. Never
// throws.
UninstallExit RemoveInstallation(platform::Platform& os, std::span<const std::uint8_t> bytes, const CheckedLog& checked,
                            const std::u16string& logFileName, UndoObserver* observer);

}  // namespace instkit::uninstaller
