#pragma once
// The byte layout of package format 2 that its reader (format2.cpp) and its writer
// (format2_writer.cpp) share; docs/package-format-2.md describes it for people.

#include <cstddef>
#include <cstdint>

namespace instkit::package::format2 {

// The head: magic, version, codec, codec properties, chunk size, chunk count, data size.
inline constexpr std::size_t kHeadFixedSize = 32;
// Each stored block's record: stored size, size, stored CRC, CRC (four 32-bit values).
inline constexpr std::size_t kBlockRecordSize = 16;
// The head's CRC-32 closes it.
inline constexpr std::size_t kHeadCrcSize = 4;
// The head for n chunks: the fixed part, the header block's and the tables' records, the
// chunks' records, the CRC.
inline constexpr std::size_t HeadSize(std::size_t chunks) {
  return kHeadFixedSize + (2 + chunks) * kBlockRecordSize + kHeadCrcSize;
}

// A section: type (16 bits), version (16 bits), length of the payload (32 bits), payload.
inline constexpr std::size_t kSectionHeadSize = 8;

enum class SectionType : std::uint16_t {
  Header = 1,   // the header block's one section: format 1's header fields
  Folders = 2,  // the tables' sections, in this order
  Objects = 3,
  Files = 4,
  Keys = 5,
  Values = 6,
  Shortcuts = 7,
  LogFolder = 8,  // optional: present when the package names a log folder
  Scope = 9,      // optional, in the header block after the header: whom the package is for
  Places = 10,    // optional, in the tables after the log folder: which folder entries are known places
  // The header block's, after Header (and Scope), both or neither:
  Languages = 11,      // the languages with their catalogs
  LanguageTexts = 12,  // each language's welcome and licence
  // The tables', optional, each present when the package has such items (registry_items.h).
  TypedValues = 13,
  PathEntries = 14,
  FileTypes = 15,
  UrlProtocols = 16,
  ShortcutDetails = 17,  // optional: present when a shortcut has more than format 1's fields
  Finish = 18,           // optional: the program the last page offers to start
  KeyViews = 19,         // optional: the keys that live in the 32-bit registry view
  // 20 is another kind's.
  ShortcutNames = 21,  // optional: shortcut names in languages beyond Russian and English
};
inline constexpr SectionType kLastSectionType = SectionType::ShortcutNames;
// Whether this reader knows a section type.
bool IsKnownSectionType(std::uint16_t type);
// Every section type is at version 1 in format version 2.
inline constexpr std::uint16_t kSectionVersion = 1;

// "folders", "files"...: how messages name a section type this reader knows.
const char* SectionName(SectionType type);

}  // namespace instkit::package::format2
