/*
 * Works out where an earlier run of this package installed its product. FindPreviousInstallation
 * drives the rest: FindProductKey picks the registry key out of the package's own key table, the
 * platform reads that key's InstallLocation, and FolderFromInstallLocation turns the raw bytes
 * into a checked folder. Nothing is kept between calls, and a step that finds nothing usable ends
 * the search with nullopt.
 */
#include "wizard/logic/previous_folder.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "records/tables.h"

namespace instkit::wizard {
namespace {

// Compared without regard to case, so the capitals carry no meaning.
constexpr std::array<std::u16string_view, 5> kListLevels = {u"SOFTWARE", u"MICROSOFT", u"WINDOWS",
                                                            u"CURRENTVERSION", u"UNINSTALL"};
constexpr std::uint32_t kRegExpandSz = 2;
// Bounds the buffer, whose size comes from the registry: 65536 bytes, or 32768 UTF-16 units.
constexpr std::uint32_t kMaxValueBytes = 64 * 1024;

// Appends to levels without clearing it, so a key's full path can be built from several entries.
// "A\\B\" adds just "A" and "B": a doubled or closing backslash gives an empty piece, which is
// skipped.
void AppendLevels(std::u16string_view name, std::vector<std::u16string>& levels) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    if (end > start) levels.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
}

// The levels of package key `index` (a table index, 5 and up) below its root, and the
// root's table index; false for a chain that leaves the table.
bool KeyLevels(const package::PackageBody& body, std::size_t index, std::vector<std::u16string>& levels,
               std::uint16_t& root) {
  // Filled from the key itself up towards its root.
  std::vector<const package::PackageKey*> chain;
  while (index >= kRootKeyCount) {
    const std::size_t entry = index - kRootKeyCount;
    // Table indexes count the roots first: with 5 roots, index 7 is entry 2 of body.keys.
    if (entry >= body.keys.size() || chain.size() > body.keys.size()) return false;
    chain.push_back(&body.keys[entry]);
    // Because a parent must have a smaller index, index falls on each round and the loop ends even
    // if the table's links form a circle.
    if (body.keys[entry].parent >= index) return false;  // parents come first
    index = body.keys[entry].parent;
  }
  root = static_cast<std::uint16_t>(index);
  // Walked backwards, since the outermost key was collected last and its name has to come first.
  for (auto key = chain.rbegin(); key != chain.rend(); ++key) AppendLevels((*key)->name, levels);
  return true;
}

bool IsDriveRoot(std::u16string_view folder) {
  return folder.size() == 3 && folder[1] == u':' && folder[2] == u'\\';
}

}  // namespace

std::u16string ProductKey::Path() const {
  for (const RootKey& r : kRootKeys) {
    if (r.handle == root) return Utf8ToUtf16(r.name) + u"\\" + subKey;
  }
  // A root missing from kRootKeys leaves the path without a root name.
  return subKey;
}

std::optional<ProductKey> FindProductKey(const package::PackageBody& body) {
  for (std::size_t i = 0; i < body.keys.size(); ++i) {
    if (body.keys[i].removeOnUndo == 0 || body.keys[i].view32 != 0) continue;
    std::vector<std::u16string> levels;
    std::uint16_t root = 0;
    // A broken parent chain rules out this entry alone; the search goes on with the next.
    if (!KeyLevels(body, i + kRootKeyCount, levels, root)) continue;
    const platform::KeyHandle handle = kRootKeys[root].handle;
    if (handle != platform::kHkeyLocalMachine && handle != platform::kHkeyCurrentUser) continue;
    // Exactly six levels, the five of the list and the id, so neither the list's own key nor a key
    // below the product's matches.
    if (levels.size() != kListLevels.size() + 1) continue;
    bool matches = true;
    for (std::size_t l = 0; l < kListLevels.size() && matches; ++l)
      matches = SameNameIgnoringCase(levels[l], kListLevels[l]);
    if (!matches) continue;
    ProductKey key{handle, {}};
    // Joins the package's own spelling of the levels, not the capitals of kListLevels.
    for (const std::u16string& level : levels) key.subKey += (key.subKey.empty() ? u"" : u"\\") + level;
    return key;
  }
  return std::nullopt;
}

std::optional<std::u16string> FolderFromInstallLocation(std::uint32_t type,
                                                        std::span<const std::uint8_t> data,
                                                        const ExpandText& expand) {
  if (type != platform::kRegSz && type != kRegExpandSz) return std::nullopt;
  std::u16string text;
  // Reads whole UTF-16 units: with 5 bytes, at takes 0 and 2 and the fifth byte is left out.
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    const char16_t c = GetU16(data, at);
    if (c == 0) break;
    text.push_back(c);
  }
  if (type == kRegExpandSz && text.find(u'%') != std::u16string::npos) {
    if (!expand) return std::nullopt;
    text = expand(text);
  }
  while (!text.empty() && text.back() == u'\\' && !IsDriveRoot(text)) text.pop_back();
  // "C:" names the drive's current folder, not its root.
  if (text.empty() || (text.size() == 2 && text[1] == u':')) return std::nullopt;
  // The check gets a copy that ends in a backslash, while the caller gets the text as trimmed
  // above.
  std::u16string asFolder = text;
  if (asFolder.back() != u'\\') asFolder.push_back(u'\\');
  if (!CheckInstallFolder(asFolder)) return std::nullopt;
  return text;
}

std::optional<PreviousInstallation> FindPreviousInstallation(platform::Platform& os,
                                                             const package::PackageBody& body,
                                                             const ExpandText& expand) {
  try {
    const std::optional<ProductKey> key = FindProductKey(body);
    if (!key) return std::nullopt;
    platform::KeyHandle handle = 0;
    if (os.OpenKey(key->root, key->subKey, platform::kKeyQueryValue, handle) != platform::kErrorSuccess) {
      return std::nullopt;
    }
    std::optional<std::u16string> folder;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The first query passes no buffer and learns the size; the second fetches the bytes.
    if (os.QueryValue(handle, u"InstallLocation", &type, nullptr, &size) == platform::kErrorSuccess &&
        size <= kMaxValueBytes) {
      std::vector<std::uint8_t> data(size);
      if (os.QueryValue(handle, u"InstallLocation", &type, data.data(), &size) == platform::kErrorSuccess) {
        // The value may have changed between the two queries, so the size is taken again, but
        // never beyond what the buffer holds.
        data.resize(std::min<std::size_t>(size, data.size()));
        folder = FolderFromInstallLocation(type, data, expand);
      }
    }
    os.CloseKey(handle);
    if (!folder) return std::nullopt;
    return PreviousInstallation{*folder, key->Path()};
  } catch (const std::exception&) {
    return std::nullopt;  // a machine that cannot be read proposes the default
  }
}

}  // namespace instkit::wizard
