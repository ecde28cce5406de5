/*
 * Matches a path against a pattern, both first cut into levels by SplitLevels: recursion pairs the
 * levels, and a loop with backtracking compares the text within one.
 */
#include "builder/glob.h"

namespace instkit::builder {
namespace {

// Shell-style match of one path level: '*' any run, '?' one unit.
bool MatchLevel(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++, starT = t;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest star takes one more unit and the scan resumes behind it: "*ab" on
      // "aab" fails at the second 'a', then matches from there.
      p = starP + 1, t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchLevels(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path,
                 std::size_t t) {
  if (p == pattern.size()) return t == path.size();
  if (pattern[p] == "**") {
    for (std::size_t k = t; k <= path.size(); ++k) {
      if (MatchLevels(pattern, p + 1, path, k)) return true;
    }
    return false;
  }
  return t < path.size() && MatchLevel(pattern[p], path[t]) && MatchLevels(pattern, p + 1, path, t + 1);
}

}  // namespace

std::vector<std::string> SplitLevels(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The extra pass at s.size() stores the last level; "a/" gives "a" and an empty level.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '\\') {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool GlobMatches(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  return MatchLevels(pattern, 0, path, 0);
}

}  // namespace instkit::builder
