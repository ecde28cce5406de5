/*
 * Reads a package as one forward stream and remembers where each field began. The readers announce
 * a field with PackageCursor::Begin and then read it; the cursor keeps the current entry's fields,
 * so that a check can look one up with Of. ReadPackageBody takes the sections in stored order:
 * folders, files, keys, values, shortcuts and the optional log folder. Nothing in the stream marks
 * where an entry starts, so a reader that takes a byte too many or too few spoils all that
 * follows.
 */
#include "package/package_reader.h"

#include <algorithm>
#include <string_view>

#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit::package {
namespace {

// Sized blocks grow by at most this much before the bytes have actually arrived.
constexpr std::size_t kBlockPiece = std::size_t{64} * 1024;

}  // namespace

// The block is a signed 8-byte count and then its bytes; a count of 0 or below means no bytes
// follow.
std::vector<std::uint8_t> ReadSizedBlock(InputStream& in) {
  const std::int64_t count = ReadI64(in);
  std::vector<std::uint8_t> bytes;
  if (count <= 0) return bytes;
  auto left = static_cast<std::uint64_t>(count);
  while (left > 0) {
    // The buffer grows piece by piece, so a false huge count runs into the missing bytes before
    // much memory is taken. 150,000 bytes arrive as 65,536 + 65,536 + 18,928.
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockPiece));
    const std::size_t at = bytes.size();
    bytes.resize(at + step);
    ReadExact(in, bytes.data() + at, step);
    left -= step;
  }
  return bytes;
}

// Treats the count as ReadSizedBlock does, so both leave the stream at the same place. The result
// leaves out the 8 bytes of the count itself.
std::uint64_t SkipSizedBlock(InputStream& in) {
  const std::int64_t count = ReadI64(in);
  if (count <= 0) return 0;
  Skip(in, static_cast<std::uint64_t>(count));
  return static_cast<std::uint64_t>(count);
}

// The index is shown only with an entry: {"Parent", "folder entry", 1} gives "Parent of folder
// entry 1", while {"Title"} stays "Title".
std::string FieldName::Text() const {
  std::string name = field;
  if (entry != nullptr) name += std::string(" of ") + entry + " " + std::to_string(index);
  if (qualifier != nullptr) name += std::string(", ") + qualifier;
  return name;
}

// Must be called before the field's first byte is read, since the current position is stored as
// its start.
void PackageCursor::Begin(const FieldName& name) {
  // back() needs a list that is not empty; the clear below is always followed by a push_back. The
  // reference must not be used after that clear.
  const FieldName& last = fields_.back().name;
  // The header's fields and the counts between sections belong to no entry; they
  // share one list until an entry starts.
  const bool sameEntry = name.entry == nullptr
                             ? last.entry == nullptr
                             : last.entry != nullptr && std::string_view(name.entry) == last.entry &&
                                   name.index == last.index;
  // A new entry drops the fields of the one before, so a FieldAt reference from Of or Current must
  // not be kept across Begin.
  if (!sameEntry) fields_.clear();
  fields_.push_back(FieldAt{name, Position()});
}

// Returns the first match. A qualifier must match as well, so Of("Name") does not find a
// shortcut's Name. A field that was not begun in this entry gives the current one, not an error.
const FieldAt& PackageCursor::Of(const char* field, const char* qualifier) const {
  for (const FieldAt& f : fields_) {
    const bool sameQualifier = (qualifier == nullptr && f.name.qualifier == nullptr) ||
                               (qualifier != nullptr && f.name.qualifier != nullptr &&
                                std::string_view(qualifier) == f.name.qualifier);
    if (std::string_view(field) == f.name.field && sameQualifier) return f;
  }
  return Current();
}

// Welcome and licence alternate by slot, so the two slots cannot be read as separate arrays.
// languages stays empty here.
PackageHeader ReadPackageHeader(PackageCursor& in) {
  static constexpr const char* kWelcome[2] = {"Welcome slot 0", "Welcome slot 1"};
  static constexpr const char* kLicense[2] = {"License slot 0", "License slot 1"};
  PackageHeader h;
  in.Begin({"Title"});
  h.title = ReadStreamString(in);
  in.Begin({"Icon"});
  h.icon = ReadSizedBlock(in);
  for (int slot = 0; slot < 2; ++slot) {
    in.Begin({kWelcome[slot]});
    h.welcome[slot] = ReadStreamString(in);
    in.Begin({kLicense[slot]});
    h.license[slot] = ReadSizedBlock(in);
  }
  in.Begin({"ShowUserData"});
  h.showUserData = ReadU8(in);
  in.Begin({"DefaultFolder"});
  h.defaultFolder = ReadStreamString(in);
  in.Begin({"TotalSize"});
  h.totalSize = ReadI64(in);
  return h;
}

// The names are indexed by the Section value, so their order must follow the enum.
std::uint16_t ReadSectionCount(PackageCursor& in, Section section) {
  static constexpr const char* kNames[] = {"the folder count", "the file count", "the key count",
                                           "the value count", "the shortcut count"};
  in.Begin({kNames[static_cast<std::size_t>(section)]});
  return ReadU16(in);
}

PackageFolder ReadPackageFolder(PackageCursor& in, std::size_t index) {
  PackageFolder f;
  in.Begin({"Name", "folder entry", index});
  f.name = ReadStreamString(in);
  // "Docs" becomes "Docs\", and an empty name becomes a lone "\", which is what CheckFolder tests
  // for.
  if (f.name.empty() || f.name.back() != u'\\') f.name.push_back(u'\\');
  in.Begin({"Parent", "folder entry", index});
  f.parent = ReadU16(in);
  return f;
}

// Stops right before the file's contents. The caller must consume them before it reads the next
// entry.
PackageFile ReadPackageFileHead(PackageCursor& in, std::size_t index) {
  PackageFile f;
  in.Begin({"Name", "file", index});
  f.name = ReadStreamString(in);
  in.Begin({"Folder", "file", index});
  f.folder = ReadU16(in);
  in.Begin({"Data", "file", index});
  f.size = ReadI64(in);
  return f;
}

PackageKey ReadPackageKey(PackageCursor& in, std::size_t index) {
  PackageKey k;
  in.Begin({"Name", "key entry", index});
  k.name = ReadStreamString(in);
  in.Begin({"Parent", "key entry", index});
  k.parent = ReadU16(in);
  in.Begin({"RemoveOnUndo", "key entry", index});
  k.removeOnUndo = ReadU8(in);
  return k;
}

PackageValue ReadPackageValue(PackageCursor& in, std::size_t index) {
  PackageValue v;
  in.Begin({"Name", "value", index});
  v.name = ReadStreamString(in);
  in.Begin({"Key", "value", index});
  v.key = ReadU16(in);
  in.Begin({"Kind", "value", index});
  v.kind = ReadU8(in);
  // The kind alone decides which fields follow. The stream holds no length for them, so a wrong
  // payload would shift every later read.
  switch (PayloadOf(v.kind)) {
    case ValuePayload::Text:
      in.Begin({"TextData", "value", index});
      v.textData = ReadStreamString(in);
      break;
    case ValuePayload::Number:
      in.Begin({"NumberData", "value", index});
      v.numberData = ReadU32(in);
      break;
    case ValuePayload::TextPair:
      in.Begin({"TextData", "value", index});
      v.textData = ReadStreamString(in);
      in.Begin({"TextAfter", "value", index});
      v.textAfter = ReadStreamString(in);
      break;
    case ValuePayload::None:
      break;
  }
  return v;
}

PackageShortcut ReadPackageShortcut(PackageCursor& in, std::size_t index) {
  PackageShortcut s;
  for (int slot = 0; slot < 2; ++slot) {
    const char* variant = kVariantNames[slot];
    ShortcutVariant& v = s.variant[slot];
    // Both variants use the same field names; the qualifier is what lets Of tell them apart.
    in.Begin({"Name", "shortcut", index, variant});
    v.name = ReadStreamString(in);
    in.Begin({"TargetIsFile", "shortcut", index, variant});
    v.targetIsFile = ReadU8(in);
    in.Begin({"Target", "shortcut", index, variant});
    v.target = ReadU16(in);
  }
  in.Begin({"Folder", "shortcut", index});
  s.folder = ReadU16(in);
  return s;
}

std::optional<std::uint16_t> TryReadLogFolder(PackageCursor& in) {
  in.Begin({"LogFolder"});
  std::uint8_t low = 0;
  // An end of the stream at this point means that the package has no log folder. Once the first
  // byte is there, the second is required.
  if (in.ReadSome(&low, 1) == 0) return std::nullopt;
  const std::uint8_t high = ReadU8(in);
  // Low byte first: 05 01 gives 0x0105 = 261.
  return static_cast<std::uint16_t>(low | (high << 8));
}

// For callers that need no field positions: the cursor and the starts it recorded are gone on
// return.
PackageHeader ReadPackageHeader(InputStream& in) {
  PackageCursor c(in);
  return ReadPackageHeader(c);
}

std::size_t BoundedReader::ReadSome(std::uint8_t* dst, std::size_t n) {
  // The minimum is taken in 64 bits, so the cast cannot cut it: the result is never above n.
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
  // Reports an end without touching the inner stream, so the reader of one file's data cannot run
  // into the next entry.
  if (take == 0) return 0;
  const std::size_t got = inner_.ReadSome(dst, take);
  // Counts what really arrived, as the inner stream may give less than was asked for.
  left_ -= got;
  read_ += got;
  return got;
}

// Checks no index or name; entries come out as stored. sink may be empty when only the tables are
// wanted.
PackageBody ReadPackageBody(InputStream& inner, const FileDataSink& sink) {
  PackageCursor in(inner);
  PackageBody body;
  const std::uint16_t folders = ReadSectionCount(in, Section::Folders);
  // The count has 16 bits, so even a false one reserves at most 65,535 entries.
  body.folders.reserve(folders);
  for (std::uint16_t k = 0; k < folders; ++k) body.folders.push_back(ReadPackageFolder(in, k));

  const std::uint16_t files = ReadSectionCount(in, Section::Files);
  body.files.reserve(files);
  for (std::uint16_t j = 0; j < files; ++j) {
    body.files.push_back(ReadPackageFileHead(in, j));
    const PackageFile& file = body.files.back();
    BoundedReader data(in, DataBytes(file));
    if (sink) sink(j, file, data);
    // Passes over whatever the sink left unread, so that the next entry starts at its Name. If the
    // sink took 30 of 100 bytes, 70 are skipped here; without a sink, all 100.
    Skip(data, data.Left());
  }

  const std::uint16_t keys = ReadSectionCount(in, Section::Keys);
  body.keys.reserve(keys);
  for (std::uint16_t k = 0; k < keys; ++k) body.keys.push_back(ReadPackageKey(in, k));

  const std::uint16_t values = ReadSectionCount(in, Section::Values);
  body.values.reserve(values);
  for (std::uint16_t v = 0; v < values; ++v) body.values.push_back(ReadPackageValue(in, v));

  const std::uint16_t shortcuts = ReadSectionCount(in, Section::Shortcuts);
  body.shortcuts.reserve(shortcuts);
  for (std::uint16_t s = 0; s < shortcuts; ++s) body.shortcuts.push_back(ReadPackageShortcut(in, s));

  // Has to be the last read, because only the end of the stream tells that the log folder is
  // absent.
  body.logFolder = TryReadLogFolder(in);
  return body;
}

}  // namespace instkit::package
