/*
 * Checks the walk over a whole package that decides whether it may be installed, and the place and
 * wording of the fault it reports. Most tests take the sample header and body, break one thing,
 * serialise them with Write and pass the bytes to ValidatePackage through Check; others give
 * deflated bytes to ValidateCompressedPackage. A fault's offset counts inflated bytes from the
 * start of the package, so body offsets need the sample header's 137 bytes added. The offsets in
 * at describe the unbroken sample and have to change with it.
 */
#include "package/package_validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/zlib_stream.h"
#include "records/counted_string.h"
#include "sample_package.h"

namespace instkit::package {
namespace {

using namespace testing;

// The reader and the bytes are gone or out of reach once the check is returned, so the tests look
// only at what the result itself holds.
PackageCheck Check(const std::vector<std::uint8_t>& inflated) {
  MemoryReader r(inflated);
  return ValidatePackage(r);
}

std::string Describe(const PackageCheck& c) {
  return c.fault ? c.fault->message + " @" + std::to_string(c.fault->offset) : "sound";
}

TEST(PackageValidator, SoundPackageGivesHeaderBodyOffsetAndSize) {
  const auto bytes = Write(SampleHeader(), SampleBody());
  const auto compressed = DeflateAll(bytes);
  // The same package goes in plain and deflated, and both routes must give the same result. The
  // offsets and the size are those of the inflated bytes even on the compressed route.
  for (const PackageCheck& c : {Check(bytes), ValidateCompressedPackage(compressed)}) {
    ASSERT_FALSE(c.fault) << Describe(c);
    EXPECT_EQ(c.header, SampleHeader());
    EXPECT_EQ(c.bodyOffset, 137u);
    EXPECT_EQ(c.packageSize, bytes.size());
    EXPECT_EQ(c.body.files, SampleBody().files);
    EXPECT_EQ(c.body.logFolder, std::optional<std::uint16_t>(4));
  }
}

TEST(PackageValidator, EveryReferenceRuleIsEnforcedAtItsField) {
  struct Case {
    const char* name;
    // Changes a fresh copy of the sample, so each case holds a single broken rule and the first
    // fault found is the one meant.
    std::function<void(PackageBody&)> breakIt;
    std::uint64_t offset;  // from the body's start
    const char* says;
  };
  // The sample has two folders and two keys. Folder entry i has index 3 + i and key entry i has
  // index 5 + i, so references may run over 0..4 and 0..6. A parent must also be below the entry's
  // own index, which rules out cycles: entry 0 may name folder 2 but not 3.
  const std::vector<Case> cases = {
      {"folder parent equal to its own index", [](PackageBody& b) { b.folders[0].parent = 3; },
       at::kFolder0Parent, "Parent of folder entry 0 is 3, not below the entry's own index 3"},
      {"folder parent after itself", [](PackageBody& b) { b.folders[1].parent = 9; }, at::kFolder1Parent,
       "Parent of folder entry 1 is 9"},
      {"empty folder name", [](PackageBody& b) { b.folders[1].name.clear(); }, at::kFolder1Name,
       "Name of folder entry 1 is empty"},
      {"folder name of a lone backslash", [](PackageBody& b) { b.folders[1].name = u"\\"; }, at::kFolder1Name,
       "Name of folder entry 1 is empty"},
      {"file folder beyond F + 2", [](PackageBody& b) { b.files[0].folder = 5; }, at::kFile0Folder,
       "Folder of file 0 is 5, outside the folder table (0..4)"},
      {"key parent equal to its own index", [](PackageBody& b) { b.keys[0].parent = 5; }, at::kKey0Parent,
       "Parent of key entry 0 is 5, not below the entry's own index 5"},
      {"key parent after itself", [](PackageBody& b) { b.keys[1].parent = 6; }, at::kKey1Parent,
       "Parent of key entry 1 is 6"},
      {"value key beyond K + 4", [](PackageBody& b) { b.values[0].key = 7; }, at::kValue0Key,
       "Key of value 0 is 7, outside the key table (0..6)"},
      {"file-number target not below N", [](PackageBody& b) { b.shortcuts[0].variant[0].target = 1; },
       at::kShortcut0RuTarget, "Target of shortcut 0, Russian variant is 1, not a file number"},
      {"folder target beyond F + 2", [](PackageBody& b) { b.shortcuts[0].variant[1].target = 5; },
       at::kShortcut0EnTarget, "Target of shortcut 0, English variant is 5, outside"},
      {"file-number target with no files",
       [](PackageBody& b) {
         // Target 0 is the lowest file number, so it fails only because the table is empty.
         // Removing the file takes out its 25-byte entry and moves every later field up by as
         // much, hence the - 25 in the offset.
         b.shortcuts[0].variant[0].target = 0;
         b.files.clear();
       },
       at::kShortcut0RuTarget - 25, "has 0 files"},
      {"shortcut folder beyond F + 2", [](PackageBody& b) { b.shortcuts[0].folder = 5; },
       at::kShortcut0Folder, "Folder of shortcut 0 is 5, outside"},
      {"log folder beyond F + 2", [](PackageBody& b) { b.logFolder = 5; }, at::kLogFolder,
       "LogFolder is 5, outside"},
      {"log folder 0xFFFF", [](PackageBody& b) { b.logFolder = 0xFFFF; }, at::kLogFolder,
       "LogFolder is 65535, outside"},
  };
  const PackageHeader header = SampleHeader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBody body = SampleBody();
    c.breakIt(body);
    const PackageCheck check = Check(Write(header, body));
    ASSERT_TRUE(check.fault);
    EXPECT_EQ(check.fault->offset, 137 + c.offset) << check.fault->message;
    // Only a part of the message is compared, so a case may leave out the end of the wording, such
    // as the permitted range.
    EXPECT_NE(check.fault->message.find(c.says), std::string::npos) << check.fault->message;
  }
}

// A package from elsewhere must not write outside its places: every name that could
// leave its folder, or a key name that names its parent, is refused at its field.
TEST(PackageValidator, NamesThatLeaveTheirPlaceAreRefusedAtTheirField) {
  struct Case {
    std::function<void(PackageBody&)> breakIt;
    std::uint64_t offset;  // the name field's start, from the body's start
    const char* says;
  };
  // A longer or shorter name moves only what comes after it, so the start of the broken name field
  // is the same as in the unbroken sample. The names fail for different reasons: dots that climb,
  // a root, a drive or stream, a device, a separator at the end, or an empty level. A path with
  // forward slashes is refused as well.
  const std::vector<Case> cases = {
      {[](PackageBody& b) { b.folders[1].name = u"..\\..\\Windows"; }, at::kFolder1Name,
       "Name of folder entry 1 is refused: a level of dots"},
      {[](PackageBody& b) { b.folders[1].name = u"\\\\server\\share"; }, at::kFolder1Name, "a rooted name"},
      {[](PackageBody& b) { b.folders[1].name = u"D:\\x"; }, at::kFolder1Name, "a drive or stream name"},
      {[](PackageBody& b) { b.files[0].name = u"..\\evil.dll"; }, 30, "Name of file 0 is refused"},
      {[](PackageBody& b) { b.files[0].name = u"a.txt:stream"; }, 30, "a drive or stream name"},
      {[](PackageBody& b) { b.files[0].name = u"NUL"; }, 30, "a device name"},
      {[](PackageBody& b) { b.files[0].name = u"com1.txt"; }, 30, "a device name"},
      {[](PackageBody& b) { b.files[0].name = u"sub\\"; }, 30, "ending with a separator"},
      {[](PackageBody& b) { b.keys[0].name = u""; }, 57, "Name of key entry 0 is refused: an empty key name"},
      {[](PackageBody& b) { b.keys[0].name = u"Software\\\\X"; }, 57, "an empty level"},
      {[](PackageBody& b) { b.keys[1].name = u"\\\\Sub"; }, 82, "Name of key entry 1 is refused: an empty level"},
      {[](PackageBody& b) { b.keys[1].name = u"Sub\\\\"; }, 82, "an empty level"},
      {[](PackageBody& b) { b.shortcuts[0].variant[0].name = u"..\\..\\Startup\\x"; }, 108,
       "Name of shortcut 0, Russian variant is refused"},
      {[](PackageBody& b) { b.shortcuts[0].variant[1].name = u"a/../../b"; }, 123,
       "Name of shortcut 0, English variant is refused"},
  };
  const PackageHeader header = SampleHeader();
  for (const auto& c : cases) {
    PackageBody body = SampleBody();
    c.breakIt(body);
    const PackageCheck check = Check(Write(header, body));
    ASSERT_TRUE(check.fault) << c.says;
    EXPECT_EQ(check.fault->offset, 137 + c.offset) << check.fault->message;
    EXPECT_NE(check.fault->message.find(c.says), std::string::npos) << check.fault->message;
  }
  // Names that only look odd stay: dots inside a level, a level ".config", Cyrillic.
  PackageBody body = SampleBody();
  // Two dots are refused only when they make up a whole level; here they are part of a longer
  // name.
  body.files[0].name = u"..config";
  body.folders[1].name = u"a..b\\Карты";
  EXPECT_FALSE(Check(Write(header, body)).fault) << Describe(Check(Write(header, body)));
}

TEST(PackageValidator, SectionCountsAreLimitedByTheTables) {
  // The largest tables the 16-bit indices allow are accepted, with their last entries'
  // references at the top of the range.
  PackageBody body;
  body.folders.assign(kMaxFolders, PackageFolder{u"d", 2});
  // The last folder has index kMaxFolders + 2, so this is the highest parent it may name.
  body.folders.back().parent = kMaxFolders + 1;
  body.keys.assign(kMaxKeys, PackageKey{u"k", 3, 0});
  // Key indices start two higher than folder indices, so the last key has index kMaxKeys + 4 and
  // this is the highest parent below it.
  body.keys.back().parent = kMaxKeys + 3;
  // 0xFFFE is the index of the last folder when the table is full: 65,532 folders and 2 more.
  body.logFolder = 0xFFFE;
  const auto bytes = Write(PackageHeader{}, body);
  const PackageCheck sound = Check(bytes);
  EXPECT_FALSE(sound.fault) << Describe(sound);

  // One more in either section is refused at its count.
  auto folders = Write(PackageHeader{}, PackageBody{});
  const std::uint64_t bodyAt = HeaderSize(PackageHeader{});
  // Only the count is raised and no entries follow it. The fault must therefore come from the
  // count itself, before the walk tries to read entries and finds the package cut.
  folders[bodyAt] = 0xFD;  // 65,533
  folders[bodyAt + 1] = 0xFF;
  PackageCheck c = Check(folders);
  ASSERT_TRUE(c.fault);
  EXPECT_EQ(c.fault->offset, bodyAt);
  EXPECT_NE(c.fault->message.find("65533"), std::string::npos) << c.fault->message;

  auto keys = Write(PackageHeader{}, PackageBody{});
  // The key count comes after the folder and file counts of two bytes each.
  keys[bodyAt + 4] = 0xFB;  // 65,531 keys
  keys[bodyAt + 5] = 0xFF;
  c = Check(keys);
  ASSERT_TRUE(c.fault);
  EXPECT_EQ(c.fault->offset, bodyAt + 4);
  EXPECT_NE(c.fault->message.find("65531"), std::string::npos) << c.fault->message;
}

TEST(PackageValidator, TruncatedPackageIsAFaultAtTheCutField) {
  const auto bytes = Write(SampleHeader(), SampleBody());
  const std::uint64_t bodyAt = 137;
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    // Each prefix is tried, so the cut falls at every position of every field at least once.
    const PackageCheck c = Check(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
    if (cut == bodyAt + at::kLogFolder) {
      // Ends right after the shortcuts: sound, and names no log folder.
      EXPECT_FALSE(c.fault) << Describe(c);
      EXPECT_FALSE(c.body.logFolder);
      EXPECT_EQ(c.packageSize, cut);
      continue;
    }
    ASSERT_TRUE(c.fault) << "cut at " << cut;
    // A fault names the start of the unfinished field, which can be before the cut but not after
    // it.
    EXPECT_LE(c.fault->offset, cut) << c.fault->message;
    EXPECT_NE(c.fault->message.find("ends inside"), std::string::npos) << c.fault->message;
  }
  // Three spots named exactly: inside Data, a lone LogFolder byte, and the title.
  PackageCheck c =
      Check(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bodyAt + at::kKeyCount - 1));
  // The cut removes only the last byte before the key count, yet the fault is at the size, because
  // the block is one field that starts with its count.
  EXPECT_EQ(c.fault->offset, bodyAt + at::kFile0Size);
  EXPECT_NE(c.fault->message.find("Data of file 0"), std::string::npos) << c.fault->message;
  c = Check(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bodyAt + at::kLogFolder + 1));
  EXPECT_EQ(c.fault->offset, bodyAt + at::kLogFolder);
  EXPECT_NE(c.fault->message.find("LogFolder"), std::string::npos) << c.fault->message;
  // With no bytes at all, the first field is the one that is cut.
  c = Check({});
  EXPECT_EQ(c.fault->offset, 0u);
  EXPECT_NE(c.fault->message.find("Title"), std::string::npos) << c.fault->message;
}

TEST(PackageValidator, BytesAfterLogFolderCountInTheSizeOnly) {
  auto bytes = Write(SampleHeader(), SampleBody());
  bytes.insert(bytes.end(), 1000, 0xEE);
  const PackageCheck c = Check(bytes);
  ASSERT_FALSE(c.fault) << Describe(c);
  EXPECT_EQ(c.body.logFolder, std::optional<std::uint16_t>(4));
  // The walk goes on to the end of the input to measure it, whereas ReadPackageBody leaves what
  // follows LogFolder unread.
  EXPECT_EQ(c.packageSize, bytes.size());
}

TEST(PackageValidator, DamagedCompressedPackageIsAFault) {
  const auto compressed = DeflateAll(Write(SampleHeader(), SampleBody()));
  // A zlib stream ends with a 4-byte checksum, so removing five bytes also takes one byte of the
  // deflate data.
  std::vector<std::uint8_t> cut(compressed.begin(), compressed.end() - 5);
  PackageCheck c = ValidateCompressedPackage(cut);
  ASSERT_TRUE(c.fault);
  EXPECT_NE(c.fault->message.find("cut short"), std::string::npos) << c.fault->message;

  auto badSum = compressed;
  // Changes one bit of the checksum at the very end. The data still inflates completely, and only
  // the comparison with the sum can fail.
  badSum.back() ^= 0x80;
  c = ValidateCompressedPackage(badSum);
  ASSERT_TRUE(c.fault) << "the trailer is checked although the installer never reads that far";
  EXPECT_NE(c.fault->message.find("incorrect data check"), std::string::npos) << c.fault->message;

  auto trailing = compressed;
  // Bytes after the end of the zlib stream do not belong to it and cause no fault.
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_FALSE(ValidateCompressedPackage(trailing).fault);
}

std::vector<std::uint8_t> Icon(std::uint16_t reserved, std::uint16_t type, std::uint16_t count,
                               const std::vector<std::uint8_t>& rest) {
  std::vector<std::uint8_t> v;
  // Writes the three header fields low byte first, so rest starts at offset 6.
  for (std::uint16_t field : {reserved, type, count}) {
    v.push_back(static_cast<std::uint8_t>(field));
    v.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  for (std::uint8_t b : rest) v.push_back(b);
  return v;
}

// One directory entry: a 32 x 32 image of `bytes` bytes at `offset`.
std::vector<std::uint8_t> Entry(std::uint32_t bytes, std::uint32_t offset, std::size_t imageBytes) {
  // bytes and offset are what the entry claims, while imageBytes is what really follows it, so a
  // case can make the two disagree. With a single entry the image lies at 6 + 16 = 22.
  std::vector<std::uint8_t> e = {32, 32, 0, 0, 1, 0, 32, 0};
  for (std::uint32_t v : {bytes, offset}) {
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  e.resize(e.size() + imageBytes, 0x55);
  return e;
}

TEST(PackageValidator, IconBlockMustBeAnIcon) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> icon;
    std::optional<std::uint64_t> faultAt;  // from the icon's first byte; nullopt: sound
  };
  // A fault at 14 is the size field of the first entry, 6 + 8. Two directory entries would need 38
  // bytes where the block has 26, and that fault is placed at the count. In the last case
  // 0xFFFFFFFE + 4 is 2 in 32 bits, so a sum that wraps would seem to lie inside the block.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"one image", Icon(0, 1, 1, Entry(4, 22, 4)), std::nullopt},
      {"type 0", Icon(0, 0, 1, Entry(4, 22, 4)), std::nullopt},
      {"shorter than its header", {0, 0, 1, 0, 1}, 0},
      {"reserved not 0", Icon(1, 1, 1, Entry(4, 22, 4)), 0},
      {"cursor type", Icon(0, 2, 1, Entry(4, 22, 4)), 2},
      {"no images", Icon(0, 1, 0, {}), 4},
      {"directory longer than the block", Icon(0, 1, 2, Entry(4, 22, 4)), 4},
      {"image beyond the block", Icon(0, 1, 1, Entry(5, 22, 4)), 14},
      {"image offset wraps", Icon(0, 1, 1, Entry(4, 0xFFFFFFFE, 4)), 14},
  };
  PackageHeader h = SampleHeader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.icon = c.icon;
    const PackageCheck check = Check(Write(h, SampleBody()));
    if (!c.faultAt) {
      EXPECT_FALSE(check.fault) << Describe(check);
      continue;
    }
    ASSERT_TRUE(check.fault);
    EXPECT_EQ(check.fault->offset, 4 + 8 + *c.faultAt) << check.fault->message;  // after Title and the count
    EXPECT_NE(check.fault->message.find("Icon"), std::string::npos);
  }
}

TEST(PackageValidator, HeaderAndSizeOfTheReferenceShape) {
  // 7 folders, 36 files of 1,193,603 bytes together, 7 keys, 5 values, 4 shortcuts: a
  // header of 9,605 bytes and 1,205,276 bytes in all.
  PackageHeader h;
  h.title = u"T";
  // The other fields take 43 bytes: title 4, icon count 8, two empty welcome texts 4, two license
  // counts 16, ShowUserData 1, DefaultFolder 2 and TotalSize 8.
  h.license[0].assign(9605 - 43, 'x');  // every other header field at its smallest
  h.totalSize = 1'193'603;
  PackageBody b;
  for (int i = 0; i < 7; ++i) b.folders.push_back({u"Folder" + std::u16string(1, u'A' + i), 2});
  // The first file takes what 35 files of 33,000 bytes leave over, 38,603 bytes, so that the sum
  // is exact.
  for (int j = 0; j < 36; ++j) b.files.push_back({u"file", 2, j == 0 ? 1'193'603 - 35 * 33'000 : 33'000});
  // Key k has index k + 5, so each key hangs below the one before it and the first below index 4.
  for (int k = 0; k < 7; ++k) b.keys.push_back({u"Key", static_cast<std::uint16_t>(k + 4), 1});
  // Runs through kinds 0 to 4, of which only kind 4 adds a payload, here the count of an empty
  // string.
  for (int v = 0; v < 5; ++v) b.values.push_back({u"Value", 5, static_cast<std::uint8_t>(v), {}, 0});
  for (int s = 0; s < 4; ++s) b.shortcuts.push_back({{{u"Ярлык", 1, 0}, {u"Link", 1, 0}}, 0, {}});
  b.logFolder = 2;
  const FileDataSource zeros = [](std::size_t, const PackageFile& f, OutputStream& out) {
    const std::vector<std::uint8_t> data(static_cast<std::size_t>(f.size));
    WriteBytes(out, data);
  };
  // Pad the first file's name to reach the reference size.
  const std::uint64_t unpadded = Write(h, b, zeros).size();
  // A name grows by two bytes per character, so an odd gap could not be filled exactly.
  ASSERT_EQ((1'205'276 - unpadded) % 2, 0u);
  b.files[0].name.append((1'205'276 - unpadded) / 2, u'n');

  // Written again, because the longer name makes the package measured above out of date.
  const auto compressed = DeflateAll(Write(h, b, zeros));
  const PackageCheck c = ValidateCompressedPackage(compressed);
  ASSERT_FALSE(c.fault) << Describe(c);
  EXPECT_EQ(c.bodyOffset, 9605u);
  EXPECT_EQ(c.packageSize, 1'205'276u);
  EXPECT_EQ(c.packageSize - c.bodyOffset, 1'195'671u);  // the progress range
}

// Serves a short prefix, then as many bytes as asked for without end (their values do
// not matter to the walk, so they are not even written).
class EndlessData final : public InputStream {
 public:
  explicit EndlessData(std::vector<std::uint8_t> prefix) : prefix_(std::move(prefix)) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    // Serves the prefix alone first and returns a short count at its end, so one call never mixes
    // real bytes with the endless part.
    if (pos_ < prefix_.size()) {
      const std::size_t take = std::min(n, prefix_.size() - static_cast<std::size_t>(pos_));
      std::copy_n(prefix_.begin() + static_cast<std::ptrdiff_t>(pos_), take, dst);
      pos_ += take;
      return take;
    }
    // Returning n without touching dst keeps the stream from ever signalling its end. Only the
    // position moves, so gigabytes can pass without being stored.
    pos_ += n;
    return n;
  }
  std::uint64_t Position() const override { return pos_; }

 private:
  std::vector<std::uint8_t> prefix_;
  std::uint64_t pos_ = 0;
};

TEST(PackageValidator, PackageOf2GiBOrMoreIsRefused) {
  MemoryWriter w;
  WritePackageHeader(PackageHeader{}, w);
  WriteU16(w, 0);                // folders
  WriteU16(w, 1);                // files
  WriteStreamString(u"big", w);  // name
  WriteU16(w, 2);                // folder
  // The size is 3 GiB, computed in 64 bits because it does not fit an int. The stream can supply
  // all of it, so the walk has to stop at the limit and not for lack of data.
  WriteI64(w, std::int64_t{3} << 30);
  EndlessData in(w.Take());
  const PackageCheck c = ValidatePackage(in);
  ASSERT_TRUE(c.fault);
  EXPECT_NE(c.fault->message.find("2 GiB"), std::string::npos) << c.fault->message;
  // The fault is where the walk reached the limit, not at the size field that announced too much.
  EXPECT_EQ(c.fault->offset, kMaxPackageSize);
}

}  // namespace
}  // namespace instkit::package
