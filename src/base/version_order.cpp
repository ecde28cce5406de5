/*
 * Orders two version texts by parsing each into numbers, a pre-release flag and a suffix, then
 * comparing these in that order until one differs. The parsed parts are views into the caller's
 * texts, so a Parsed must not outlive them.
 */
#include "base/version_order.h"

#include <vector>

namespace instkit {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct Parsed {
  std::vector<std::u16string_view> numbers;  // without leading zeros ("" for 0)
  bool preRelease = false;
  std::u16string_view suffix;
};

Parsed Parse(std::u16string_view text) {
  Parsed parsed;
  std::size_t at = 0;
  while (at < text.size() && IsDigit(text[at])) {
    while (at < text.size() && text[at] == u'0') ++at;
    // Leading zeros are behind us: "010" is kept as "10" and "0" as an empty view.
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    parsed.numbers.push_back(text.substr(start, at - start));
    // The dot is taken if a digit follows, so "1.2.x" stops after 1.2.
    if (at + 1 < text.size() && text[at] == u'.' && IsDigit(text[at + 1])) {
      ++at;
    } else {
      break;
    }
  }
  if (!parsed.numbers.empty() && at < text.size() && text[at] == u'-') {
    parsed.preRelease = true;
    parsed.suffix = text.substr(at + 1);
  }
  return parsed;
}

// Two numbers without leading zeros: the longer is larger, else the first digit that differs.
int CompareNumbers(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // With equal lengths, the code unit order of the digits is their numeric order.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

VersionOrder OrderOf(int compared) {
  return compared < 0 ? VersionOrder::Older : (compared > 0 ? VersionOrder::Newer : VersionOrder::Same);
}

}  // namespace

VersionOrder CompareVersions(std::u16string_view version, std::u16string_view other) {
  const Parsed a = Parse(version);
  const Parsed b = Parse(other);
  if (a.numbers.empty() || b.numbers.empty())
    return version == other ? VersionOrder::Same : VersionOrder::Newer;
  for (std::size_t i = 0; i < a.numbers.size() || i < b.numbers.size(); ++i) {
    // An empty view stands for a missing part and for zero alike, so 1.2 equals 1.2.0.
    const std::u16string_view x = i < a.numbers.size() ? a.numbers[i] : std::u16string_view();
    const std::u16string_view y = i < b.numbers.size() ? b.numbers[i] : std::u16string_view();
    if (const int c = CompareNumbers(x, y); c != 0) return OrderOf(c);
  }
  if (a.preRelease != b.preRelease) return a.preRelease ? VersionOrder::Older : VersionOrder::Newer;
  return OrderOf(a.suffix.compare(b.suffix));
}

}  // namespace instkit
