#pragma once
// The globs of a [[tree]]: shell-style patterns over paths relative to the tree's
// folder, matched level by level and without regard to case, as Windows compares
// names.
//
//   *        any run of characters inside one level (none included)
//   ?        one character
//   [abc]    one of the characters listed; [a-z] a range; [!abc] or [^abc] any other
//   **       as a whole level: any number of levels, none included
//
// Levels are separated by "/" or "\". There is no escape character: a literal "[" is
// written "[[]", a literal "*" or "?" "[*]" or "[?]".

#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

// The levels of a relative path split at "/" and "\", as written.
std::vector<std::string> SplitLevels(std::string_view path);

// The levels of a UTF-8 relative path in the form globs compare: UTF-16, case folded.
std::vector<std::u16string> FoldedLevels(std::string_view path);

class Glob {
 public:
  // Empty when pattern is a usable glob; otherwise the reason, worded to follow the
  // pattern in a message: an empty pattern or level, a ".." level (a glob stays inside
  // its tree), a "[" without its "]".
  static std::string Problem(std::string_view pattern);

  // pattern must be usable (Problem gives nothing).
  explicit Glob(std::string_view pattern);

  // True when the whole path (FoldedLevels) matches.
  bool Matches(const std::vector<std::u16string>& path) const;
  // True when the pattern matches the first `count` levels of path as a path of its own.
  bool MatchesStart(const std::vector<std::u16string>& path, std::size_t count) const;

  // True when some level of the pattern is exactly name (folded), with no wildcard: the
  // pattern asks for that folder by name.
  bool NamesLevel(std::u16string_view foldedName) const;
  // True when the pattern names a version-control folder so (IsVersionControlFolder).
  bool NamesVersionControlFolder() const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::u16string> levels_;  // folded
};

// The version-control folders that trees leave out unless a glob names them: .git,
// .hg, .svn, .bzr and CVS. foldedName as FoldedLevels gives it.
bool IsVersionControlFolder(std::u16string_view foldedName);

}  // namespace instkit::builder
