#include "builder/manifest/names.h"

#include <array>
#include <vector>

namespace instkit::builder {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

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

bool IsDeviceName(std::u16string_view level) {
  const std::u16string upper = FoldCase(level.substr(0, level.find(u'.')));
  static const std::array<std::u16string_view, 4> plain = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (auto d : plain) {
    if (upper == d) return true;
  }
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) && upper[3] >= u'1' &&
         upper[3] <= u'9';
}

}  // namespace

std::string CheckPackageName(std::u16string_view name, NameRule rule) {
  if (name.empty()) return "is empty";
  if (IsSeparator(name[0]) || (name.size() >= 2 && name[1] == u':')) return "is an absolute path";
  const auto levels = Levels(name, true);
  if (rule == NameRule::kSingle && levels.size() > 1) return "must not contain \"\\\" or \"/\"";
  for (const auto level : levels) {
    if (level.empty()) return "has an empty level (two separators in a row, or one at the end)";
    if (level == u"..") return "contains \"..\"";
    if (level == u".") return "contains \".\" as a level";
    for (const char16_t c : level) {
      if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
          c == u'*') {
        return c < 0x20 ? "contains a control character, which Windows forbids in file names"
                        : std::string("contains the character ") + static_cast<char>(c) +
                              ", which Windows forbids in file names";
      }
    }
    if (level.size() > 255)
      return "has a level longer than 255 characters, more than Windows allows in a name";
    if (level.back() == u' ' || level.back() == u'.')
      return "ends a level with a space or a dot, which Windows drops";
    if (IsDeviceName(level)) return "is a device name that Windows reserves";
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

std::string CheckKeyPath(std::u16string_view path) {
  if (path.empty()) return "is empty";
  for (const auto level : Levels(path, false)) {
    if (level.empty()) return "has an empty level (a \"\\\" at either end, or two in a row)";
    if (level.size() > 255) return "has a level longer than 255 characters";
  }
  return {};
}

std::u16string FoldCase(std::u16string_view name) {
  std::u16string out(name);
  for (auto& c : out) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x0430 && c <= 0x044F) {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c >= 0x0450 && c <= 0x045F) {
      c = static_cast<char16_t>(c - 0x50);
    }
  }
  return out;
}

}  // namespace instkit::builder
