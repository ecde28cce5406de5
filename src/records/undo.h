#pragma once
// Undo of an installation from its uninstall log.

#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace instkit {

// Removes what the log lists: files and shortcut files, registry values, the keys
// flagged for removal (deepest first), the log file itself (logFileName, empty for
// none), and the listed folders that have become empty (bottom-up; folders 0 and 1
// never).
//
// The whole log is read and checked first. A damaged log (an index outside its table,
// a parent not lower than its entry, a count whose table length wraps past 65535) is
// refused: nothing is undone and the result is false. A log cut short (a cancelled
// installation) is undone as far as it goes and gives false. Platform calls that fail
// (a file in use, a key that cannot be opened, a folder not empty) are no failure: the
// item stays. Returns true only for a complete log undone without failure. Never throws.
bool UndoInstall(platform::Platform& os, std::span<const std::uint8_t> log,
                 const std::u16string& logFileName);

}  // namespace instkit
