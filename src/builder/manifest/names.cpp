/*
 * Decides whether a name can become a relative Windows path or a registry key path, and turns
 * slashes into backslashes. Both checks cut the text into levels with one splitter and return the
 * first problem found as a phrase, or an empty result when there is none. They change nothing;
 * normalising is a separate call.
 */
#include "builder/manifest/names.h"

#include <vector>

namespace instkit::builder {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The loop runs one step past the last character so that the final level is pushed too. Empty
// levels are kept, which lets the callers see a separator at either end or two in a row. The views
// point into s.
std::vector<std::u16string_view> Levels(std::u16string_view s, bool slashToo) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == u'\\' || (slashToo && s[i] == u'/')) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

Result<> CheckPackageName(std::u16string_view name, NameRule rule) {
  if (name.empty()) return Problem{"is empty"};
  if (IsSeparator(name[0]) || (name.size() >= 2 && name[1] == u':')) return Problem{"is an absolute path"};
  const auto levels = Levels(name, true);
  if (rule == NameRule::kSingle && levels.size() > 1) return Problem{"must not contain \"\\\" or \"/\""};
  for (const auto level : levels) {
    if (level.empty()) return Problem{"has an empty level (two separators in a row, or one at the end)"};
    if (level == u"..") return Problem{"contains \"..\""};
    if (level == u".") return Problem{"contains \".\" as a level"};
    for (const char16_t c : level) {
      if (IsForbiddenInNames(c)) {
        return Problem{c < 0x20 ? "contains a control character, which Windows forbids in file names"
                                : std::string("contains the character ") + static_cast<char>(c) +
                                      ", which Windows forbids in file names"};
      }
    }
    if (level.size() > 255)
      return Problem{"has a level longer than 255 characters, more than Windows allows in a name"};
    // back() needs a non-empty level, which the first test in the loop guarantees.
    if (level.back() == u' ' || level.back() == u'.')
      return Problem{"ends a level with a space or a dot, which Windows drops"};
    if (IsDeviceName(level)) return Problem{"is a device name that Windows reserves"};
  }
  return {};
}

std::u16string NormaliseSeparators(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

Result<> CheckKeyPath(std::u16string_view path) {
  if (path.empty()) return Problem{"is empty"};
  // Only "\" splits here, so "a/b" is a single level and the slash counts towards its length.
  for (const auto level : Levels(path, false)) {
    if (level.empty()) return Problem{"has an empty level (a \"\\\" at either end, or two in a row)"};
    if (level.size() > 255) return Problem{"has a level longer than 255 characters"};
  }
  return {};
}

}  // namespace instkit::builder
