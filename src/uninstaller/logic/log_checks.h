#pragma once
// The checks an uninstaller makes on a saved uninstall log before it removes anything.
// The log's own consistency (indices inside their tables) is ReadUninstallLog's; these
// add what an uninstaller running with administrator rights must not trust: names
// that reach outside their folder, and a log that does not belong to the installation
// the uninstaller was started from.

#include <optional>
#include <string>
#include <string_view>

#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// Why a relative name (a folder, file or shortcut entry) is refused, or nullopt when
// it stays inside its folder. Refused: an empty name; a rooted name ("\x", "/x"); any
// ':' (a drive "C:x" or a stream "a.txt:s"); a level ".." (or any level of dots and
// spaces alone, which Windows shortens to ".." or "."); a level ending with a dot or
// a space (Windows drops them, so the name would reach another file); a character
// Windows forbids in names (< > " | ? * and controls); a device name as a level (CON,
// PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$, with or without an extension).
// Both '\' and '/' separate levels; a folder name may end with one separator.
std::optional<std::string> CheckRelativeName(std::u16string_view name);

// Why an installation folder is refused, or nullopt: it must be absolute ("X:\..." or
// "\\server\share\..."), end with a backslash, and have no refused level below its
// root.
std::optional<std::string> CheckInstallFolder(std::u16string_view folder);

// True when `inner` (a folder ending with a backslash) is `outer` or lies below it,
// compared without regard to case (ASCII letters and Cyrillic А-Я/Ё, as the names a
// package gives are compared; other letters must match exactly).
bool FolderContains(std::u16string_view outer, std::u16string_view inner);

// The whole check of a log read by ReadUninstallLog, for an uninstaller whose own
// folder is runFolder (ending with a backslash). Refused, with the reason for a
// developer: a log cut short (the setup saves only complete logs), an installation
// folder that CheckInstallFolder refuses or that does not contain runFolder, any
// folder, file or shortcut name that CheckRelativeName refuses, a shortcut name that
// does not end with ".lnk". nullopt when the log may be undone.
std::optional<std::string> CheckLogForUninstall(const UninstallLog& log, std::u16string_view runFolder);

}  // namespace instkit::uninstaller
