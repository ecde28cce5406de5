#pragma once
// The lines of the setup's and the uninstaller's logs (/LOG=): UTF-8 text, one event a
// line, each starting with the time since the program started, in seconds with
// milliseconds. The setup's (the uninstaller's own events: uninstaller/logic/uninstall_log_text.h):
//
//   [   0.000] setup 1.0.0
//   [   0.000] command line /S /DIR="D:\Demo"
//   [   0.004] package "Demo"
//   [   0.031] folder D:\Demo\ (the chosen folder, with its backslash)
//   [   0.031] language en
//   [   0.032] protected folder D:\Demo\ (Administrators and SYSTEM full control, Users read
//              and execute, inherited below: as Program Files)
//   [   0.040] created folder D:\Demo\Docs\ (folders end with a backslash)
//   [   0.042] created file D:\Demo\readme.txt (1204 bytes)
//   [   0.050] created key HKEY_CURRENT_USER\Software\Vendor\Demo
//   [   0.051] created value HKEY_CURRENT_USER\Software\Vendor\Demo\InstallFolder (REG_SZ)
//   [   0.060] created shortcut C:\...\Demo.lnk
//   [   0.062] waits for restart: file D:\Demo\app.exe (the earlier copy, in use, is
//              D:\Demo\~instkit0.tmp, deleted at the next start)
//   [   0.061] failed: Cannot create file "D:\Demo\a.txt" (error 5): Access is denied.
//   [   0.070] cancelled
//   [   0.075] removed file D:\Demo\readme.txt
//   [   0.080] result 2 cancelled
//   [   0.080] elapsed 0.080 s
//
// The first word after the time names the event, so each kind can be found with grep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/install.h"

namespace instkit {

// One log line: the time as "[%8.3f] " (seconds), the text with every CR, LF and other
// control character made a blank so the event stays on its line, then CR LF.
std::string LogLine(std::uint64_t elapsedMs, std::string_view text);

// Seconds with milliseconds: 12345 -> "12.345".
std::string SecondsText(std::uint64_t elapsedMs);

// "folder P", "file P", "key P", "value P\NAME" ("value P [default]" for the key's
// default value), "shortcut P": an item by its kind and place, as the install log and
// the uninstaller's log name it. valueName is used for values only.
std::string EntryText(engine::ItemKind kind, std::u16string_view path, std::u16string_view valueName = {});

// EntryText with what the installation knows besides: "file P (N bytes)", "value
// P\NAME (TYPE)". The words that follow "created", "removed" or "kept".
std::string ItemText(const engine::CreatedItem& item);

// "folder P (Administrators and SYSTEM full control, Users read and execute, inherited
// below: as Program Files)": the installation folder's level a machine-wide run made
// with Program Files' protection (InstallObserver::FolderProtected), the words after
// "protected".
std::string ProtectedFolderText(std::u16string_view folder);

// "file P (the earlier copy, in use, is A, deleted at the next start)": a file the run
// replaced whose earlier copy waits for the restart (InstallObserver::WaitsForRestart),
// the words after "waits for restart: ".
std::string WaitingFileText(std::u16string_view file, std::u16string_view aside);

// The Win32 error number a failure text carries as "(error N)", if any.
std::optional<std::uint32_t> ErrorNumberIn(std::string_view what);

}  // namespace instkit
