#pragma once
// The rules of the installation-folder page: the drive part of a folder, the "<n> Kb"
// figures shown for size and free space, the free-space test and the trailing
// backslash added when the page is left.

#include <cstdint>
#include <string>
#include <string_view>

namespace instkit::wizard {

// The drive part of a path: "C:" for "C:\Apps" (the first two characters whenever the
// second is a colon); for a path beginning with two backslashes the server and share,
// "\\server\share" for "\\server\share\dir" (the whole path when it has no backslash
// after the share name); otherwise empty (relative paths, empty text, a lone letter).
std::u16string DrivePart(std::u16string_view path);

// The directory name handed to the free-space query for a drive part: the drive part
// itself, with a backslash appended to a UNC share, which the query needs to accept it.
// Empty for an empty drive part (the query is not made; the free space is 0).
std::u16string FreeSpaceQueryPath(std::u16string_view drivePart);

// bytes div 1024 (truncated toward zero) in decimal, a leading "-" when negative, no
// grouping, followed by " Kb". 1023 -> "0 Kb", 1193603 -> "1165 Kb".
std::u16string FormatKb(std::int64_t bytes);
// The same for an unsigned byte count (free space); never negative.
std::u16string FormatKb(std::uint64_t bytes);

// Reads a figure back from a caption: the characters before the first blank as a signed
// 64-bit decimal integer (an optional sign, then digits). A caption without a blank, an
// empty remainder, a non-number or a value outside 64 bits gives 0.
std::int64_t ParseKbFigure(std::u16string_view caption);

// The free-space test over the two captions as displayed: true when the free figure is
// strictly greater than the size figure.
bool FreeSpaceSuffices(std::u16string_view freeCaption, std::u16string_view sizeCaption);

// The same test over the numbers those captions show (FormatKb of each), for a caller that
// has the numbers: whole kilobytes, the fraction dropped, free strictly greater.
bool FreeSpaceSuffices(std::uint64_t freeBytes, std::int64_t neededBytes);

// The folder text with a backslash appended unless it already ends with one.
std::u16string WithTrailingBackslash(std::u16string_view folder);

}  // namespace instkit::wizard
