/*
 * Decides from the text alone whether names and folders stay where they belong, without touching
 * the disk or registry. CheckRelativeName handles what concerns the whole name, then CheckLevels
 * splits it and CheckLevel judges each piece. CheckInstallFolder strips the drive or share root
 * and sends the rest down the same path, while CheckKeyName has its own, looser rules for registry
 * keys. The checks return the reason for a refusal, or nullopt. Comparisons without regard to case
 * go through Fold.
 */
#include "records/name_rules.h"

#include <array>

namespace instkit {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Upper-cases one unit without the system locale, so results are the same on every machine. The
// two ranges lie 0x20 above their capitals (0x0430 becomes 0x0410); 0x0451 lies 0x50 above its own
// and needs a separate line.
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);  // а..я
  if (c == 0x0451) return 0x0401;                                          // ё
  return c;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool IsDeviceName(std::u16string_view level) {
  // Windows takes "NUL.txt" and "NUL  " for the device too: the part before the first
  // dot, trailing spaces dropped, decides.
  std::u16string_view base = level.substr(0, level.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kFixed = {u"CON", u"PRN",    u"AUX",
                                                                u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view device : kFixed) {
    if (EqualsFolded(base, device)) return true;
  }
  // The length test lets "COM10" through as an ordinary name, while "com1.txt" is caught because
  // its base is "com1".
  if (base.size() == 4 &&
      (EqualsFolded(base.substr(0, 3), u"COM") || EqualsFolded(base.substr(0, 3), u"LPT"))) {
    const char16_t digit = base[3];
    // COM¹ COM² COM³ are devices as well.
    return (digit >= u'1' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  }
  return false;
}

std::optional<std::string> CheckLevel(std::u16string_view level) {
  if (level.empty()) return "an empty level";
  bool onlyDotsAndSpaces = true;
  for (char16_t c : level) {
    if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':') {
      return "a character Windows does not take in names";
    }
    if (c != u'.' && c != u' ') onlyDotsAndSpaces = false;
  }
  // This comes before the trailing-dot test so that ".." gets the reason that fits it.
  if (onlyDotsAndSpaces) return "a level of dots (\"..\" leaves the folder)";
  if (level.back() == u'.' || level.back() == u' ') return "a level ending with a dot or a space";
  if (IsDeviceName(level)) return "a device name";
  return std::nullopt;
}

std::optional<std::string> CheckLevels(std::u16string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  std::size_t start = 0;
  // The bound includes path.size() so that an empty path still gets one pass and is refused as an
  // empty level. For "a\\b" the second pass has start and end both at 2, which is refused the same
  // way.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (auto problem = CheckLevel(path.substr(start, end - start))) return problem;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) { return EqualsFolded(a, b); }

std::optional<std::string> CheckRelativeName(std::u16string_view name) {
  if (name.empty()) return "an empty name";
  if (IsSeparator(name.front())) return "a rooted name";
  // CheckLevel would refuse a colon too; testing here gives the more exact reason.
  if (name.find(u':') != std::u16string_view::npos) return "a drive or stream name (':')";
  // A folder name ends with one separator; more would hide an empty level.
  if (name.size() >= 2 && IsSeparator(name.back()) && IsSeparator(name[name.size() - 2]))
    return "an empty level";
  return CheckLevels(name);
}

std::optional<std::string> CheckKeyName(std::u16string_view name) {
  if (name.empty()) return "an empty key name (it names the parent key)";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find(u'\\', start);
    // The first test catches a leading or doubled backslash; the second catches a trailing one,
    // where the search starts at the end of the name. "a\" arrives there with start 2 and size 2.
    if (end == start || (end == std::u16string_view::npos && start == name.size())) {
      return "an empty level (a leading, trailing or doubled backslash)";
    }
    if (end == std::u16string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> CheckInstallFolder(std::u16string_view folder) {
  if (folder.empty() || folder.back() != u'\\')
    return "an installation folder that does not end with a backslash";
  std::u16string_view below;
  // Fold lets a small drive letter pass. Cyrillic letters fold to capitals outside A to Z and are
  // refused.
  const bool drive = folder.size() >= 3 && ((Fold(folder[0]) >= u'A' && Fold(folder[0]) <= u'Z')) &&
                     folder[1] == u':' && folder[2] == u'\\';
  if (drive) {
    below = folder.substr(3);
  } else if (folder.size() > 2 && folder[0] == u'\\' && folder[1] == u'\\') {
    // \\server\share\ is the root; "\\?\" and "\\.\" device paths are no shares.
    const std::size_t server = folder.find(u'\\', 2);
    // For "\\srv\data\app\" server is 5 and share is 10, which leaves "srv", "data" and, below the
    // root, "app\".
    const std::size_t share = server == std::u16string_view::npos ? server : folder.find(u'\\', server + 1);
    // The last two tests refuse an empty server name and an empty share name.
    if (share == std::u16string_view::npos || server == 2 || share == server + 1) {
      return "an installation folder that is no drive or share path";
    }
    const std::u16string_view serverName = folder.substr(2, server - 2);
    // Tested before CheckLevel, which would refuse both names as well but with a less useful
    // reason.
    if (serverName == u"?" || serverName == u".") return "an installation folder on a device path";
    if (auto problem = CheckLevel(serverName)) return "an installation folder with " + *problem;
    if (auto problem = CheckLevel(folder.substr(server + 1, share - server - 1))) {
      return "an installation folder with " + *problem;
    }
    below = folder.substr(share + 1);
  } else {
    return "an installation folder that is not absolute";
  }
  // A bare drive or share root is accepted; CheckRelativeName would refuse the empty rest.
  if (below.empty()) return std::nullopt;
  // CheckRelativeName takes '/' as a separator, so it must be ruled out here for an installation
  // folder.
  if (below.find(u':') != std::u16string_view::npos || below.find(u'/') != std::u16string_view::npos) {
    return "an installation folder with a stream or '/' in a name";
  }
  if (auto problem = CheckRelativeName(below)) return "an installation folder with " + *problem;
  return std::nullopt;
}

bool FolderContains(std::u16string_view outer, std::u16string_view inner) {
  // The backslash at the end of outer makes the prefix stop at a level boundary: "C:\App\" does
  // not contain "C:\Apple\".
  return inner.size() >= outer.size() && !outer.empty() && outer.back() == u'\\' &&
         EqualsFolded(inner.substr(0, outer.size()), outer);
}

}  // namespace instkit
