/*
 * Splits names and paths into the prefixes that end at a level boundary, by scanning for
 * backslashes and copying the text up to each boundary.
 */
#include "records/levels.h"

namespace instkit {

std::vector<std::u16string> NameLevels(const std::u16string& name) {
  std::vector<std::u16string> levels;
  if (name.empty() || name[0] == u'\\') return levels;
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == u'\\') --end;
  for (std::size_t i = 1; i < end; ++i) {
    // The second test makes a run of separators count once: "A\\B" gives "A" at the first
    // backslash, nothing at the second.
    if (name[i] == u'\\' && name[i - 1] != u'\\') levels.push_back(name.substr(0, i));
  }
  if (end > 0) levels.push_back(name.substr(0, end));
  return levels;
}

std::vector<std::u16string> FolderLevels(const std::u16string& path) {
  std::u16string p = path;
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  std::size_t start = 0;
  if (p.size() >= 2 && p[1] == u':') {
    // "C:A" has no root backslash, so its levels start right after the colon.
    start = p.size() >= 3 && p[2] == u'\\' ? 3 : 2;
  } else if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    const std::size_t server = p.find(u'\\', 2);
    const std::size_t share = server == std::u16string::npos ? server : p.find(u'\\', server + 1);
    // A share path with nothing after the share name starts at its end and so yields no levels.
    start = share == std::u16string::npos ? p.size() : share + 1;
  } else if (!p.empty() && p[0] == u'\\') {
    start = 1;
  }
  std::vector<std::u16string> levels;
  for (std::size_t i = start; i <= p.size(); ++i) {
    // The end of the string closes a level too, unless a backslash just did.
    if ((i == p.size() || p[i] == u'\\') && i > start && p[i - 1] != u'\\') {
      levels.push_back(p.substr(0, i) + u"\\");
    }
  }
  return levels;
}

}  // namespace instkit
