#pragma once
// Windows' rules for file, folder and registry names, in one place: how names compare
// without regard to case, which names are devices, where a path's root ends, the levels
// of a name, and the checks that keep the names a package or an uninstall log gives
// inside their folder or key. A setup often runs with administrator rights, so the
// start-up check, the undo and the uninstaller all refuse a name that could reach
// outside its place instead of following it; the builder refuses the same names earlier,
// with the manifest's line and column. Pure: no platform call.
//
// Case. Windows compares file names (NTFS's upcase table) and registry key and value
// names (RtlUpcaseUnicodeChar) by upper-casing each UTF-16 unit with a simple one-to-one
// map over the BMP: no full case folding (ß does not become SS, nothing changes length),
// and the two units of a surrogate pair stand as they are (𐐨 and 𐐀 differ). FoldChar's
// map is Unicode's simple uppercase mapping (name_case_table.inc, made by
// scripts/name_case_table.py) kept only where it goes both ways: a unit maps to its
// uppercase when that uppercase maps back to the unit. That leaves out what Windows
// leaves out: ı (U+0131) is not I and ſ (U+017F) is not S, as Windows never lets a
// non-ASCII letter match an ASCII one, and µ, ς, ϐ, ϑ, ẛ, the titlecase digraphs ǅ ǈ ǋ ǲ
// and the like keep their own form. This map is, unit for unit, the one Wine uses for
// RtlUpcaseUnicodeChar, its file names and its registry names (tests/base checks the
// first over the whole BMP and the other two on its table of pairs), and it agrees
// with the upcase table Windows 7 writes on a new NTFS volume, as other NTFS
// implementations reproduce it, wherever that table maps a unit.
// It also maps the letters Unicode gave a case later (Georgian Mkhedruli to Mtavruli,
// Cherokee small letters, the later Latin Extended-D pairs, ...), which that older table
// keeps apart; we fold them, because every use here is safer folding too much than too
// little: the builder then refuses two names a newer Windows would merge (one file would
// overwrite the other) at the price of refusing a pair an older volume would keep, and
// the undo keeps a level that another entry still names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace instkit {

// --- Case ---------------------------------------------------------------------------

// The unit Windows compares c by when it compares names without regard to case (its
// uppercase, or c itself). A surrogate comes back unchanged.
char16_t FoldChar(char16_t c);

// name with every unit folded by FoldChar; as long as name.
std::u16string FoldCase(std::u16string_view name);

// Equal without regard to case, as Windows compares file, folder, key and value names.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

// --- Characters and devices ---------------------------------------------------------

// True for the units Windows refuses in a file or folder name: < > : " | ? * and the
// controls U+0000..U+001F. ('\' and '/' separate levels and are no part of a name.)
bool IsForbiddenInNames(char16_t c);

// True when Windows takes this level of a path for a device instead of a file: CON, PRN,
// AUX, NUL, COM1..COM9, LPT1..LPT9 (also with ¹ ² ³ for the digit), CONIN$ and CONOUT$,
// in any case, with or without an extension, and with spaces before the extension
// ("NUL.txt", "nul .txt", "NUL  " are all the device). "LPT0", "COM10" and "CONX" are
// ordinary names.
bool IsDeviceName(std::u16string_view level);

// --- Roots --------------------------------------------------------------------------

// How a path starts, as Windows classifies it ("\" and "/" both separate).
enum class RootKind : std::uint8_t {
  kRelative,       // "a\b": no root
  kDrive,          // "C:\a": a drive's root
  kDriveRelative,  // "C:a": relative to the drive's current folder
  kRooted,         // "\a": the root of the current drive
  kShare,          // "\\server\share\a"
  kDevice,         // "\\?\C:\a", "\\.\PIPE\a": a device or extended-length path
};

struct PathRoot {
  RootKind kind = RootKind::kRelative;
  std::size_t length = 0;  // the units of the root, its last separator included
};

// The root of path and its length: "C:\" 3, "C:" 2, "\" 1, "\\server\share\" up to and
// with the separator after the share (the whole path when it ends inside the server or
// the share name; either may be empty, as in "\\\share"), "\\?\C:\" and "\\.\PIPE\" the
// same way, with "?" or "." in the place of the server. A drive is an ASCII letter and
// ':'; "1:\x" is taken for a relative name (one that no check here lets through, for its
// ':').
PathRoot RootOf(std::u16string_view path);

// --- Levels -------------------------------------------------------------------------

// The prefixes of a relative name that end at a level boundary, outermost first, the
// whole name (without trailing separators) last: "Tool\2.1\" gives "Tool", "Tool\2.1".
// Only "\" separates (a key name's levels; a folder name as the package gives it).
// Repeated separators stay as written inside a prefix. Empty for an empty name or one
// that starts with a separator (no such key or folder can be made).
std::vector<std::u16string> NameLevels(const std::u16string& name);

// The levels of an absolute folder path below its root (RootOf), outermost first, each
// ending with one backslash: "C:\A\B\" gives "C:\A\", "C:\A\B\". "/" counts as a
// separator and comes back as "\". Empty when the path is a root alone.
std::vector<std::u16string> FolderLevels(const std::u16string& path);

// --- Checks -------------------------------------------------------------------------
// Each check gives nothing or a Problem whose text is a short reason ("a device name",
// "an empty level", ...), worded to follow "refused: " or a colon; callers put their
// own words around it.

// A relative name (a folder, file or shortcut entry) that stays inside its folder.
// Refused: an empty name; a rooted name ("\x", "/x"); any ':' (a drive "C:x" or a stream
// "a.txt:s"); a level ".." (or any level of dots and spaces alone, which Windows shortens
// to ".." or "."); a level ending with a dot or a space (Windows drops them, so the name
// would reach another file); a unit IsForbiddenInNames; a device name as a level
// (IsDeviceName). Both '\' and '/' separate levels; a folder name may end with one
// separator.
Result<> CheckRelativeName(std::u16string_view name);

// A key name relative to its parent key. Refused: an empty name or an empty level (a
// leading or trailing backslash, "a\\b"), which names the parent key itself or a level
// the registry would merge away, so a key flagged for removal would delete a key that is
// not the installation's own. Dots, spaces and '/' are ordinary parts of key names.
Result<> CheckKeyName(std::u16string_view name);

// An installation folder: absolute ("X:\..." with a letter X, or "\\server\share\...",
// not a device path), ending with a backslash, with no '/' and no level below its root
// that CheckRelativeName refuses.
Result<> CheckInstallFolder(std::u16string_view folder);

// True when inner (a folder ending with a backslash) is outer or lies below it, compared
// without regard to case (SameNameIgnoringCase). outer must end with a backslash, so
// "C:\Demo2\" does not lie below "C:\Demo".
bool FolderContains(std::u16string_view outer, std::u16string_view inner);

}  // namespace instkit
