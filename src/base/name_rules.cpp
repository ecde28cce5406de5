/*
 * Folds UTF-16 units to compare names, splits paths into roots and levels, and decides whether a
 * name may stand inside its folder or key. Comparisons go through FoldChar and its constant table,
 * and the device test uses the same folding. The path checks stack: CheckInstallFolder measures
 * the root with RootOf and passes what lies below to CheckRelativeName, whose levels go one by one
 * to CheckLevel. The first broken rule ends a check and its reason travels back up, so the order
 * of the tests decides the wording a caller sees. No state is kept between calls.
 */
#include "base/name_rules.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace instkit {
namespace {

// Every step-th unit from first to last maps to itself plus delta (modulo 65536).
struct CaseRange {
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t delta;
  std::uint16_t step;
};

// Must stay sorted by first, with no overlaps: FoldChar finds its one candidate range by binary
// search.
constexpr CaseRange kCaseRanges[] = {
#include "base/name_case_table.inc"
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

Result<> Refused(std::string reason) { return Problem{std::move(reason)}; }

// The reason a level of a relative name is refused, or nothing.
Result<> CheckLevel(std::u16string_view level) {
  if (level.empty()) return Refused("an empty level");
  if (std::any_of(level.begin(), level.end(), IsForbiddenInNames)) {
    return Refused("a character Windows does not take in names");
  }
  // Tested before the trailing dot or space below, which would also catch "..", so that such a
  // level gets the more telling reason.
  if (level.find_first_not_of(u". ") == std::u16string_view::npos) {
    return Refused("a level of dots (\"..\" leaves the folder)");
  }
  if (level.back() == u'.' || level.back() == u' ') return Refused("a level ending with a dot or a space");
  if (IsDeviceName(level)) return Refused("a device name");
  return {};
}

// Drops every trailing separator, so a caller that allows just one must count them first, as
// CheckRelativeName does.
Result<> CheckLevels(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  std::size_t start = 0;
  // With <= an empty path still makes one pass and is refused as an empty level. For "a\b" start
  // goes 0, 2, 4 and the loop ends past size 3.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (Result<> checked = CheckLevel(path.substr(start, end - start)); !checked) return checked;
    start = end + 1;
  }
  return {};
}

// The end of the level that starts at `from` (its separator's index, or path.size()).
std::size_t LevelEnd(std::u16string_view path, std::size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  return from;
}

}  // namespace

char16_t FoldChar(char16_t c) {
  if (c < u'a') return c;
  if (c <= u'z') return static_cast<char16_t>(c - 0x20);
  // The last range that starts at or before c.
  const CaseRange* range = std::upper_bound(std::begin(kCaseRanges), std::end(kCaseRanges), c,
                                            [](char16_t unit, const CaseRange& r) { return unit < r.first; });
  // c lies before the first range, so there is no earlier range to step back to.
  if (range == std::begin(kCaseRanges)) return c;
  --range;
  // The search looked at first alone, so c may lie past the range's end or between two steps: with
  // first 0x0101 and step 2, 0x0103 is mapped and 0x0102 stays.
  if (c > range->last || (c - range->first) % range->step != 0) return c;
  // The cast wraps the sum, which lets an unsigned delta lower a unit: 0x0101 plus 0xFFFF gives
  // 0x0100.
  return static_cast<char16_t>(c + range->delta);
}

std::u16string FoldCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // The lengths are compared first because std::equal reads as many units from b as a has. Folding
  // never changes a length, so unequal lengths can't match.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldChar(x) == FoldChar(y);
         });
}

bool IsForbiddenInNames(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

bool IsDeviceName(std::u16string_view level) {
  // The part before the first dot, its trailing spaces dropped, decides.
  std::u16string_view base = level.substr(0, level.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kFixed = {u"CON", u"PRN",    u"AUX",
                                                                u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view device : kFixed) {
    if (SameNameIgnoringCase(base, device)) return true;
  }
  // The exact length of four keeps "COM10" an ordinary name; the digit test then leaves out
  // "COM0".
  if (base.size() == 4 &&
      (SameNameIgnoringCase(base.substr(0, 3), u"COM") || SameNameIgnoringCase(base.substr(0, 3), u"LPT"))) {
    const char16_t digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  }
  return false;
}

PathRoot RootOf(std::u16string_view path) {
  // Must come before the single-separator case, which would take a share path for a rooted one.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\server\share\" or, with "?" or "." for the server, a device path; either way
    // the root runs through two levels and the separator after them.
    const bool device = path.size() >= 3 && (path[2] == u'?' || path[2] == u'.') &&
                        (path.size() == 3 || IsSeparator(path[3]));
    const std::size_t server = LevelEnd(path, 2);
    // When the path ends inside the server name there is no share to look for, and server + 1
    // would lie past the end. For "\\srv\share\a" server is 5, share is 11 and the root's length
    // 12.
    const std::size_t share = server == path.size() ? server : LevelEnd(path, server + 1);
    return {device ? RootKind::kDevice : RootKind::kShare, share == path.size() ? share : share + 1};
  }
  if (!path.empty() && IsSeparator(path[0])) return {RootKind::kRooted, 1};
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
    if (path.size() >= 3 && IsSeparator(path[2])) return {RootKind::kDrive, 3};
    return {RootKind::kDriveRelative, 2};
  }
  return {RootKind::kRelative, 0};
}

std::vector<std::u16string> NameLevels(const std::u16string& name) {
  std::vector<std::u16string> levels;
  if (name.empty() || name[0] == u'\\') return levels;
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == u'\\') --end;
  for (std::size_t i = 1; i < end; ++i) {
    // Looking at the unit before keeps a doubled separator from yielding a second prefix: "a\\b"
    // gives "a" and "a\\b".
    if (name[i] == u'\\' && name[i - 1] != u'\\') levels.push_back(name.substr(0, i));
  }
  if (end > 0) levels.push_back(name.substr(0, end));
  return levels;
}

std::vector<std::u16string> FolderLevels(const std::u16string& path) {
  std::u16string p = path;
  std::replace(p.begin(), p.end(), u'/', u'\\');
  const std::size_t start = RootOf(p).length;
  std::vector<std::u16string> levels;
  // Runs to p.size() inclusive so that a last level without a backslash counts too: "C:\A\B" gives
  // "C:\A\" and "C:\A\B\". With a final backslash, the test of p[i - 1] keeps that level from
  // being added twice.
  for (std::size_t i = start; i <= p.size(); ++i) {
    if ((i == p.size() || p[i] == u'\\') && i > start && p[i - 1] != u'\\') {
      levels.push_back(p.substr(0, i) + u"\\");
    }
  }
  return levels;
}

Result<> CheckRelativeName(std::u16string_view name) {
  if (name.empty()) return Refused("an empty name");
  if (IsSeparator(name.front())) return Refused("a rooted name");
  // CheckLevel would refuse ':' as well, but with the general reason about characters.
  if (name.find(u':') != std::u16string_view::npos) return Refused("a drive or stream name (':')");
  // A folder name ends with one separator; more would hide an empty level.
  if (name.size() >= 2 && IsSeparator(name.back()) && IsSeparator(name[name.size() - 2])) {
    return Refused("an empty level");
  }
  return CheckLevels(name);
}

Result<> CheckKeyName(std::u16string_view name) {
  if (name.empty()) return Refused("an empty key name (it names the parent key)");
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find(u'\\', start);
    // The first half catches a leading or doubled backslash, the second a trailing one: in "a\"
    // the second pass starts at 2, the size, and finds no further backslash.
    if (end == start || (end == std::u16string_view::npos && start == name.size())) {
      return Refused("an empty level (a leading, trailing or doubled backslash)");
    }
    if (end == std::u16string_view::npos) return {};
    start = end + 1;
  }
}

Result<> CheckInstallFolder(std::u16string_view folder) {
  if (folder.empty() || folder.back() != u'\\') {
    return Refused("an installation folder that does not end with a backslash");
  }
  // Windows would read a '/' as a separator where the checks below see a name.
  if (folder.find(u'/') != std::u16string_view::npos) {
    return Refused("an installation folder with a stream or '/' in a name");
  }
  const PathRoot root = RootOf(folder);
  switch (root.kind) {
    case RootKind::kDrive:
      break;
    case RootKind::kShare:
    case RootKind::kDevice: {
      const std::size_t server = LevelEnd(folder, 2);
      // RootOf's length doesn't tell whether the server or share is empty, so both ends are found
      // again. The clamp matters for a bare "\\", where server is already the folder's size.
      const std::size_t share = LevelEnd(folder, std::min(server + 1, folder.size()));
      // Refuses, in turn, an empty server, a share that is missing or has no separator after it,
      // and an empty share ("\\s\\").
      if (server == 2 || share == folder.size() || share == server + 1) {
        return Refused("an installation folder that is no drive or share path");
      }
      if (root.kind == RootKind::kDevice) return Refused("an installation folder on a device path");
      // Server and share belong to the root, which the check of the levels below never sees, so
      // they are checked here.
      for (std::u16string_view level :
           {folder.substr(2, server - 2), folder.substr(server + 1, share - server - 1)}) {
        if (Result<> checked = CheckLevel(level); !checked) {
          return Refused("an installation folder with " + checked.problem().text);
        }
      }
      break;
    }
    default:
      return Refused("an installation folder that is not absolute");
  }
  const std::u16string_view below = folder.substr(root.length);
  // A root alone, such as "C:\", is accepted here; CheckRelativeName would refuse the empty rest.
  if (below.empty()) return {};
  if (below.find(u':') != std::u16string_view::npos) {
    return Refused("an installation folder with a stream or '/' in a name");
  }
  if (Result<> checked = CheckRelativeName(below); !checked) {
    return Refused("an installation folder with " + checked.problem().text);
  }
  return {};
}

// The backslash that ends outer makes the prefix match stop at a level boundary: "C:\Demo\"
// doesn't contain "C:\Demo2\", as '\' meets '2'. An empty outer contains nothing.
bool FolderContains(std::u16string_view outer, std::u16string_view inner) {
  return inner.size() >= outer.size() && !outer.empty() && outer.back() == u'\\' &&
         SameNameIgnoringCase(inner.substr(0, outer.size()), outer);
}

}  // namespace instkit
