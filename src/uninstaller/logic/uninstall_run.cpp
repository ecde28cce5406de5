#include "uninstaller/logic/uninstall_run.h"

#include <exception>

#include "uninstaller/logic/log_checks.h"
#include "uninstaller/logic/remaining.h"

namespace instkit::uninstaller {

std::optional<CheckedLog> ReadCheckedLog(std::span<const std::uint8_t> bytes, std::u16string_view runFolder,
                                         std::string* reason) {
  try {
    CheckedLog checked{ReadUninstallLog(bytes), {}};
    if (auto problem = CheckLogForUninstall(checked.log, runFolder)) {
      if (reason != nullptr) *reason = *problem;
      return std::nullopt;
    }
    checked.title = checked.log.title;
    return checked;
  } catch (const std::exception& e) {
    if (reason != nullptr) *reason = e.what();
    return std::nullopt;
  }
}

UninstallExit RemoveInstallation(platform::Platform& os, std::span<const std::uint8_t> bytes, const CheckedLog& checked,
                            const std::u16string& logFileName, UndoObserver* observer) {
  const bool undone =
      observer != nullptr ? UndoInstall(os, bytes, logFileName, *observer) : UndoInstall(os, bytes, logFileName);
  try {
    // The log file goes last; when it stays, the product still looks installed.
    const bool logStays = !logFileName.empty() && os.GetAttributes(logFileName) != platform::kInvalidFileAttributes;
    return undone && CountRemaining(os, checked.log) == 0 && !logStays ? UninstallExit::Removed : UninstallExit::Partly;
  } catch (const std::exception&) {
    return UninstallExit::Partly;
  }
}

}  // namespace instkit::uninstaller
