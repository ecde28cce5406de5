#pragma once
// The checks a program makes on a saved uninstall log before it removes anything by it:
// the uninstaller before it undoes its installation, the setup before it removes what
// an earlier version left (engine/upgrade.h). The log's own consistency (indices inside
// their tables; its form, and no section of a type this program does not know) is
// ReadUninstallLog's; these add what a removal running with administrator rights must
// not trust: names that reach outside their folder, and a log that does not belong to the
// installation its uninstaller lives in.

#include <string_view>

#include "base/name_rules.h"
#include "base/result.h"
#include "records/uninstall_log.h"

namespace instkit {

// The whole check of a log read by ReadUninstallLog, for an uninstaller whose own
// folder is runFolder (ending with a backslash). Refused, with the reason for a
// developer: a log cut short (the setup saves only complete logs; a sectioned log
// without its end section is cut short too), an installation folder that
// CheckInstallFolder refuses or that does not contain runFolder, any folder, file or
// shortcut name that CheckRelativeName refuses (a known place's root aside:
// IsLogPlaceRoot), a shortcut name that does not end with
// ".lnk". A good result when the log may be undone.
Result<> CheckLogForUninstall(const UninstallLog& log, std::u16string_view runFolder);

}  // namespace instkit
