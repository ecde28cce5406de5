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
// their entries); ValidatePackage (package_validator.h) does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// Fields 1..9: Title, Icon, Welcome 0, License 0, Welcome 1, License 1, ShowUserData,
// DefaultFolder, TotalSize. The stream's position afterwards is the body offset.
PackageHeader ReadPackageHeader(InputStream& in);

// One entry of each body section. The caller reads the section's 16-bit count itself
// (ReadU16) and then that many entries.

// Name and Parent; "\" is appended to a name that does not end with one (so an empty
// name becomes "\"; the validator refuses empty names).
PackageFolder ReadPackageFolder(InputStream& in);
// Name, Folder and the signed 64-bit size of Data, but not the data: the caller then
// consumes DataBytes(file) bytes itself (in pieces, or with Skip).
PackageFile ReadPackageFileHead(InputStream& in);
// The number of data bytes that follow a file head: its size, or 0 when size <= 0.
inline std::uint64_t DataBytes(const PackageFile& file) {
  return file.size > 0 ? static_cast<std::uint64_t>(file.size) : 0;
}
// Name, Parent, RemoveOnUndo.
PackageKey ReadPackageKey(InputStream& in);
// Name, Key, Kind, then a counted string for kinds 4 and 6, an unsigned 32-bit number
// for kind 5, nothing for every other kind (0..3 and 7..255).
PackageValue ReadPackageValue(InputStream& in);
// Slot 0 (Russian) then slot 1 (English), each Name, TargetIsFile, Target; then Folder.
PackageShortcut ReadPackageShortcut(InputStream& in);

// The optional tail after the shortcut section. nullopt when the stream has no byte
// left (the package names no log folder); the index when two or more remain (the rest
// is not read); StreamReadError when exactly one byte remains.
std::optional<std::uint16_t> TryReadLogFolder(InputStream& in);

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
