#pragma once
// A small package that uses every kind of entry, with its references at the top of
// their valid ranges, and the byte offsets of its body fields (counted by hand from
// the layout, not by the writer, so the writer's layout is checked too).

#include <string>
#include <vector>

#include "package/package.h"
#include "package/package_writer.h"
#include "records/byte_stream.h"

namespace instkit::package::testing {

inline PackageHeader SampleHeader() {
  PackageHeader h;
  h.title = u"Т";  // one unit: the header is 2 + 2 bytes of title, then the icon's count
  h.welcome[0] = u"Добро пожаловать";
  h.license[0] = {0xCF, 0xF0, '\r', '\n'};
  h.welcome[1] = u"Welcome";
  h.license[1] = {0xEF, 0xBB, 0xBF, 'L'};
  h.showUserData = 1;
  h.defaultFolder = u"C:\\Program Files\\App";
  h.totalSize = 3;
  return h;
}

inline PackageBody SampleBody() {
  PackageBody b;
  b.folders = {{u"Data", 2}, {u"Maps\\", 3}};         // F = 2: folder indices 0..4
  b.files = {{u"a.txt", 4, 3}};                       // N = 1
  b.keys = {{u"Software\\X", 3, 1}, {u"Sub", 5, 0}};  // K = 2: key indices 0..6
  PackageValue v;
  v.name = u"N";
  v.key = 6;
  v.kind = 5;
  v.numberData = 0x01020304;
  b.values = {v};
  PackageShortcut s;
  s.variant[0] = {u"Ярлык", 1, 0};  // file number 0
  s.variant[1] = {u"Link", 0, 4};   // folder 4
  s.folder = 4;
  b.shortcuts = {s};
  b.logFolder = 4;
  return b;
}

inline const std::vector<std::uint8_t> kSampleData = {'a', 'b', 'c'};

// Offsets from the body's first byte.
namespace at {
inline constexpr std::uint64_t kFolderCount = 0;
inline constexpr std::uint64_t kFolder0Parent = 12;  // 2 + (2 + 2*4)
inline constexpr std::uint64_t kFolder1Name = 14;
inline constexpr std::uint64_t kFolder1Parent = 26;  // 14 + (2 + 2*5)
inline constexpr std::uint64_t kFileCount = 28;
inline constexpr std::uint64_t kFile0Folder = 42;  // 30 + (2 + 2*5)
inline constexpr std::uint64_t kFile0Size = 44;
inline constexpr std::uint64_t kKeyCount = 55;    // 52 + 3 data bytes
inline constexpr std::uint64_t kKey0Parent = 79;  // 57 + (2 + 2*10)
inline constexpr std::uint64_t kKey1Parent = 90;  // 82 + (2 + 2*3)
inline constexpr std::uint64_t kValueCount = 93;
inline constexpr std::uint64_t kValue0Key = 99;           // 95 + (2 + 2*1)
inline constexpr std::uint64_t kShortcutCount = 106;      // 101 kind, 102..105 number
inline constexpr std::uint64_t kShortcut0RuTarget = 121;  // 108 + 12 name + 1 flag
inline constexpr std::uint64_t kShortcut0EnTarget = 134;  // 123 + 10 name + 1 flag
inline constexpr std::uint64_t kShortcut0Folder = 136;
inline constexpr std::uint64_t kLogFolder = 138;
inline constexpr std::uint64_t kEnd = 140;
}  // namespace at

inline FileDataSource SampleSource() {
  return [](std::size_t, const PackageFile&, OutputStream& out) { WriteBytes(out, kSampleData); };
}

inline std::vector<std::uint8_t> Write(const PackageHeader& h, const PackageBody& b,
                                       const FileDataSource& source = SampleSource()) {
  MemoryWriter out;
  WritePackage(h, b, source, out);
  return out.Take();
}

inline std::uint64_t HeaderSize(const PackageHeader& h) {
  MemoryWriter out;
  WritePackageHeader(h, out);
  return out.Bytes().size();
}

}  // namespace instkit::package::testing
