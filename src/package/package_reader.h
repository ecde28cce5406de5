#pragma once
// Reading the installation package field by field, in stored order.
//
// The package has no length fields of its own: the body's offset is known only by
// reading the header, and every body entry must be read to reach the next. These
// readers work on any InputStream (a MemoryReader over an inflated package, or an
// InflateStream straight over the compressed bytes) and read exactly the bytes of
// what they return.
//
// Failures: every read is read-exactly, so a package that ends inside a field throws
// StreamReadError ("Stream read error"); an InflateStream source adds DamagedData for
// damaged compressed data. After a throw the stream's position is undefined.
//
// The readers do not check references (indices inside their tables, parents before
// their entries); the checks of package_checks.h do, called by ValidatePackage
// (package_validator.h) and by the engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/package.h"
#include "records/byte_stream.h"

namespace instkit::package {

// A sized block: a signed 64-bit count N, then N bytes when N > 0. N <= 0 is an empty
// block with nothing after the count. The bytes are read in bounded pieces, so a count
// larger than what remains fails with StreamReadError after reading what is there,
// without reserving the count up front.
std::vector<std::uint8_t> ReadSizedBlock(InputStream& in);
// Reads a sized block and drops its bytes; returns the number of bytes skipped
// (0 for an empty block).
std::uint64_t SkipSizedBlock(InputStream& in);

// The name of a package field as fault messages give it: "Title", "Parent of folder
// entry 4", "Target of shortcut 0, English variant". The parts are string literals.
struct FieldName {
  const char* field = "Title";
  const char* entry = nullptr;      // "folder entry", "file", "key entry", "value", "shortcut"
  std::size_t index = 0;            // the entry's number in its section
  const char* qualifier = nullptr;  // "Russian variant", "English variant"

  std::string Text() const;
};

// A field and where it starts, counted from the package's first byte.
struct FieldAt {
  FieldName name;
  std::uint64_t start = 0;
};

// Reads the package through another stream and keeps the name and start of the field
// being read, and of every field of the entry being read, so that whatever stops a
// reader, and whatever a check finds in an entry read whole, can say where. Position()
// counts from where the inner stream stood when the cursor was made (the package's
// first byte). The readers below name each field before they read it.
class PackageCursor final : public InputStream {
 public:
  explicit PackageCursor(InputStream& in) : in_(in), base_(in.Position()) {}

  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override { return in_.ReadSome(dst, n); }
  std::uint64_t Position() const override { return in_.Position() - base_; }

  // The next bytes are this field. A field of another entry than the last starts a new
  // entry's list (the header's fields count as one entry).
  void Begin(const FieldName& name);
  // The field being read, or the last one read.
  const FieldAt& Current() const { return fields_.back(); }
  // The field of the current entry with this name and qualifier; Current() when the
  // entry has none.
  const FieldAt& Of(const char* field, const char* qualifier = nullptr) const;

 private:
  InputStream& in_;
  std::uint64_t base_;
  std::vector<FieldAt> fields_{FieldAt{}};
};

// The qualifiers of a shortcut's two variants, slot 0 and slot 1.
inline constexpr const char* kVariantNames[2] = {"Russian variant", "English variant"};

// The five sections of the body, in stored order.
enum class Section : std::uint8_t { Folders, Files, Keys, Values, Shortcuts };

// Fields 1..9: Title, Icon, Welcome 0, License 0, Welcome 1, License 1, ShowUserData,
// DefaultFolder, TotalSize. The stream's position afterwards is the body offset.
PackageHeader ReadPackageHeader(PackageCursor& in);
PackageHeader ReadPackageHeader(InputStream& in);

// A section's 16-bit entry count ("the folder count"...).
std::uint16_t ReadSectionCount(PackageCursor& in, Section section);

// One entry of each body section; `index` is the entry's number in its section, for
// the field names. The caller reads the section's count first and then that many
// entries.

// Name and Parent; "\" is appended to a name that does not end with one (so an empty
// name becomes "\"; CheckFolder in package_checks.h refuses it).
PackageFolder ReadPackageFolder(PackageCursor& in, std::size_t index);
// Name, Folder and the signed 64-bit size of Data, but not the data: the caller then
// consumes DataBytes(file) bytes itself (in pieces, or with Skip). The cursor's current
// field stays "Data of file N" while it does.
PackageFile ReadPackageFileHead(PackageCursor& in, std::size_t index);
// The number of data bytes that follow a file head: its size, or 0 when size <= 0.
inline std::uint64_t DataBytes(const PackageFile& file) {
  return file.size > 0 ? static_cast<std::uint64_t>(file.size) : 0;
}
// Name, Parent, RemoveOnUndo.
PackageKey ReadPackageKey(PackageCursor& in, std::size_t index);
// Name, Key, Kind, then the kind's payload (value_kind.h): a counted string, an
// unsigned 32-bit number, two counted strings (kind 7), or nothing (also for every
// kind 8..255).
PackageValue ReadPackageValue(PackageCursor& in, std::size_t index);
// Slot 0 (Russian) then slot 1 (English), each Name, TargetIsFile, Target; then Folder.
PackageShortcut ReadPackageShortcut(PackageCursor& in, std::size_t index);

// The optional tail after the shortcut section. nullopt when the stream has no byte
// left (the package names no log folder); the index when two or more remain (the rest
// is not read); StreamReadError when exactly one byte remains.
std::optional<std::uint16_t> TryReadLogFolder(PackageCursor& in);

// A view of the next `limit` bytes of another stream: it ends (ReadSome returns 0)
// after limit bytes, and Position() counts from the start of the view. Used to hand
// one file's data to a callback.
class BoundedReader final : public InputStream {
 public:
  BoundedReader(InputStream& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override;
  std::uint64_t Position() const override { return read_; }
  std::uint64_t Left() const { return left_; }

 private:
  InputStream& inner_;
  std::uint64_t left_;
  std::uint64_t read_ = 0;
};

// Receives file fileNumber's data as a stream of exactly DataBytes(file) bytes. It may
// read all, part or none of it; the reader skips whatever it leaves. When the package
// ends inside the data, reading or skipping it throws StreamReadError. Whatever the
// sink throws ends ReadPackageBody with that exception.
using FileDataSink = std::function<void(std::size_t fileNumber, const PackageFile& file, InputStream& data)>;

// Reads the five sections and the optional LogFolder from the body offset on. Each
// file's data goes to sink (an empty sink skips all data). Bytes after LogFolder are
// not read; to have an InflateStream verify its trailer, read it to its end afterwards.
PackageBody ReadPackageBody(InputStream& in, const FileDataSink& sink = {});

}  // namespace instkit::package
