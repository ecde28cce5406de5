/*
 * Plain text and number rules with no system calls. DrivePart and FreeSpaceQueryPath prepare the
 * path for a free-space query; FormatKb makes the captions and ParseKbFigure reads them back. Both
 * forms of FreeSpaceSuffices compare whole kilobytes, so the outcome agrees with the figures
 * shown.
 */
#include "wizard/logic/folder_space.h"

#include <limits>

namespace instkit::wizard {

std::u16string DrivePart(std::u16string_view path) {
  if (path.size() >= 2 && path[1] == u':') return std::u16string(path.substr(0, 2));
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // Skip the server name, then stop at the backslash that ends the share name.
    std::size_t serverEnd = path.find(u'\\', 2);
    if (serverEnd == std::u16string_view::npos) return std::u16string(path);
    std::size_t shareEnd = path.find(u'\\', serverEnd + 1);
    if (shareEnd == std::u16string_view::npos) return std::u16string(path);
    return std::u16string(path.substr(0, shareEnd));
  }
  return {};
}

std::u16string FreeSpaceQueryPath(std::u16string_view drivePart) {
  std::u16string dir(drivePart);
  // The check of the last character matters for a path like "\\server\", which DrivePart returns
  // whole and which must not get a second backslash.
  if (dir.size() >= 2 && dir[0] == u'\\' && dir[1] == u'\\' && dir.back() != u'\\') dir += u'\\';
  return dir;
}

namespace {

std::u16string Decimal(std::uint64_t magnitude, bool negative) {
  std::u16string digits;
  // Runs at least once, so that 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

}  // namespace

std::u16string FormatKb(std::int64_t bytes) {
  std::int64_t kb = bytes / 1024;  // C++ division truncates toward zero
  // Negates in unsigned arithmetic: -2048 bytes give -2, whose magnitude is 2, shown as "-2 Kb".
  // For -1023 bytes the quotient is 0 and no sign appears.
  std::uint64_t magnitude = kb < 0 ? 0 - static_cast<std::uint64_t>(kb) : static_cast<std::uint64_t>(kb);
  return Decimal(magnitude, kb < 0) + u" Kb";
}

std::u16string FormatKb(std::uint64_t bytes) { return Decimal(bytes / 1024, false) + u" Kb"; }

std::int64_t ParseKbFigure(std::u16string_view caption) {
  std::size_t blank = caption.find(u' ');
  if (blank == std::u16string_view::npos) return 0;
  std::u16string_view number = caption.substr(0, blank);
  bool negative = false;
  if (!number.empty() && (number[0] == u'-' || number[0] == u'+')) {
    negative = number[0] == u'-';
    number.remove_prefix(1);
  }
  if (number.empty()) return 0;
  // Accumulate the magnitude; the negative side reaches one further than the positive.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t value = 0;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9') return 0;
    std::uint64_t digit = c - u'0';
    // Tests before multiplying, so value never passes limit. After 922337203685477580 a further 8
    // is refused for a positive number but accepted for a negative one.
    if (value > (limit - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

bool FreeSpaceSuffices(std::u16string_view freeCaption, std::u16string_view sizeCaption) {
  return ParseKbFigure(freeCaption) > ParseKbFigure(sizeCaption);
}

bool FreeSpaceSuffices(std::uint64_t freeBytes, std::int64_t neededBytes) {
  // Both as FormatKb shows them: division truncating toward zero. A free figure of at
  // most 2^54 always fits the signed type.
  return static_cast<std::int64_t>(freeBytes / 1024) > neededBytes / 1024;
}

std::u16string WithTrailingBackslash(std::u16string_view folder) {
  std::u16string text(folder);
  // An empty folder becomes a single backslash.
  if (text.empty() || text.back() != u'\\') text += u'\\';
  return text;
}

}  // namespace instkit::wizard
