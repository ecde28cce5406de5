/*
 * Matches relative paths against shell-style patterns, one level at a time. Patterns and paths go
 * through the same splitting and case folding, so the comparisons themselves are plain code unit
 * tests. MatchLevels recurses over whole levels and handles "**", while MatchLevel compares the
 * characters inside one level. Problem has to accept a pattern before a Glob is built from it,
 * since the matching code assumes that each "[" is closed.
 */
#include "builder/manifest/glob.h"

#include <algorithm>
#include <array>

#include "base/name_rules.h"
#include "base/text.h"

namespace instkit::builder {
namespace {

constexpr std::size_t npos = std::u16string_view::npos;

// Given the "[" at p, the index just past its "]", or npos. A "]" right after the "["
// (or after its "!" or "^") is a member, not the end.
std::size_t ClassEnd(std::u16string_view pattern, std::size_t p) {
  // In "[]]" the first "]" is skipped as a member and the second closes the class, giving 3. A
  // class therefore has at least one member.
  std::size_t i = p + 1;
  if (i < pattern.size() && (pattern[i] == u'!' || pattern[i] == u'^')) ++i;
  if (i < pattern.size() && pattern[i] == u']') ++i;
  while (i < pattern.size() && pattern[i] != u']') ++i;
  return i < pattern.size() ? i + 1 : npos;
}

// end is what ClassEnd returned for p and must not be npos.
bool ClassMatches(std::u16string_view pattern, std::size_t p, std::size_t end, char16_t c) {
  std::size_t i = p + 1;
  const bool negated = pattern[i] == u'!' || pattern[i] == u'^';
  if (negated) ++i;
  const std::size_t close = end - 1;
  bool found = false;
  while (i < close) {
    // A "-" makes a range only with a member on both sides: in "[a-]", close is 3, so "a" and "-"
    // are taken as two single members.
    if (i + 2 < close && pattern[i + 1] == u'-') {
      found = found || (pattern[i] <= c && c <= pattern[i + 2]);
      i += 3;
    } else {
      found = found || pattern[i] == c;
      ++i;
    }
  }
  return found != negated;
}

// One level: '*' any run, '?' one unit, '[...]' one of a class.
bool MatchLevel(std::u16string_view pattern, std::u16string_view text) {
  std::size_t p = 0, t = 0, starP = npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the latest star and lets it take nothing at first; a later mismatch makes it
      // take one unit more.
      starP = p++, starT = t;
      continue;
    }
    if (p < pattern.size()) {
      bool matched = false;
      std::size_t next = p + 1;
      // A unit is a UTF-16 code unit, so a character stored as a surrogate pair needs two "?".
      if (pattern[p] == u'?') {
        matched = true;
      } else if (pattern[p] == u'[') {
        next = ClassEnd(pattern, p);
        matched = ClassMatches(pattern, p, next, text[t]);
      } else {
        matched = pattern[p] == text[t];
      }
      if (matched) {
        p = next, ++t;
        continue;
      }
    }
    if (starP == npos) return false;
    // Retrying the latest star is enough, as earlier ones need no longer run. For "*BC" on "ABBC"
    // the star grows to "A", fails at the second B, grows to "AB" and then matches.
    p = starP + 1, t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// Matches pattern levels from p on against path levels t up to, not including, end.
bool MatchLevels(const std::vector<std::u16string>& pattern, std::size_t p,
                 const std::vector<std::u16string>& path, std::size_t t, std::size_t end) {
  if (p == pattern.size()) return t == end;
  if (pattern[p] == u"**") {
    for (std::size_t k = t; k <= end; ++k) {
      if (MatchLevels(pattern, p + 1, path, k, end)) return true;
    }
    return false;
  }
  return t < end && MatchLevel(pattern[p], path[t]) && MatchLevels(pattern, p + 1, path, t + 1, end);
}

bool HasWildcard(std::u16string_view level) { return level.find_first_of(u"*?[") != npos; }

}  // namespace

std::vector<std::string> SplitLevels(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end to emit the last level. Empty levels are kept, so "a/" gives "a"
  // and "", which lets Problem refuse it.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      out.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::u16string> FoldedLevels(std::string_view path) {
  std::vector<std::u16string> out;
  for (const std::string& level : SplitLevels(path)) out.push_back(FoldCase(Utf8ToUtf16(level)));
  return out;
}

std::string Glob::Problem(std::string_view pattern) {
  // Tested first because splitting an empty pattern yields one empty level, which would get the
  // message about separators.
  if (pattern.empty()) return "is empty";
  for (const std::u16string& level : FoldedLevels(pattern)) {
    if (level.empty()) return "has an empty level (a separator at either end, or two in a row)";
    if (level == u"..") return "contains \"..\"; a glob stays inside its tree";
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (level[i] != u'[') continue;
      // Levels are split before classes are looked for, so "[a/b]" is refused: its first level
      // "[a" has no "]".
      const std::size_t end = ClassEnd(level, i);
      if (end == npos) return "has a \"[\" without its \"]\"";
      i = end - 1;
    }
  }
  return {};
}

Glob::Glob(std::string_view pattern) : text_(pattern), levels_(FoldedLevels(pattern)) {}

bool Glob::Matches(const std::vector<std::u16string>& path) const { return MatchesStart(path, path.size()); }

// count must not exceed path.size(). The pattern "tmp" matches tmp/a.txt with count 1, but not
// with count 2.
bool Glob::MatchesStart(const std::vector<std::u16string>& path, std::size_t count) const {
  return MatchLevels(levels_, 0, path, 0, count);
}

bool Glob::NamesLevel(std::u16string_view foldedName) const {
  for (const std::u16string& level : levels_) {
    // Without the wildcard test, the pattern level "[A]" would seem to name a folder literally
    // called "[A]", though it matches only "A".
    if (level == foldedName && !HasWildcard(level)) return true;
  }
  return false;
}

bool Glob::NamesVersionControlFolder() const {
  return std::any_of(levels_.begin(), levels_.end(), [](const std::u16string& level) {
    return !HasWildcard(level) && IsVersionControlFolder(level);
  });
}

bool IsVersionControlFolder(std::u16string_view foldedName) {
  // Upper case, the form the comparison expects from folded names; an unfolded ".git" would not be
  // found.
  static constexpr std::array<std::u16string_view, 5> kNames = {u".GIT", u".HG", u".SVN", u".BZR", u"CVS"};
  for (const auto name : kNames) {
    if (foldedName == name) return true;
  }
  return false;
}

}  // namespace instkit::builder
