#include "uninstaller/logic/uninstall_log_text.h"

#include "wizard/logic/install_log_text.h"

namespace instkit::uninstaller {

std::vector<UndoneEntry> UndoneEntries(const engine::UndoReport& report) {
  std::vector<UndoneEntry> entries;
  for (const engine::UndoneItem& undone : report.items) {
    const engine::CreatedItem& item = undone.item;
    entries.push_back({wizard::EntryText(item.kind, item.path, item.valueName), undone.outcome.Removed(),
                       engine::KeptText(undone.outcome)});
  }
  return entries;
}

std::string UndoneLine(const UndoneEntry& entry) {
  if (entry.gone) return "removed " + entry.text;
  return "kept " + entry.text + (entry.reason.empty() ? "" : " (" + entry.reason + ")");
}

std::string UninstallResultText(int exitCode) {
  switch (exitCode) {
    case kRemoved:
      return "0 removed";
    case kPartly:
      return "1 partly removed";
    case kAnsweredNo:
      return "2 answered no";
    case kBadCommandLine:
      return "3 unusable command line";
    case kNoLog:
      return "4 no usable uninstall log";
  }
  return std::to_string(exitCode);
}

}  // namespace instkit::uninstaller
