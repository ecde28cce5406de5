#pragma once
// The installation package: the data model shared by the stub's reader and the
// publisher's builder. The byte layout lives in package_reader / package_writer.
//
// Indices follow the folder and key tables: folder index 0 the all-users programs
// folder, 1 the all-users desktop, 2 the installation folder, 3 + k the k-th package
// folder; key index 0..4 the root keys, 5 + k the k-th package key.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/texts.h"

#include "package/registry_item_types.h"
#include "package/shell_items.h"
#include "package/value_kind.h"
#include "records/tables.h"

namespace instkit::package {

// The inflated package must stay below 2 GiB: positions in it, the progress range
// among them, are used as 32-bit values.
inline constexpr std::uint64_t kMaxPackageSize = 0x7FFFFFFF;

// Fields 1 to 9 of the package, in stored order. Slot 0 is Russian, slot 1 English.
// One of a format 2 package's languages: its catalog and what the manifest gives for it.
struct PackageLanguage {
  lang::Catalog catalog;
  std::u16string welcome;
  std::vector<std::uint8_t> license;  // the bytes of a text file, or empty (no licence page)

  bool operator==(const PackageLanguage&) const = default;
};

struct PackageHeader {
  std::u16string title;
  std::vector<std::uint8_t> icon;  // an ICO file, or empty
  std::u16string welcome[2];
  std::vector<std::uint8_t> license[2];  // the bytes of a text file, or empty
  std::uint8_t showUserData = 0;
  std::u16string defaultFolder;
  std::int64_t totalSize = 0;
  // Format 2's languages, in the manifest's order (the first is the fallback), each with
  // its catalog, welcome and licence (sections 11 and 12). Empty for format 1 and for a
  // format 2 package that carries none: the setup then speaks its built-in Russian and
  // English with welcome and license above.
  std::vector<PackageLanguage> languages;

  bool operator==(const PackageHeader&) const = default;
};

struct PackageFolder {
  std::u16string name;  // relative to its parent; may hold several levels
  std::uint16_t parent = 2;
  // Non-zero: the folder is a known place (records/places.h), resolved on the machine; its
  // name is then the place's id and its parent the installation folder, which only the
  // places section of format 2 gives a meaning (format 1 has no places).
  std::uint8_t place = 0;

  bool operator==(const PackageFolder&) const = default;
};

struct PackageFile {
  std::u16string name;  // relative to its folder
  std::uint16_t folder = 2;
  std::int64_t size = 0;  // bytes of Data; 0 or below is an empty file

  bool operator==(const PackageFile&) const = default;
};

struct PackageKey {
  std::u16string name;  // relative to its parent; may hold several levels
  std::uint16_t parent = 2;
  std::uint8_t removeOnUndo = 0;
  // Format 2 only: 1 when the key lives in the 32-bit registry view (KEY_WOW64_32KEY),
  // 0 for the 64-bit one. A key below another key is in that key's view.
  std::uint8_t view32 = 0;

  bool operator==(const PackageKey&) const = default;
};

struct PackageValue {
  std::u16string name;  // empty: the key's default value
  std::uint16_t key = 0;
  std::uint8_t kind = 0;         // a ValueKind, or 8..255 (value_kind.h)
  std::u16string textData;       // payload Text, or the text before of TextPair
  std::uint32_t numberData = 0;  // payload Number only
  std::u16string textAfter{};    // payload TextPair only: the text after

  bool operator==(const PackageValue&) const = default;
};

struct ShortcutVariant {
  std::u16string name;  // without ".lnk"
  std::uint8_t targetIsFile = 0;
  std::uint16_t target = 0;  // a folder index, or a file number when targetIsFile

  bool operator==(const ShortcutVariant&) const = default;
};

// A shortcut's name and target in a language of the package beyond format 1's two
// (format 2 only; shortcut_names.h).
struct LanguageVariant {
  std::string language;  // a language code (lang::IsLanguageCode), neither "ru" nor "en"
  ShortcutVariant variant;

  bool operator==(const LanguageVariant&) const = default;
};

struct PackageShortcut {
  ShortcutVariant variant[2];  // 0 Russian, 1 English
  std::uint16_t folder = 0;
  ShortcutDetails details;  // format 2 only; format 1's links are plain
  std::vector<LanguageVariant> languages;  // format 2 only: the other languages' variants

  bool operator==(const PackageShortcut&) const = default;
};

// The body without file contents: what the validator, `list` and the builder need.
struct PackageBody {
  std::vector<PackageFolder> folders;
  std::vector<PackageFile> files;
  std::vector<PackageKey> keys;
  std::vector<PackageValue> values;
  std::vector<PackageShortcut> shortcuts;
  std::optional<std::uint16_t> logFolder;
  // Format 2 only (registry_items.h): empty in every format 1 package.
  RegistryItems items;
  std::optional<FinishRun> finish;  // format 2 only: the program the last page offers to start

  bool operator==(const PackageBody&) const = default;
};

}  // namespace instkit::package
