#pragma once
// The program a package's last page offers to start ([finish]: package/shell_items.h),
// started once its installation is complete: by the wizard when its check box is ticked
// at Finish, by the silent setup only with /RUN.
//
// It starts with the user's ordinary rights. A setup that runs elevated has it started
// by the shell of the user's desktop (platform::StartAs::DesktopUser), never by itself:
// a program an elevated process starts inherits its administrator's token. A setup that
// runs with the user's own rights starts it plainly. When the desktop's shell cannot be
// reached, the program is not started at all rather than started elevated.

#include <string>

#include "platform/platform.h"
#include "program/log_sink.h"
#include "program/setup_run.h"

namespace instkit {

// Starts file (the installed file's full path) with arguments, passed as given, in the
// file's own folder, as above. When log is given it receives one line:
// "started \"FILE\"" with " through the desktop's shell" when that is the way, or
// "not started \"FILE\": " and why (errorText's text for the error number when given).
// Returns whether the program was started. Never throws.
bool StartFinishProgram(platform::Platform& os, const std::u16string& file, const std::u16string& arguments,
                        LogSink* log, const ErrorText& errorText = {});

}  // namespace instkit
