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
//   [   0.311] kept file C:\Program Files\Demo\data.bin (in use or access denied)
//   [   0.312] removed key HKEY_LOCAL_MACHINE\Software\...\Uninstall\Demo
//   [   0.315] result 1 partly removed
//   [   0.315] elapsed 0.315 s
//
// A log that cannot be read or is refused has its "failed: ..." line with the reason,
// and nothing is removed.

#include <string>
#include <vector>

#include "engine/undo.h"

namespace instkit::uninstaller {

// One entry of a log after its undo: EntryText's "file P", "key P", ..., whether it is
// gone (the undo removed it, or found it gone), and why it stays when it does
// (engine::KeptText).
struct UndoneEntry {
  std::string text;
  bool gone = false;
  std::string reason;
};

// Every entry of the undo's report, in its order (files, values, shortcuts, keys,
// folders: the installation folder first).
std::vector<UndoneEntry> UndoneEntries(const engine::UndoReport& report);

// "removed TEXT", or "kept TEXT (REASON)".
std::string UndoneLine(const UndoneEntry& entry);

}  // namespace instkit::uninstaller
