#pragma once
// Whether removing an installation needs administrator rights, read from its log: an
// installation for all users registered itself, and anything else it wrote to the
// registry for the machine, under a root other than HKEY_CURRENT_USER (its Add/Remove
// Programs key under HKEY_LOCAL_MACHINE, [uninstall] scope = "machine" or "for all users"
// in the setup's window), which only an administrator may change. An installation for the
// current user alone wrote to HKEY_CURRENT_USER only, and its uninstaller never asks for
// the rights. An uninstaller started without them for an installation that needs them
// starts itself again with them (program/elevated_restart.h).

#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// True when a key of the log lies under HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG,
// HKEY_LOCAL_MACHINE or HKEY_USERS, or a value is set on one of those roots itself; when
// it added to the machine's Path or registered a file type or URL protocol in the
// machine's classes; or when it put anything in Program Files or every user's
// application data as known places.
// Throws DamagedData for a key table that does not hold together (a checked log does).
bool NeedsAdministratorRights(const UninstallLog& log);

}  // namespace instkit::uninstaller
