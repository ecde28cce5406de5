#pragma once
// One installation as setup.exe runs it, in its window or silently (/S), and as the
// install runner runs it for tests and benchmarks: the run over the engine, its lines in
// the log, and the exit code it gives. The checks before it (the package, the name, the
// free space) are the caller's, since the window asks for them page by page.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/install.h"
#include "platform/platform.h"
#include "program/exit_codes.h"
#include "program/log_sink.h"

namespace instkit {

// The system's text for an error number (Win32ErrorText on Windows); empty for none.
using ErrorText = std::function<std::string(std::uint32_t)>;

// Runs input's installation over os; observer sees the run as the engine reports it
// (steps, progress, messages, cancel). When log is given, it receives, in this order:
// "folder F" and "language ru|en"; "protected folder ..." when the run made the
// installation folder with Program Files' protection (log_text.h's ProtectedFolderText);
// "created ..." for every item made (log_text.h's
// ItemText); "failed: WHAT" for a failure, followed by errorText's text for the error
// number WHAT carries ("(error N)"); "cancelled" for a cancel; and after a cancel or a
// failure one "removed ..." or "kept ... (why)" line for each item the run had made, last
// made first, as the engine's rollback reports it (nothing looks at the machine again);
// after a completed run, "waits for restart: ..." for each replaced file whose earlier
// copy, in use, is deleted only at the next start (log_text.h's WaitingFileText).
// Returns Installed, Failed or Canceled, as the engine's result, and RestartNeeded for a
// completed run that left such a copy. Never throws.
SetupExit RunSetup(platform::Platform& os, const engine::InstallInput& input,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText = {});

}  // namespace instkit
