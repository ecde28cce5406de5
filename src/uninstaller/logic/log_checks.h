#pragma once
// The checks an uninstaller makes on a saved uninstall log before it removes anything.
// The log's own consistency (indices inside their tables) is ReadUninstallLog's; these
// add what an uninstaller running with administrator rights must not trust: names
// that reach outside their folder, and a log that does not belong to the installation
// the uninstaller was started from.

#include <optional>
#include <string>
#include <string_view>

#include "base/name_rules.h"
#include "base/result.h"
#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// The whole check of a log read by ReadUninstallLog, for an uninstaller whose own
// folder is runFolder (ending with a backslash). Refused, with the reason for a
// developer: a log cut short (the setup saves only complete logs), an installation
// folder that CheckInstallFolder refuses or that does not contain runFolder, any
// folder, file or shortcut name that CheckRelativeName refuses, a shortcut name that
// does not end with ".lnk". A good result when the log may be undone.
Result<> CheckLogForUninstall(const UninstallLog& log, std::u16string_view runFolder);

}  // namespace instkit::uninstaller
