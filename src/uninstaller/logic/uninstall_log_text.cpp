/*
 * Turns an undo's report into plain entries, and an entry into one line of log text.
 */
#include "uninstaller/logic/uninstall_log_text.h"

#include "program/log_text.h"

namespace instkit::uninstaller {

std::vector<UndoneEntry> UndoneEntries(const engine::UndoReport& report) {
  std::vector<UndoneEntry> entries;
  for (const engine::UndoneItem& undone : report.items) {
    const engine::CreatedItem& item = undone.item;
    // The reason is filled in for removed items too; UndoneLine reads it only when the entry is
    // not gone.
    entries.push_back({EntryText(item.kind, item.path, item.valueName), undone.outcome.Removed(),
                       engine::KeptText(undone.outcome)});
  }
  return entries;
}

std::string UndoneLine(const UndoneEntry& entry) {
  if (entry.gone) return "removed " + entry.text;
  return "kept " + entry.text + (entry.reason.empty() ? "" : " (" + entry.reason + ")");
}

}  // namespace instkit::uninstaller
