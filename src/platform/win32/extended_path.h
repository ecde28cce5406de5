#pragma once
// Extended-length paths: the form every path takes on its way from the platform to a
// Win32 file call, so that a product may lie deeper than MAX_PATH (260 characters).
//
// Above the platform, paths keep their normal form ("C:\Program Files\Demo\a.txt"); it is
// what the log and the messages show. Only the call itself sees the "\\?\" form.

#include <string>

namespace instkit::platform::win32 {

// The extended-length form of an absolute path:
//   "C:\dir\file"            -> "\\?\C:\dir\file"
//   "\\server\share\file"    -> "\\?\UNC\server\share\file"
// The "\\?\" prefix turns off the system's own normalising, so this does it first, as
// the system would for the unprefixed path (GetFullPathNameW): "/" becomes "\", "." and
// ".." levels and doubled separators go, trailing dots and spaces of a level go. A
// relative path ("a\b", "\a", "C:a"), an empty one and one already in a device or
// extended form ("\\?\...", "\\.\...", "\??\...") come back unchanged; so does a path
// the system cannot make full (the call then fails as it would have without us).
std::u16string ExtendedPath(const std::u16string& path);

}  // namespace instkit::platform::win32
