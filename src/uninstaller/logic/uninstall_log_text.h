#pragma once
// The uninstaller's log (/LOG=): the setup's line format (program/log_text.h)
// with the uninstaller's own events, one a line, each with the time since the
// uninstaller was started:
//
//   [   0.000] uninstall 1.0.0
//   [   0.000] command line /S "/LOG=C:\logs\remove.log"
//   [   0.002] log C:\Program Files\Demo\Uninstall.udf
//   [   0.003] product "Demo"
//   [   0.003] folder C:\Program Files\Demo\ (the installation folder)
//   [   0.004] answered yes (asked, interactive only)
//   [   0.310] removed file C:\Program Files\Demo\readme.txt
//   [   0.311] kept file C:\Program Files\Demo\data.bin (still there: in use)
//   [   0.312] removed key HKEY_LOCAL_MACHINE\Software\...\Uninstall\Demo
//   [   0.315] result 1 partly removed
//   [   0.315] elapsed 0.315 s
//
// A log that cannot be read or is refused has its "failed: ..." line with the reason,
// and nothing is removed.

#include <string>
#include <vector>

#include "platform/platform.h"
#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// One entry of a log after its undo: EntryText's "file P", "key P", ... and whether
// it is gone from the machine now.
struct UndoneEntry {
  std::string text;
  bool gone = false;
};

// Every entry of a log that CheckLogForUninstall accepted, in the undo's order (files,
// values, shortcuts, keys, folders: the installation folder first), each looked up on
// the machine through os. A file, shortcut or folder is gone when nothing is at its
// path; a key when it cannot be opened; a value when its key or it cannot be read. Keys
// without the removal flag stay by design and show as kept. Never throws for such a log.
std::vector<UndoneEntry> UndoneEntries(platform::Platform& os, const UninstallLog& log);

// "removed TEXT" or "kept TEXT".
std::string UndoneLine(const UndoneEntry& entry);


}  // namespace instkit::uninstaller
