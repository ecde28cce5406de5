/*
 * Stores, restores and selects shortcut variants for languages other than Russian and English. The
 * writer flattens the per-shortcut lists into one run of entries, each carrying its shortcut's
 * index; the reader uses that index to hang the entry back on a shortcut table that must already
 * be filled. Selection then searches those lists and falls back to the two fixed variants.
 */
#include "package/shortcut_names.h"

#include <string>

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "lang/texts.h"
#include "records/counted_string.h"

namespace instkit::package {
namespace {

PackageFault FaultAt(const FieldAt& field, const std::string& why) {
  return PackageFault{field.name.Text() + " " + why, field.start};
}

// The flag decides which table the target indexes, so it is checked first; a 2 would otherwise
// pass as a file. With 4 folders and flag 0, target 3 passes and 4 is refused.
std::optional<PackageFault> CheckTarget(const ShortcutVariant& v, const TableSizes& tables, const FieldAt& at) {
  if (v.targetIsFile > 1) return FaultAt(at, "is refused: TargetIsFile is " + std::to_string(v.targetIsFile));
  const std::uint32_t limit = v.targetIsFile != 0 ? tables.files : tables.folders;
  if (v.target < limit) return std::nullopt;
  return FaultAt(at, "is " + std::to_string(v.target) + ", outside the " +
                         (v.targetIsFile != 0 ? "files (" : "folder table (") + std::to_string(limit) + ")");
}

}  // namespace

bool HasShortcutNames(const std::vector<PackageShortcut>& shortcuts) {
  for (const PackageShortcut& s : shortcuts) {
    if (!s.languages.empty()) return true;
  }
  return false;
}

void WriteShortcutNames(const std::vector<PackageShortcut>& shortcuts, OutputStream& out) {
  std::uint64_t count = 0;
  for (const PackageShortcut& s : shortcuts) count += s.languages.size();
  // Both limits are tested before the first byte goes out. 0x10000 shortcuts are allowed because
  // the last index is then 0xFFFF, which still fits the 16-bit field.
  if (count > 0xFFFFFFFFu || shortcuts.size() > 0x10000) throw Failure("Too many shortcut names");
  WriteU32(out, static_cast<std::uint32_t>(count));
  // Walking the table upwards yields the ascending indexes the reader insists on; a shortcut
  // without extra languages leaves no entry.
  for (std::size_t k = 0; k < shortcuts.size(); ++k) {
    for (const LanguageVariant& l : shortcuts[k].languages) {
      if (l.variant.name.size() > 0xFFFF) throw Failure("A shortcut name is longer than 65,535 UTF-16 units");
      WriteU16(out, static_cast<std::uint16_t>(k));
      WriteStreamString(Utf8ToUtf16(l.language), out);
      WriteStreamString(l.variant.name, out);
      WriteU8(out, l.variant.targetIsFile);
      WriteU16(out, l.variant.target);
    }
  }
}

std::optional<PackageFault> ReadShortcutNames(PackageCursor& in, std::vector<PackageShortcut>& shortcuts,
                                              const TableSizes& tables) {
  in.Begin({"the count", "shortcut names"});
  const std::uint32_t count = ReadU32(in);
  std::size_t previous = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    in.Begin({"Shortcut", "shortcut name", k});
    const std::uint16_t shortcut = ReadU16(in);
    in.Begin({"Language", "shortcut name", k});
    const std::u16string code = ReadStreamString(in);
    LanguageVariant l;
    in.Begin({"Name", "shortcut name", k});
    l.variant.name = ReadStreamString(in);
    in.Begin({"TargetIsFile", "shortcut name", k});
    l.variant.targetIsFile = ReadU8(in);
    in.Begin({"Target", "shortcut name", k});
    l.variant.target = ReadU16(in);

    // Equal to the previous index is fine, as one shortcut can have several languages: 0, 0, 2
    // passes, while 0, 2, 1 is refused at the 1. The bound must hold before the index is used
    // below.
    if (shortcut >= shortcuts.size() || shortcut < previous) {
      return FaultAt(in.Of("Shortcut"), "is " + std::to_string(shortcut) + ", not a shortcut at or after " +
                                            std::to_string(previous) + " (the package has " +
                                            std::to_string(shortcuts.size()) + " shortcuts)");
    }
    previous = shortcut;
    l.language = Utf16ToUtf8(code);
    std::vector<LanguageVariant>& languages = shortcuts[shortcut].languages;
    bool again = false;
    // Looks through what the shortcut already holds, so its list must be empty before the first
    // entry, or a repeated read would refuse its own codes.
    for (const LanguageVariant& other : languages) again = again || other.language == l.language;
    // Russian and English live in the fixed variant slots; an entry for "ru" here would never be
    // selected.
    if (!lang::IsLanguageCode(l.language) || l.language == "ru" || l.language == "en" || again) {
      return FaultAt(in.Of("Language"), "is refused: a language code other than ru and en, once per shortcut");
    }
    // The extension is added for the check only; the stored name stays without it.
    if (Result<> name = CheckRelativeName(l.variant.name + u".lnk"); !name) {
      return FaultAt(in.Of("Name"), "is refused: " + name.problem().text);
    }
    if (auto bad = CheckTarget(l.variant, tables, in.Of("Target"))) return bad;
    // Appended only after its checks, but entries accepted before a later fault remain in
    // shortcuts, so a caller given a fault holds a partly filled table.
    languages.push_back(std::move(l));
  }
  return std::nullopt;
}

const ShortcutVariant& ShortcutVariantFor(const PackageShortcut& shortcut, std::string_view language,
                                          std::uint8_t langIndex) {
  // langIndex counts only when there is no code. With one, a shortcut lacking "de" gives "de" its
  // English variant, and "en" reaches the same slot through the final return. The result refers
  // into shortcut.
  if (language.empty()) return shortcut.variant[langIndex == 0 ? 0 : 1];
  if (language == "ru") return shortcut.variant[0];
  for (const LanguageVariant& l : shortcut.languages) {
    if (l.language == language) return l.variant;
  }
  return shortcut.variant[1];
}

}  // namespace instkit::package
