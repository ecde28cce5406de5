#pragma once
// Shell-style globs over relative paths, level by level ("/" or "\" between levels).

#include <string>
#include <string_view>
#include <vector>

namespace instkit::builder {

// The levels of a relative path split at "/" and "\".
std::vector<std::string> SplitLevels(std::string_view path);

// True when the path matches the pattern: in one level '*' matches any run and '?' one
// character; a whole level "**" matches any number of levels, none included.
bool GlobMatches(const std::vector<std::string>& pattern, const std::vector<std::string>& path);

}  // namespace instkit::builder
