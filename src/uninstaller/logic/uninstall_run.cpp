/*
 * Takes a removal from the log's bytes to an exit code. ReadCheckedLog has to accept the log
 * first; RemoveInstallation then undoes it and grades the resulting report with RemovalCode. A
 * separate check tells whether the running program's file is reached through a link.
 */
#include "uninstaller/logic/uninstall_run.h"

#include <exception>

#include "engine/removal.h"
#include "records/tables.h"
#include "uninstaller/logic/log_checks.h"

namespace instkit::uninstaller {

Result<CheckedLog> ReadCheckedLog(std::span<const std::uint8_t> bytes, std::u16string_view runFolder) {
  try {
    CheckedLog checked{ReadUninstallLog(bytes), {}};
    if (Result<> usable = CheckLogForUninstall(checked.log, runFolder); !usable) return usable.problem();
    checked.title = checked.log.title;
    return checked;
  } catch (const std::exception& e) {
    // A reader that throws and a check that refuses both reach the caller as a Problem.
    return Problem{e.what()};
  }
}

UninstallExit RemovalCode(const engine::UndoReport& report) {
  // These two outrank the entries: even with every item removed, the result is then Partly.
  if (!report.Finished() || report.logFileStays) return UninstallExit::Partly;
  bool waiting = false;
  for (const engine::UndoneItem& entry : report.items) {
    // Folders are passed over before the restart test, so a folder that waits for the restart does
    // not by itself give RestartNeeded.
    if (entry.outcome.Removed() || entry.item.kind == engine::ItemKind::Folder) continue;
    if (entry.item.kind == engine::ItemKind::Key && entry.outcome.kept == engine::Kept::NotFlagged) continue;
    if (entry.outcome.kept == engine::Kept::AtRestart) {
      // The loop goes on, since a later entry may be worse: one file kept AtRestart and then one
      // kept for another reason give Partly.
      waiting = true;
      continue;
    }
    return UninstallExit::Partly;
  }
  return waiting ? UninstallExit::RestartNeeded : UninstallExit::Removed;
}

Removal RemoveInstallation(platform::Platform& os, const CheckedLog& checked,
                           const std::u16string& logFileName, engine::UndoObserver* observer,
                           const engine::InUseFiles& inUse) {
  Removal removal;
  removal.report = engine::UndoInstall(os, checked.log, logFileName, observer, inUse);
  removal.code = RemovalCode(removal.report);
  return removal;
}

bool ProgramReachedThroughLink(platform::Platform& os, const CheckedLog& checked,
                               const std::u16string& program) {
  // The fixed folders of the Start menu and the desktop play no part in the way to the
  // installation folder, so they are left empty here.
  const TFolders folders = LogFolders(checked.log, u"", u"");
  const engine::LinkAnchor anchor{FolderPath(kInstallFolder, folders), true};
  return engine::FindLinkOnWay(os, anchor, program) != engine::LinkOnWay::None;
}

}  // namespace instkit::uninstaller
