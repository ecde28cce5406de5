#pragma once
// The rules for the names a package or an uninstall log gives: every name is relative
// to a folder or key of the installation and must stay below it. A setup often runs
// with administrator rights, so the start-up check, the undo and the uninstaller all
// refuse a name that could reach outside its place instead of following it.

#include <optional>
#include <string>
#include <string_view>

namespace instkit {

// Why a relative name (a folder, file or shortcut entry) is refused, or nullopt when
// it stays inside its folder. Refused: an empty name; a rooted name ("\x", "/x"); any
// ':' (a drive "C:x" or a stream "a.txt:s"); a level ".." (or any level of dots and
// spaces alone, which Windows shortens to ".." or "."); a level ending with a dot or
// a space (Windows drops them, so the name would reach another file); a character
// Windows forbids in names (< > " | ? * and controls); a device name as a level (CON,
// PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$, with or without an extension).
// Both '\' and '/' separate levels; a folder name may end with one separator.
std::optional<std::string> CheckRelativeName(std::u16string_view name);

// Why a key name (relative to its parent key) is refused, or nullopt. An empty name or
// an empty level (a leading or trailing backslash, "a\\b") names the parent key
// itself, or a level the registry would merge away, so a key flagged for removal would
// delete a key that is not the installation's own.
std::optional<std::string> CheckKeyName(std::u16string_view name);

// Why an installation folder is refused, or nullopt: it must be absolute ("X:\..." or
// "\\server\share\..."), end with a backslash, and have no refused level below its
// root.
std::optional<std::string> CheckInstallFolder(std::u16string_view folder);

// Equal without regard to case, by the comparison FolderContains uses.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

// True when `inner` (a folder ending with a backslash) is `outer` or lies below it,
// compared without regard to case (ASCII letters and Cyrillic А-Я/Ё, as the names a
// package gives are compared; other letters must match exactly).
bool FolderContains(std::u16string_view outer, std::u16string_view inner);

}  // namespace instkit
