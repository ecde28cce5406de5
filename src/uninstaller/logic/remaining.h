#pragma once
// What of a log is still on the machine after an undo.
//
// UndoInstall treats a platform call that fails (a file in use, a key that cannot be
// deleted) as no failure: the item stays and the undo goes on. The uninstaller must
// still tell the user that something stayed, so it looks afterwards.

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// The number of listed files and shortcut files, listed values and keys flagged for
// removal that still exist. Folders do not count: a folder stays by design when it
// holds something the installation did not put there. Never throws for a log that
// CheckLogForUninstall accepted.
std::size_t CountRemaining(platform::Platform& os, const UninstallLog& log);

}  // namespace instkit::uninstaller
