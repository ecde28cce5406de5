#pragma once
// The uninstaller's checks of a saved log live one floor down (records/log_checks.h),
// where the setup's upgrade shares them.

#include "records/log_checks.h"

namespace instkit::uninstaller {

using instkit::CheckLogForUninstall;

}  // namespace instkit::uninstaller
