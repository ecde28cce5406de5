/*
 * Reads a format 2 package: its head, the header block with scope and languages, the tables, and
 * the data chunks. ReadPackage2Head comes first, since the block positions, sizes and checksums it
 * returns are what the other readers work from. Blocks are checked against their stored CRC-32,
 * decompressed, and checked again; Sections then walks the header block and the tables section by
 * section. Faults found inside a block travel as BlockFault with their byte position and leave the
 * block's reader as DamagedData, while parts of an unfamiliar kind are reported as
 * UnknownPackagePart. ValidatePackage2 runs these steps in order and returns the first fault as a
 * result.
 */
#include "package/format2.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "base/text.h"
#include "lang/texts.h"
#include "package/block_codec.h"
#include "package/x86_filter.h"
#include "package/format2_layout.h"
#include "package/package_reader.h"
#include "package/package_scope.h"
#include "package/registry_items.h"
#include "package/shell_items_format.h"
#include "package/shortcut_names.h"
#include "records/byte_stream.h"
#include "records/places.h"
#include "records/tables.h"
#include "records/counted_string.h"

namespace instkit::package {
namespace format2 {

// The names go into error messages. A number outside the enum falls through the switch to
// "unknown".
const char* SectionName(SectionType type) {
  switch (type) {
    case SectionType::Header:
      return "header";
    case SectionType::Folders:
      return "folders";
    case SectionType::Objects:
      return "objects";
    case SectionType::Files:
      return "files";
    case SectionType::Keys:
      return "keys";
    case SectionType::Values:
      return "values";
    case SectionType::Shortcuts:
      return "shortcuts";
    case SectionType::LogFolder:
      return "log folder";
    case SectionType::Scope:
      return "scope";
    case SectionType::Places:
      return "places";
    case SectionType::Languages:
      return "languages";
    case SectionType::LanguageTexts:
      return "language texts";
    case SectionType::TypedValues:
      return "typed values";
    case SectionType::PathEntries:
      return "Path entries";
    case SectionType::FileTypes:
      return "file types";
    case SectionType::UrlProtocols:
      return "URL protocols";
    case SectionType::ShortcutDetails:
      return "shortcut details";
    case SectionType::Finish:
      return "finish";
    case SectionType::KeyViews:
      return "key views";
    case SectionType::ShortcutNames:
      return "shortcut names";
  }
  return "unknown";
}

// The types run without a gap from 1 to KeyViews, and ShortcutNames is accepted separately. A new
// section type must be let in here, or Sections::Open reports it as unknown even when a reader for
// it exists.
bool IsKnownSectionType(std::uint16_t type) {
  return (type >= 1 && type <= static_cast<std::uint16_t>(SectionType::KeyViews)) ||
         type == static_cast<std::uint16_t>(SectionType::ShortcutNames);
}

}  // namespace format2

namespace {
using format2::SectionType;

// Takes the signed 64-bit read as unsigned. A value with the top bit set becomes a huge size,
// which the object table's comparison with the data size then refuses.
std::uint64_t GetU64Read(InputStream& in) { return static_cast<std::uint64_t>(ReadI64(in)); }

// Fixed width of eight digits, filled from the right: 0x1a2b gives "00001a2b".
std::string Hex(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return s;
}

// The stored bytes of a block; the head's reader has checked that they lie inside.
std::span<const std::uint8_t> StoredBytes(const StoredBlock& block, std::span<const std::uint8_t> resource) {
  return resource.subspan(static_cast<std::size_t>(block.offset), block.storedSize);
}

// Looks at the compressed bytes alone, so damage in the stored data is found without decompressing
// anything.
void CheckStoredCrc(const StoredBlock& block, std::span<const std::uint8_t> resource, const std::string& what) {
  const std::uint32_t crc = Crc32(StoredBytes(block, resource));
  if (crc != block.storedCrc) {
    throw DamagedData("CRC-32 of " + what + "'s compressed bytes is " + Hex(crc) + ", the head says " +
                      Hex(block.storedCrc));
  }
}

// The order of checks is: the stored bytes' CRC, decoding, undoing the filter, then the CRC of the
// result. chunk is false for the header block and the tables, to which the x86 filter is not
// applied whatever the head says. decoded, when given, hears of progress for unfiltered data.
void DecodeChecked(const Package2Head& head, const StoredBlock& block, std::span<const std::uint8_t> resource,
                   std::span<std::uint8_t> out, const std::string& what, bool chunk = false,
                   const DecodeProgress& decoded = {}) {
  CheckStoredCrc(block, resource, what);
  // The CRC-32 of the decompressed bytes goes along with the decoding, over bytes still in
  // the cache. A filtered chunk is told of no bytes before its end: the decoder reads its
  // earlier output as it goes, so the filter can only be undone once it is whole.
  const bool filtered = chunk && head.filter == DataFilter::X86;
  std::uint32_t crc = 0;
  std::size_t summed = 0;
  // n is the total decoded so far, not the size of the last step. Calls with 100 and then 250 sum
  // bytes 0 to 99 and then 100 to 249, carrying the CRC on from one to the next. The bytes are
  // summed before the listener is told of them.
  const DecodeProgress step = [&](std::size_t n) {
    crc = Crc32(out.subspan(summed, n - summed), crc);
    summed = n;
    decoded(n);
  };
  // Without a listener an empty progress is passed, as step would otherwise call an empty decoded.
  // It also lets LZMA decode in one go.
  DecodeBlock(head.codec, head.codecProps, StoredBytes(block, resource), out, what,
              decoded && !filtered ? step : DecodeProgress{});
  // Must come after the whole decoding and before the final CRC, because the head's CRC is that of
  // the unfiltered bytes.
  if (filtered) X86FilterDecode(out);
  // Sums what step has not seen. That is the whole block when there was no progress, and otherwise
  // the last stretch, which the LZMA decoder does not report. A listener therefore learns of the
  // end from the return, not from a last call.
  crc = Crc32(out.subspan(summed), crc);
  if (crc != block.crc) {
    throw DamagedData("CRC-32 of " + what + "'s decompressed bytes is " + Hex(crc) + ", the head says " +
                      Hex(block.crc));
  }
}

std::vector<std::uint8_t> DecodeWhole(const Package2Head& head, const StoredBlock& block,
                                      std::span<const std::uint8_t> resource, const std::string& what) {
  // The size comes from the head, whose reader has limited it for the header block and the tables,
  // so a damaged size cannot ask for unlimited memory.
  std::vector<std::uint8_t> out(block.size);
  DecodeChecked(head, block, resource, out, what);
  return out;
}

// A fault found in a decompressed block, thrown with where it lies.
class BlockFault : public DamagedData {
 public:
  BlockFault(const std::string& message, std::uint64_t at) : DamagedData(message), at_(at) {}
  std::uint64_t At() const { return at_; }

 private:
  // Counted in the decompressed block, not in the package. The block readers' catch clauses append
  // it to the message.
  std::uint64_t at_;
};

// Reads the sections of one decompressed block in their fixed order.
class Sections {
 public:
  // Keeps a view of the block, so the decompressed bytes must outlive this object; both users
  // declare their buffer first.
  Sections(std::span<const std::uint8_t> block, const char* blockName)
      : block_(block), reader_(block), cursor_(reader_), blockName_(blockName) {}

  PackageCursor& Cursor() { return cursor_; }
  bool AtEnd() const { return reader_.AtEnd(); }

  // Reads the next section's head: it must be `expected` (or, when optional, the block
  // may end or a later known section follow instead: false, nothing read). A type this
  // reader does not know, or a version, is named.
  bool Open(SectionType expected, bool optional = false) {
    // A block that ends here simply lacks the optional section.
    if (optional && AtEnd()) return false;
    // An optional section that is absent: the next one is of a later type.
    if (optional) {
      const auto at = static_cast<std::size_t>(cursor_.Position());
      // Peeks at the type without moving the cursor. A known later type means the expected section
      // is absent. An earlier or an unknown type, or a single leftover byte, falls through to the
      // read below, which reports it. This is why callers must open optional sections in ascending
      // order of type.
      if (block_.size() - at >= 2) {
        const std::uint16_t next = GetU16(block_, at);
        if (next > static_cast<std::uint16_t>(expected) && format2::IsKnownSectionType(next)) return false;
      }
    }
    const std::uint64_t at = cursor_.Position();
    cursor_.Begin({"the section type"});
    const std::uint16_t type = ReadU16(cursor_);
    if (!format2::IsKnownSectionType(type)) {
      throw UnknownPackagePart("Section type " + std::to_string(type) + " at byte " + std::to_string(at) + " of " +
                               blockName_ + " is not known");
    }
    const auto found = static_cast<SectionType>(type);
    // An optional section that is absent: a later one may stand here.
    if (optional && found > expected) {
      reader_.Seek(at);
      return false;
    }
    // Reached by a known type in the wrong place: an earlier or repeated section, or any other one
    // where a required section belongs.
    if (found != expected) {
      throw BlockFault(std::string("The ") + format2::SectionName(found) + " section stands where the " +
                           format2::SectionName(expected) + " section belongs",
                       at);
    }
    cursor_.Begin({"the section version"});
    const std::uint16_t version = ReadU16(cursor_);
    if (version != format2::kSectionVersion) {
      throw UnknownPackagePart("Version " + std::to_string(version) + " of the " + format2::SectionName(found) +
                               " section is not known (this reader knows version " +
                               std::to_string(format2::kSectionVersion) + ")");
    }
    cursor_.Begin({"the section length"});
    const std::uint32_t length = ReadU32(cursor_);
    // Compares with what remains after the length field, so end_ cannot lie beyond the block.
    if (length > reader_.Size() - cursor_.Position()) {
      throw BlockFault(std::string("The ") + format2::SectionName(found) + " section's length " +
                           std::to_string(length) + " runs past the end of " + blockName_,
                       at);
    }
    // Set once all checks have passed. Close, Left and Count all refer to the section opened last,
    // so an open section has to be finished before the next Open.
    type_ = found;
    end_ = cursor_.Position() + length;
    return true;
  }

  // The section read must end exactly where its length says.
  void Close() {
    // Reads are bounded by the block, not by the section, so entries that run into the next
    // section are noticed here. The same test finds bytes the entries left unread.
    if (cursor_.Position() != end_) {
      throw BlockFault(std::string("The ") + format2::SectionName(type_) + " section's entries end at byte " +
                           std::to_string(cursor_.Position()) + ", its length says " + std::to_string(end_),
                       cursor_.Position());
    }
  }

  // Bytes left in the open section; before the first, in the block.
  std::uint64_t Left() const { return end_ - cursor_.Position(); }

  // A 32-bit entry count, at most `most`, and no more entries than the section's bytes
  // can hold at `minEntry` bytes each.
  std::uint32_t Count(const char* name, std::uint32_t most, std::size_t minEntry) {
    // name must begin with "the ", because the messages skip its first four characters: "the
    // folder count" becomes "The folder count 9 exceeds ...".
    cursor_.Begin({name});
    const std::uint64_t at = cursor_.Position();
    const std::uint32_t count = ReadU32(cursor_);
    if (count > most) {
      throw BlockFault(std::string("The ") + (name + 4) + " " + std::to_string(count) + " exceeds " +
                           std::to_string(most),
                       at);
    }
    // Stops an absurd count before any entry is read. With 100 bytes left after the count and at
    // least 4 bytes per entry, 25 entries are accepted and 26 refused.
    if (count > Left() / minEntry) {
      throw BlockFault(std::string("The ") + (name + 4) + " " + std::to_string(count) + " does not fit in the " +
                           format2::SectionName(type_) + " section's " + std::to_string(Left()) + " bytes",
                       at);
    }
    return count;
  }

 private:
  std::span<const std::uint8_t> block_;
  MemoryReader reader_;
  PackageCursor cursor_;
  const char* blockName_;
  SectionType type_ = SectionType::Header;
  std::uint64_t end_ = 0;
};

// Sections 11 and 12 of the header block: the languages with their catalogs, then each
// one's welcome and licence. Text keys are stored by name, so a key this reader does not
// know is named (a newer builder's), and one it misses is damage.
void ReadLanguages(Sections& s, PackageHeader& header) {
  PackageCursor& c = s.Cursor();
  // The two language sections come together or not at all. With neither, header.languages stays
  // empty and that is no fault.
  if (!s.Open(SectionType::Languages, true)) {
    if (s.Open(SectionType::LanguageTexts, true)) {
      throw BlockFault("The language texts section stands without the languages section", c.Position());
    }
    return;
  }
  c.Begin({"the text key count"});
  const std::uint16_t keyCount = ReadU16(c);
  // Maps a position in the stored key list to a TextKey. The texts of every language follow in
  // this stored order, which need not be the enum's.
  std::vector<lang::TextKey> order;
  std::vector<bool> seen(lang::kTextKeyCount, false);
  for (std::uint16_t k = 0; k < keyCount; ++k) {
    c.Begin({"Name", "text key", k});
    const std::uint64_t at = c.Position();
    const std::string name = Utf16ToUtf8(ReadStreamString(c));
    const auto key = lang::KeyNamed(name);
    if (!key) throw UnknownPackagePart("The text key \"" + name + "\" of the languages section is not known");
    if (seen[static_cast<std::size_t>(*key)]) throw BlockFault("The text key \"" + name + "\" stands twice", at);
    seen[static_cast<std::size_t>(*key)] = true;
    order.push_back(*key);
  }
  // Names are known and distinct by now, so a count equal to kTextKeyCount already means that none
  // is missing. The loop is needed just to name the first missing one.
  if (keyCount != lang::kTextKeyCount) {
    for (const lang::KeyInfo& info : lang::Keys()) {
      if (!seen[static_cast<std::size_t>(info.key)]) {
        throw BlockFault("The languages section has no text key \"" + std::string(info.name) + "\"", c.Position());
      }
    }
  }
  c.Begin({"the language count"});
  const std::uint64_t countAt = c.Position();
  const std::uint16_t languages = ReadU16(c);
  if (languages == 0) throw BlockFault("The languages section holds no language", countAt);
  for (std::uint16_t l = 0; l < languages; ++l) {
    PackageLanguage language;
    lang::Catalog& catalog = language.catalog;
    c.Begin({"Code", "language", l});
    const std::uint64_t at = c.Position();
    catalog.code = Utf16ToUtf8(ReadStreamString(c));
    c.Begin({"Name", "language", l});
    catalog.nativeName = ReadStreamString(c);
    c.Begin({"Flags", "language", l});
    const std::uint8_t flags = ReadU8(c);
    // Bit 0, right to left, is the one known flag; a value such as 3 is refused rather than read
    // as 1.
    if ((flags & ~1u) != 0) {
      throw UnknownPackagePart("Flags " + std::to_string(flags) + " of language " + std::to_string(l) + " are not known");
    }
    catalog.rightToLeft = (flags & 1) != 0;
    c.Begin({"LanguageId", "language", l});
    catalog.languageId = ReadU16(c);
    for (std::uint16_t k = 0; k < keyCount; ++k) {
      c.Begin({"Text", "language", l});
      catalog[order[k]] = ReadStreamString(c);
    }
    // Applies the same rules to the code, name, texts and placeholders as for a catalog elsewhere,
    // so the languages that reach the header have a usable text for every key.
    if (const auto fault = lang::CatalogFault(catalog)) throw BlockFault(*fault, at);
    // Codes must be unique, since FindByCode and the recorded uninstall language select by code.
    for (const PackageLanguage& other : header.languages) {
      if (other.catalog.code == catalog.code) {
        throw BlockFault("The language \"" + catalog.code + "\" stands twice", at);
      }
    }
    header.languages.push_back(std::move(language));
  }
  s.Close();

  if (!s.Open(SectionType::LanguageTexts, true)) {
    throw BlockFault("The languages section stands without the language texts section", c.Position());
  }
  c.Begin({"the language count"});
  const std::uint64_t at = c.Position();
  // The entries that follow carry no language code. They belong to the languages by position, so
  // the counts must agree.
  if (ReadU16(c) != header.languages.size()) {
    throw BlockFault("The language texts section's count differs from the languages section's", at);
  }
  for (std::size_t l = 0; l < header.languages.size(); ++l) {
    const auto index = static_cast<std::uint32_t>(l);
    c.Begin({"Welcome", "language", index});
    header.languages[l].welcome = ReadStreamString(c);
    c.Begin({"License", "language", index});
    header.languages[l].license = ReadSizedBlock(c);
  }
  s.Close();
}

// Turns the result of a Check function into an exception: nothing happens without a fault, and a
// fault ends the walk with its own position.
void Refuse(const std::optional<PackageFault>& fault) {
  if (fault) throw BlockFault(fault->message, fault->offset);
}

// The places section: count (2), then {folder index (2), place (1)}. Each entry names a
// folder entry of the package, each at most once, each place at most once; the folder
// entry must read as the writer writes a place: the place's id as its name (which the
// folder reader ends with a backslash), the installation folder as its parent.
void ReadPlaces(Sections& s, PackageBody& b) {
  PackageCursor& c = s.Cursor();
  c.Begin({"the place count"});
  const std::uint64_t countAt = c.Position();
  const std::uint16_t count = ReadU16(c);
  // An entry takes 3 bytes, a folder index of 2 and a place of 1. A section with no entries is
  // refused as well: a package without places leaves the section out.
  if (count == 0 || count > kLastPlace || count > s.Left() / 3) {
    throw BlockFault("The place count " + std::to_string(count) + " is not 1 to " + std::to_string(kLastPlace) +
                         " entries inside the section",
                     countAt);
  }
  std::array<bool, kLastPlace + 1> seen{};
  for (std::uint16_t k = 0; k < count; ++k) {
    c.Begin({"Place", "place entry", k});
    const std::uint64_t at = c.Position();
    const std::uint16_t folder = ReadU16(c);
    const std::uint8_t number = ReadU8(c);
    const std::optional<Place> place = PlaceOf(number);
    if (!place) throw UnknownPackagePart("Place " + std::to_string(number) + " is not known");
    // Folder indices count the fixed folders first and the package's own after them. Testing the
    // lower limit first keeps the subtraction from going below zero.
    if (folder < kFixedFolderCount || static_cast<std::size_t>(folder - kFixedFolderCount) >= b.folders.size())
      throw BlockFault("Place entry " + std::to_string(k) + " names folder " + std::to_string(folder) +
                           ", outside the package's folders",
                       at);
    PackageFolder& f = b.folders[folder - kFixedFolderCount];
    const std::string_view id = InfoOf(*place).id;
    // seen catches one place given to two folders, and a nonzero f.place catches one folder given
    // two places. The name is compared with the backslash the folder reader has added.
    if (seen[number] || f.place != 0 || f.parent != kInstallFolder ||
        f.name != std::u16string(id.begin(), id.end()) + u"\\") {  // the reader ends names with "\\"
      throw BlockFault("Place entry " + std::to_string(k) + " (" + std::string(id) + ", folder " +
                           std::to_string(folder) + ") is listed twice or its folder entry is not the place's",
                       at);
    }
    seen[number] = true;
    f.place = number;
  }
}

// The optional sections of registry_items.h, each in its place after the log folder.
// The typed values are logged with the plain ones, so both together stay countable.
void ReadRegistryItems(Sections& s, const TableSizes& tables, PackageBody& b) {
  PackageCursor& c = s.Cursor();
  RegistryItems& items = b.items;
  if (s.Open(SectionType::TypedValues, true)) {
    // The plain values number at most 0xFFFF, so this cannot go below zero. With 65000 plain
    // values there is room for 535 typed ones.
    const auto most = static_cast<std::uint32_t>(0xFFFF - b.values.size());
    const std::uint32_t count = s.Count("the typed value count", most, 4);
    for (std::uint32_t v = 0; v < count; ++v) {
      items.values.push_back(ReadTypedValue(c, v));
      // Checked right after reading, while the cursor still stands at the entry, as with the
      // entries of the sections below. tables must already hold the final folder, file and key
      // counts.
      Refuse(CheckTypedValue(items.values.back(), tables, c));
    }
    s.Close();
  }
  if (s.Open(SectionType::PathEntries, true)) {
    const std::uint32_t count = s.Count("the Path entry count", 0xFFFF, 3);
    for (std::uint32_t k = 0; k < count; ++k) {
      items.paths.push_back(ReadPathEntry(c, k));
      Refuse(CheckPathEntry(items.paths.back(), tables, c));
    }
    s.Close();
  }
  if (s.Open(SectionType::FileTypes, true)) {
    const std::uint32_t count = s.Count("the file type count", 0xFFFF, 14);
    for (std::uint32_t k = 0; k < count; ++k) {
      items.fileTypes.push_back(ReadFileType(c, k));
      Refuse(CheckFileType(items.fileTypes.back(), tables, c));
    }
    s.Close();
  }
  if (s.Open(SectionType::UrlProtocols, true)) {
    const std::uint32_t count = s.Count("the URL protocol count", 0xFFFF, 8);
    for (std::uint32_t k = 0; k < count; ++k) {
      items.urlProtocols.push_back(ReadUrlProtocol(c, k));
      Refuse(CheckUrlProtocol(items.urlProtocols.back(), tables, c));
    }
    s.Close();
  }
}

// The keys in the 32-bit registry view: their indices, ascending. A key below another key
// is in that key's view, so a listed key's parent key is listed and an unlisted key's is
// not.
void ReadKeyViews(Sections& s, PackageBody& b) {
  PackageCursor& c = s.Cursor();
  // No more entries than keys can be listed, as the indices must rise. A package without keys
  // therefore has no valid key views section.
  const std::uint32_t count = s.Count("the key view count", static_cast<std::uint32_t>(b.keys.size()), 2);
  if (count == 0) throw BlockFault("The key views section lists no key", c.Position());
  std::uint16_t last = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    c.Begin({"Key", "key view entry", k});
    const std::uint64_t at = c.Position();
    const std::uint16_t index = ReadU16(c);
    // Accepts package keys alone, not the root keys numbered before them. Requiring an index above
    // the last one enforces the order and rules out duplicates at once.
    if (index < kRootKeyCount || static_cast<std::size_t>(index - kRootKeyCount) >= b.keys.size() || index <= last) {
      throw BlockFault("Key view entry " + std::to_string(k) + " names key " + std::to_string(index) +
                           ", not a package key after the one before",
                       at);
    }
    last = index;
    b.keys[index - kRootKeyCount].view32 = 1;
  }
  // Comparing each key with its direct parent is enough: with every link in agreement, a whole
  // branch shares one view. Keys directly below a root key may choose either view. This needs all
  // entries applied first, so it cannot be part of the loop above.
  for (std::size_t k = 0; k < b.keys.size(); ++k) {
    const PackageKey& key = b.keys[k];
    // Parents come before their keys (the keys section's check).
    if (key.parent >= kRootKeyCount && b.keys[key.parent - kRootKeyCount].view32 != key.view32) {
      throw BlockFault("Key " + std::to_string(k + kRootKeyCount) + " is in another registry view than its parent key " +
                           std::to_string(key.parent),
                       c.Position());
    }
  }
}

// The walk of the tables; throws BlockFault, UnknownPackagePart, StreamReadError.
Package2Tables WalkTables(const Package2Head& head, Sections& s) {
  Package2Tables t;
  PackageBody& b = t.body;
  PackageCursor& c = s.Cursor();
  TableSizes tables;

  // The result can be ignored for a required section: Open returns true or throws.
  s.Open(SectionType::Folders);
  const std::uint32_t folders = s.Count("the folder count", kMaxPackageFolders, 4);
  // Added to what TableSizes starts with rather than assigned, because folder indices also cover
  // the fixed folders. The keys further down are treated alike, while file indices start at zero.
  // The sections are read in this order so that later entries can be checked against complete
  // counts.
  tables.folders += folders;
  for (std::uint32_t k = 0; k < folders; ++k) {
    b.folders.push_back(ReadPackageFolder(c, k));
    Refuse(CheckFolder(b.folders.back(), k, c));
  }
  s.Close();

  s.Open(SectionType::Objects);
  const std::uint32_t objects = s.Count("the object count", 0xFFFF, 8);
  // Objects are stored as sizes alone; their offsets are the running sum. Sizes 60 and 40 in 100
  // bytes of data give offsets 0 and 60, and a second size of 41 would be refused.
  std::uint64_t offset = 0;
  for (std::uint32_t o = 0; o < objects; ++o) {
    c.Begin({"Size", "object", o});
    const std::uint64_t at = c.Position();
    const std::uint64_t size = GetU64Read(c);
    if (size == 0 || size > head.dataSize - offset) {
      throw BlockFault("Size of object " + std::to_string(o) + " is " + std::to_string(size) +
                           (size == 0 ? ", an object holds at least one byte"
                                      : ", past the end of the data (" + std::to_string(head.dataSize) + " bytes)"),
                       at);
    }
    t.objects.push_back(StoredObject{offset, size, kNoObject});
    offset += size;
  }
  // The objects must cover the data completely. Too much was refused in the loop, so this catches
  // data that belongs to no object.
  if (offset != head.dataSize) {
    throw BlockFault("The objects hold " + std::to_string(offset) + " bytes, the head's data " +
                         std::to_string(head.dataSize),
                     c.Position());
  }
  s.Close();

  s.Open(SectionType::Files);
  const std::uint32_t files = s.Count("the file count", 0xFFFF, 16);
  tables.files = files;
  // The lowest object no file has used yet. New objects must appear in rising order, while earlier
  // ones may be used again: 0, 1, 0, 2 is accepted, but 0, 2 is refused because 1 is the next new
  // one.
  std::uint32_t nextObject = 0;
  std::uint64_t installed = 0;
  for (std::uint32_t j = 0; j < files; ++j) {
    b.files.push_back(ReadPackageFileHead(c, j));
    const PackageFile& file = b.files.back();
    c.Begin({"Object", "file", j});
    const std::uint64_t at = c.Position();
    const std::uint32_t object = ReadU32(c);
    Refuse(CheckFile(file, tables, c));
    const std::string name = "Object of file " + std::to_string(j) + " is " + std::to_string(object);
    // A file without data must say so with kNoObject, since objects hold at least one byte.
    if (file.size <= 0) {
      if (object != kNoObject) throw BlockFault(name + ", but the file has no data", at);
    } else if (object >= t.objects.size()) {
      throw BlockFault(name + ", outside the object table (" + std::to_string(t.objects.size()) + " objects)", at);
    } else if (object > nextObject) {
      throw BlockFault(name + ", but object " + std::to_string(nextObject) + " is the next new one", at);
    } else if (t.objects[object].size != static_cast<std::uint64_t>(file.size)) {
      throw BlockFault(name + " of " + std::to_string(t.objects[object].size) + " bytes, the file has " +
                           std::to_string(file.size),
                       at);
    } else {
      // The first use records which file introduces the object; later files that share it leave
      // firstFile alone.
      if (object == nextObject) {
        t.objects[object].firstFile = j;
        ++nextObject;
      }
      // Counts the bytes per file, so an object shared by three files counts three times. The
      // limit is on what gets installed, not on the data stored in the package.
      installed += static_cast<std::uint64_t>(file.size);
      if (installed > kMaxPackageSize) {
        throw BlockFault("The files hold 2 GiB or more (file " + std::to_string(j) + " passes the limit)", at);
      }
    }
    // One entry per file, also for files without data, so fileObject can be indexed like b.files.
    t.fileObject.push_back(file.size <= 0 ? kNoObject : object);
  }
  // As new objects come in order, nextObject is also the number of objects used. A smaller number
  // than the table's means that object nextObject has no file.
  if (nextObject != t.objects.size()) {
    throw BlockFault("Object " + std::to_string(nextObject) + " is used by no file", c.Position());
  }
  s.Close();

  s.Open(SectionType::Keys);
  const std::uint32_t keys = s.Count("the key count", kMaxPackageKeys, 5);
  tables.keys += keys;
  for (std::uint32_t k = 0; k < keys; ++k) {
    b.keys.push_back(ReadPackageKey(c, k));
    Refuse(CheckKey(b.keys.back(), k, c));
  }
  s.Close();

  s.Open(SectionType::Values);
  const std::uint32_t values = s.Count("the value count", 0xFFFF, 5);
  for (std::uint32_t v = 0; v < values; ++v) {
    b.values.push_back(ReadPackageValue(c, v));
    Refuse(CheckValue(b.values.back(), tables, c));
  }
  s.Close();

  s.Open(SectionType::Shortcuts);
  const std::uint32_t shortcuts = s.Count("the shortcut count", 0xFFFF, 14);
  for (std::uint32_t k = 0; k < shortcuts; ++k) {
    b.shortcuts.push_back(ReadPackageShortcut(c, k));
    Refuse(CheckShortcut(b.shortcuts.back(), tables, c));
  }
  s.Close();

  // From here on the sections are optional. Each Open leaves a later section unread for the Open
  // that expects it, so these blocks must keep the order of the section types.
  if (s.Open(SectionType::LogFolder, true)) {
    c.Begin({"LogFolder"});
    b.logFolder = ReadU16(c);
    Refuse(CheckLogFolder(*b.logFolder, tables, c));
    s.Close();
  }
  if (s.Open(SectionType::Places, true)) {
    ReadPlaces(s, b);
    s.Close();
  }
  ReadRegistryItems(s, tables, b);
  if (s.Open(SectionType::ShortcutDetails, true)) {
    c.Begin({"the shortcut count"});
    const std::uint64_t at = c.Position();
    const std::uint32_t count = ReadU32(c);
    // The details are matched to the shortcuts by position, so there must be one entry for each,
    // including shortcuts with nothing special.
    if (count != b.shortcuts.size()) {
      throw BlockFault("The shortcut details' count " + std::to_string(count) +
                           " is not the shortcut count " + std::to_string(b.shortcuts.size()),
                       at);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      b.shortcuts[k].details = ReadShortcutDetails(c, k);
      Refuse(CheckShortcutDetails(b.shortcuts[k].details, tables, c));
    }
    s.Close();
  }
  if (s.Open(SectionType::Finish, true)) {
    b.finish = ReadFinishRun(c);
    Refuse(CheckFinishRun(*b.finish, tables, c));
    s.Close();
  }
  if (s.Open(SectionType::KeyViews, true)) {
    ReadKeyViews(s, b);
    s.Close();
  }
  if (s.Open(SectionType::ShortcutNames, true)) {
    Refuse(ReadShortcutNames(c, b.shortcuts, tables));
    s.Close();
  }
  // Bytes can remain after the last section has been read, and no further Open would look at them.
  // An unknown type is reported as such, a known one as out of place.
  if (!s.AtEnd()) {
    const std::uint64_t at = c.Position();
    c.Begin({"the section type"});
    const std::uint16_t type = ReadU16(c);
    if (!format2::IsKnownSectionType(type)) {
      throw UnknownPackagePart("Section type " + std::to_string(type) + " at byte " + std::to_string(at) +
                               " of the tables is not known");
    }
    throw BlockFault(std::string("The ") + format2::SectionName(static_cast<SectionType>(type)) +
                         " section stands after the last section of the tables",
                     at);
  }
  return t;
}

}  // namespace

// Anything that does not start with the magic counts as format 1, including an empty or very short
// resource. This chooses a reader and says nothing about the package being whole.
PackageFormat FormatOf(std::span<const std::uint8_t> resource) {
  if (resource.size() >= kFormat2Magic.size() &&
      std::equal(kFormat2Magic.begin(), kFormat2Magic.end(), resource.begin())) {
    return PackageFormat::Two;
  }
  return PackageFormat::One;
}

std::string CodecName(Codec codec) {
  switch (codec) {
    case Codec::Zlib:
      return "zlib";
    case Codec::Lzma:
      return "lzma";
  }
  // A codec outside the enum still gets a printable name, such as "codec 7".
  return "codec " + std::to_string(static_cast<unsigned>(codec));
}

// Works in two stages. What is needed to find the head's CRC is read first, and then the fields
// are judged for sense. That way random damage shows up as a CRC mismatch and not as an unknown
// codec or filter. The block positions are computed last, and the blocks must fill the resource
// exactly.
Package2Head ReadPackage2Head(std::span<const std::uint8_t> resource) {
  using format2::kBlockRecordSize;
  using format2::kHeadFixedSize;
  if (FormatOf(resource) != PackageFormat::Two) throw DamagedData("The package does not start with format 2's magic");
  // The magic takes 8 bytes and the version 2.
  if (resource.size() < 10) throw DamagedData("The package ends inside its head's format version");
  Package2Head h;
  h.version = GetU16(resource, 8);
  // Tested before the head's size and CRC, whose layout belongs to this version. A package of
  // another version is thus named as unknown and not as damaged.
  if (h.version != kFormat2Version) {
    throw UnknownPackagePart("Format version " + std::to_string(h.version) + " is not known (this reader knows " +
                             std::to_string(kFormat2Version) + ")");
  }
  if (resource.size() < kHeadFixedSize) throw DamagedData("The package ends inside its head");
  // One byte holds both: the codec in the low four bits, the filter in the high four. 0x12 is
  // codec 2, lzma, with filter 1, x86.
  h.codec = static_cast<Codec>(resource[10] & 0x0F);
  h.filter = static_cast<DataFilter>(resource[10] >> 4);
  std::copy_n(resource.begin() + 11, h.codecProps.size(), h.codecProps.begin());
  h.chunkSize = GetU32(resource, 16);
  const std::uint32_t chunkCount = GetU32(resource, 20);
  h.dataSize = GetU64(resource, 24);
  // The counts decide how long the head is; they are checked against the resource before
  // the head's CRC can be, so that a damaged count asks for nothing.
  if (format2::HeadSize(chunkCount) > resource.size()) {
    throw DamagedData("The head's " + std::to_string(chunkCount) + " chunks do not fit in the package's " +
                      std::to_string(resource.size()) + " bytes");
  }
  h.headSize = static_cast<std::uint32_t>(format2::HeadSize(chunkCount));
  // The CRC is the head's last field and covers everything before it, block records included.
  const std::size_t crcAt = h.headSize - format2::kHeadCrcSize;
  const std::uint32_t crc = Crc32(resource.first(crcAt));
  if (crc != GetU32(resource, crcAt)) {
    throw DamagedData("CRC-32 of the head is " + Hex(crc) + ", the head says " + Hex(GetU32(resource, crcAt)));
  }
  // The head is whole; what it says is now checked for sense.
  if (h.codec != Codec::Zlib && h.codec != Codec::Lzma) {
    throw UnknownPackagePart("The codec " + std::to_string(resource[10] & 0x0F) + " is not known (this reader knows 1, zlib, and 2, lzma)");
  }
  if (h.filter != DataFilter::None && h.filter != DataFilter::X86) {
    throw UnknownPackagePart("The data filter " + std::to_string(resource[10] >> 4) + " is not known (this reader knows 0, none, and 1, x86)");
  }
  if (h.codec == Codec::Lzma && !LzmaPropsKnown(h.codecProps)) {
    throw UnknownPackagePart("The LZMA properties are not known");
  }
  // zlib needs no properties, so the five bytes must be zero; other values would mean something
  // this reader cannot interpret.
  if (h.codec == Codec::Zlib && h.codecProps != std::array<std::uint8_t, 5>{}) {
    throw UnknownPackagePart("zlib properties other than zeros are not known");
  }
  if (h.chunkSize < kMinChunkSize || h.chunkSize > kMaxChunkSize) {
    throw DamagedData("The chunk size " + std::to_string(h.chunkSize) + " is outside 1.." +
                      std::to_string(kMaxChunkSize));
  }
  // Rounds up without adding to dataSize first, which could overflow. 2500 bytes in chunks of 1000
  // need 2 + 1 = 3, and no data needs none.
  const std::uint64_t expectedChunks = h.dataSize / h.chunkSize + (h.dataSize % h.chunkSize != 0 ? 1 : 0);
  if (expectedChunks != chunkCount) {
    throw DamagedData("The head lists " + std::to_string(chunkCount) + " chunks, its data of " +
                      std::to_string(h.dataSize) + " bytes needs " + std::to_string(expectedChunks));
  }
  // Block positions are not stored: the blocks follow the head without gaps, and at is where the
  // next one starts. The block lambda advances it, so it must be called once per record, in record
  // order: header, tables, then the chunks.
  std::uint64_t at = h.headSize;
  const auto block = [&](std::size_t record, const std::string& what) {
    const std::size_t r = kHeadFixedSize + record * kBlockRecordSize;
    StoredBlock b{at, GetU32(resource, r), GetU32(resource, r + 4), GetU32(resource, r + 8),
                  GetU32(resource, r + 12)};
    // at does not pass the resource's size, so the subtraction cannot wrap. StoredBytes relies on
    // this check.
    if (b.storedSize > resource.size() - at) {
      throw DamagedData(what + "'s " + std::to_string(b.storedSize) + " compressed bytes run past the end of the package (" +
                        std::to_string(resource.size()) + " bytes)");
    }
    if (b.storedSize == 0 || b.size == 0) throw DamagedData(what + " is empty");
    // Limits how far a block may claim to expand, so that a few stored bytes cannot make the
    // reader allocate a huge buffer.
    if (b.size / kMaxExpansion > b.storedSize) {
      throw DamagedData(what + "'s " + std::to_string(b.storedSize) + " compressed bytes cannot hold the " +
                        std::to_string(b.size) + " bytes the head says");
    }
    at += b.storedSize;
    return b;
  };
  h.header = block(0, "The header block");
  h.tables = block(1, "The tables");
  // These two are decompressed whole into memory, hence a limit of their own. The chunks are held
  // to the chunk size below.
  for (const auto& [b, what] : {std::pair{h.header, "header block"}, std::pair{h.tables, "tables"}}) {
    if (b.size > kMaxBlockSize) {
      throw DamagedData(std::string("The ") + what + " of " + std::to_string(b.size) + " bytes exceed " +
                        std::to_string(kMaxBlockSize));
    }
  }
  h.chunks.reserve(chunkCount);
  for (std::uint32_t k = 0; k < chunkCount; ++k) {
    h.chunks.push_back(block(2 + k, "Chunk " + std::to_string(k)));
    // All chunks but the last are full: 2500 bytes in chunks of 1000 give 1000, 1000 and 500. k is
    // widened first so that the product is not cut to 32 bits. PiecesOf and DataReader depend on
    // this when they find a chunk by division.
    const std::uint64_t expected = std::min<std::uint64_t>(h.chunkSize, h.dataSize - std::uint64_t{k} * h.chunkSize);
    if (h.chunks.back().size != expected) {
      throw DamagedData("Chunk " + std::to_string(k) + " holds " + std::to_string(h.chunks.back().size) +
                        " bytes, the chunk size and data size say " + std::to_string(expected));
    }
  }
  // After the last chunk at is the end of the package, and it must meet the end of the resource.
  h.packageSize = at;
  if (h.packageSize != resource.size()) {
    throw DamagedData(std::to_string(resource.size() - h.packageSize) + " bytes follow the package's last block");
  }
  return h;
}

namespace {

// The scope section's payload: kind (1), default scope (1), flags (1: bit 0 side by side).
PackageScope ReadScope(PackageCursor& c) {
  c.Begin({"the scope"});
  const std::uint64_t at = c.Position();
  PackageScope scope;
  const std::uint8_t kind = ReadU8(c);
  const std::uint8_t side = ReadU8(c);
  const std::uint8_t flags = ReadU8(c);
  if (kind > 2) throw UnknownPackagePart("Scope " + std::to_string(kind) + " is not known");
  if (flags > 1) throw UnknownPackagePart("Scope flags " + std::to_string(flags) + " are not known");
  scope.kind = static_cast<ScopeKind>(kind);
  // Scopes 0 and 1 settle the side, so the default must be the same number; scope 2 leaves the
  // choice open and takes either default. Scope 1 with default 0 is refused. This is damage and
  // not an unknown part, because the values themselves are known.
  if (side > 1 || (kind != 2 && side != kind))
    throw BlockFault("The default scope " + std::to_string(side) + " does not suit scope " + std::to_string(kind), at);
  scope.defaultScope = static_cast<ScopeSide>(side);
  scope.sideBySide = flags == 1;
  return scope;
}

// The header block whole: the header section, then the optional scope section.
PackageHeader WalkHeaderBlock(const Package2Head& head, std::span<const std::uint8_t> resource, PackageScope& scope) {
  // scope is written only when the block has a scope section, and otherwise keeps the value the
  // caller gave it. The block and s are declared outside the try because the catch clauses still
  // ask s where reading stopped.
  const std::vector<std::uint8_t> block = DecodeWhole(head, head.header, resource, "the header block");
  Sections s(block, "the header block");
  try {
    s.Open(SectionType::Header);
    PackageHeader header = ReadPackageHeader(s.Cursor());
    Refuse(CheckIcon(header, s.Cursor()));
    s.Close();
    if (s.Open(SectionType::Scope, true)) {
      scope = ReadScope(s.Cursor());
      s.Close();
    }
    ReadLanguages(s, header);
    if (!s.AtEnd()) {
      const std::uint64_t at = s.Cursor().Position();
      // With fewer than two bytes left there is no type to read; 0 stands in and is reported as an
      // unknown section type.
      const std::uint16_t type = s.Cursor().Position() + 2 <= block.size() ? GetU16(block, static_cast<std::size_t>(at)) : 0;
      if (!format2::IsKnownSectionType(type)) {
        throw UnknownPackagePart("Section type " + std::to_string(type) + " at byte " + std::to_string(at) +
                                 " of the header block is not known");
      }
      throw BlockFault("Bytes follow the header block's last section", at);
    }
    return header;
  } catch (const BlockFault& e) {
    // Adds the position and the block's name to the fault. UnknownPackagePart is not caught here,
    // so callers can still tell it from damage.
    throw DamagedData(std::string(e.what()) + " (at byte " + std::to_string(e.At()) + " of the header block)");
  } catch (const StreamReadError&) {
    throw DamagedData("The header block ends inside " + s.Cursor().Current().name.Text());
  }
}

}  // namespace

// Walks the whole header block and drops the scope. ReadPackage2Scope walks it again and drops the
// header, so either call decompresses the block anew and fails on a fault anywhere in it.
PackageHeader ReadPackage2Header(const Package2Head& head, std::span<const std::uint8_t> resource) {
  PackageScope scope;
  return WalkHeaderBlock(head, resource, scope);
}

PackageScope ReadPackage2Scope(const Package2Head& head, std::span<const std::uint8_t> resource) {
  PackageScope scope;
  WalkHeaderBlock(head, resource, scope);
  return scope;
}

Package2Tables ReadPackage2Tables(const Package2Head& head, std::span<const std::uint8_t> resource) {
  const std::vector<std::uint8_t> block = DecodeWhole(head, head.tables, resource, "the tables");
  Sections s(block, "the tables");
  try {
    return WalkTables(head, s);
  } catch (const BlockFault& e) {
    throw DamagedData(std::string(e.what()) + " (at byte " + std::to_string(e.At()) + " of the tables)");
  } catch (const StreamReadError&) {
    // A read past the section's own end is caught by Close; this is a read past the block.
    throw DamagedData("The tables end inside " + s.Cursor().Current().name.Text());
  }
}

// Covers the data chunks without decompressing them. The header block and the tables have the same
// check made when they are decoded.
void CheckStoredCrcs(const Package2Head& head, std::span<const std::uint8_t> resource) {
  for (std::size_t k = 0; k < head.chunks.size(); ++k) {
    CheckStoredCrc(head.chunks[k], resource, "chunk " + std::to_string(k));
  }
}

void DecodeChunk(const Package2Head& head, std::span<const std::uint8_t> resource, std::size_t k,
                 std::span<std::uint8_t> out, const DecodeProgress& decoded) {
  if (k >= head.chunks.size()) throw DamagedData("There is no chunk " + std::to_string(k));
  // A buffer of the wrong size is the caller's mistake and not the package's, hence Failure and
  // not DamagedData.
  if (out.size() != head.chunks[k].size) {
    throw Failure("Chunk " + std::to_string(k) + " decodes into " + std::to_string(head.chunks[k].size) +
                  " bytes, not " + std::to_string(out.size()));
  }
  // true marks this as a data chunk, so the head's filter is undone.
  DecodeChecked(head, head.chunks[k], resource, out, "chunk " + std::to_string(k), true, decoded);
}

std::vector<std::uint8_t> DecodeChunk(const Package2Head& head, std::span<const std::uint8_t> resource,
                                      std::size_t k) {
  // Repeated from the other overload, because the chunk's size is needed here before that one is
  // called.
  if (k >= head.chunks.size()) throw DamagedData("There is no chunk " + std::to_string(k));
  std::vector<std::uint8_t> out(head.chunks[k].size);
  DecodeChunk(head, resource, k, out);
  return out;
}

// Splits an object at chunk borders. With chunks of 1000 bytes, an object at 900 of 1300 bytes
// gives 100 bytes from 900 in chunk 0, all of chunk 1, and the first 200 bytes of chunk 2. An
// object of no bytes gives no pieces.
std::vector<DataPiece> PiecesOf(const Package2Head& head, const StoredObject& object) {
  std::vector<DataPiece> pieces;
  std::uint64_t at = object.offset;
  std::uint64_t left = object.size;
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(at / head.chunkSize);
    const auto inChunk = static_cast<std::uint32_t>(at % head.chunkSize);
    const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, head.chunkSize - inChunk));
    pieces.push_back(DataPiece{chunk, inChunk, take});
    at += take;
    left -= take;
  }
  return pieces;
}

// A start beyond the data is moved to its end, where ReadSome returns 0.
DataReader::DataReader(const Package2Head& head, std::span<const std::uint8_t> resource, std::uint64_t start)
    : head_(head), resource_(resource), position_(std::min(start, head.dataSize)) {}

// Gives at most what is left of the current chunk, so a short count is not the end: at 900 in
// chunks of 1000, asking for 500 returns 100. Callers go on until 0, which means the end of the
// data when n is not 0. The decoded chunk is kept, so small reads in sequence decode it once.
std::size_t DataReader::ReadSome(std::uint8_t* dst, std::size_t n) {
  if (n == 0 || position_ >= head_.dataSize) return 0;
  const auto chunk = static_cast<std::size_t>(position_ / head_.chunkSize);
  if (chunk != loaded_) {
    // Marks no chunk as loaded while decoding. If DecodeChunk throws, the next call decodes again
    // instead of trusting an unfinished state.
    loaded_ = SIZE_MAX;
    chunk_ = DecodeChunk(head_, resource_, chunk);
    loaded_ = chunk;
  }
  const auto inChunk = static_cast<std::size_t>(position_ % head_.chunkSize);
  const std::size_t take = std::min(n, chunk_.size() - inChunk);
  std::memcpy(dst, chunk_.data() + inChunk, take);
  position_ += take;
  return take;
}

// Runs the steps in the order they depend on each other and stops at the first fault; the parts
// read before it stay in the result. Chunks are checked by their stored CRC alone, so their
// decompressed bytes are first verified when DecodeChunk runs. Exceptions outside the package's
// own kinds, such as std::bad_alloc, pass through to the caller.
Package2Check ValidatePackage2(std::span<const std::uint8_t> resource) {
  Package2Check out;
  // Set before the steps, so a fault carries the position noted for the step that failed; a more
  // exact place, where known, is in the message.
  std::uint64_t at = 0;
  try {
    out.package.head = ReadPackage2Head(resource);
    at = out.package.head.header.offset;
    out.package.header = ReadPackage2Header(out.package.head, resource);
    at = out.package.head.tables.offset;
    out.package.tables = ReadPackage2Tables(out.package.head, resource);
    at = out.package.head.headSize;
    CheckStoredCrcs(out.package.head, resource);
  } catch (const UnknownPackagePart& e) {
    out.fault = PackageFault{e.what(), at};
    // Lets the caller tell a package with parts this reader does not know from a damaged one.
    out.unknownPart = true;
  } catch (const Failure& e) {
    out.fault = PackageFault{e.what(), at};
  }
  return out;
}

}  // namespace instkit::package
