// The writer and the readers against each other and against the byte layout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/zlib_stream.h"
#include "records/counted_string.h"
#include "base/failure.h"
#include "sample_package.h"

namespace instkit::package {

namespace {

using namespace testing;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Compares field by field, so a failure shows which field differs. A header field not listed here
// goes unchecked in the round trip.
void ExpectSameHeader(const PackageHeader& a, const PackageHeader& b) {
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.icon, b.icon);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.welcome[i], b.welcome[i]);
    EXPECT_EQ(a.license[i], b.license[i]);
  }
  EXPECT_EQ(a.showUserData, b.showUserData);
  EXPECT_EQ(a.defaultFolder, b.defaultFolder);
  EXPECT_EQ(a.totalSize, b.totalSize);
}

// Sends a package through the whole chain: WritePackage into a deflater, then the inflater into
// ReadPackageHeader and ReadPackageBody, which share one stream and must run in that order.
TEST(PackageFormat, RoundTripThroughDeflateGivesBackEveryField) {
  PackageHeader header = SampleHeader();
  header.icon = {0, 0, 1, 0, 1, 0};
  header.totalSize = -5;  // stored as given, even when it makes no sense
  PackageBody body = SampleBody();
  // More files than fit one piece of the inflater, of sizes around the piece size.
  const std::vector<std::int64_t> sizes = {0, 1, 65535, 65536, 65537, 200'000, -1};
  body.files.clear();
  for (std::size_t j = 0; j < sizes.size(); ++j) {
    // The digit in the name is '0' + j, which works for up to ten files.
    body.files.push_back({u"f" + std::u16string(1, static_cast<char16_t>(u'0' + j)), 2, sizes[j]});
  }
  // Each byte depends on the file and on the position, so data given to the wrong file or shifted
  // by a few bytes is noticed. For example, file 1 starts 1, 32, 63.
  auto contents = [](std::size_t j, std::size_t i) { return static_cast<std::uint8_t>(i * 31 + j); };

  MemoryWriter compressed;
  DeflateStream deflater(compressed, 9);
  WritePackage(
      header, body,
      [&](std::size_t j, const PackageFile& f, OutputStream& out) {
        // Relies on the writer not asking for the data of the file of size -1, which this cast
        // would turn into the largest size_t.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(f.size));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = contents(j, i);
        // In two writes, as a builder streaming from disk would.
        out.Write(data.data(), data.size() / 3);
        // Takes whatever the rounded-down third left over: 65,537 bytes go out as 21,845 and
        // 43,692, a single byte as 0 and 1.
        out.Write(data.data() + data.size() / 3, data.size() - data.size() / 3);
      },
      deflater);
  // The end of the deflate stream and its checksum are written only here, so the compressed bytes
  // are not complete before this call.
  deflater.Finish();
  // 0x78 0xDA is how a zlib stream with a 32 KiB window starts at level 9.
  EXPECT_EQ(compressed.Bytes()[0], 0x78);
  EXPECT_EQ(compressed.Bytes()[1], 0xDA);

  InflateStream in(compressed.Bytes());
  ExpectSameHeader(ReadPackageHeader(in), header);
  // Position counts inflated bytes. The header reader must stop exactly where the body starts,
  // since the body reader goes on from there.
  EXPECT_EQ(in.Position(), HeaderSize(header));

  std::vector<std::size_t> seen;
  const PackageBody back = ReadPackageBody(in, [&](std::size_t j, const PackageFile& f, InputStream& data) {
    seen.push_back(j);
    // For the file of size -1 the byte count has to be 0, or this vector could not be built.
    std::vector<std::uint8_t> got(DataBytes(f));
    ReadExact(data, got.data(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != contents(j, i)) {
        ADD_FAILURE() << "file " << j << " byte " << i;
        break;
      }
    }
    std::uint8_t extra;
    EXPECT_EQ(data.ReadSome(&extra, 1), 0u) << "a file's data stream ends with the file";
  });
  // The sink is called for files without data as well, here numbers 0 and 6, so a caller can still
  // create them.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));

  // Folder names come back with the trailing "\" the reader adds.
  ASSERT_EQ(back.folders.size(), 2u);
  EXPECT_EQ(back.folders[0], (PackageFolder{u"Data\\", 2}));
  EXPECT_EQ(back.folders[1], (PackageFolder{u"Maps\\", 3}));
  // The sizes are compared as stored, so the -1 has to come back as -1 and not as 0.
  EXPECT_EQ(back.files, body.files);
  EXPECT_EQ(back.keys, body.keys);
  EXPECT_EQ(back.values, body.values);
  EXPECT_EQ(back.shortcuts, body.shortcuts);
  EXPECT_EQ(back.logFolder, body.logFolder);
}

TEST(PackageFormat, WriterProducesTheExactLayout) {
  PackageHeader h;
  h.title = u"A";
  h.icon = {9};
  h.welcome[1] = u"W";
  h.license[0] = {7, 8};
  h.showUserData = 1;
  h.defaultFolder = u"C";
  // Two different bytes show the byte order: the low byte, 2, has to come first.
  h.totalSize = 0x0102;
  PackageBody b;
  b.folders = {{u"D", 2}};
  b.files = {{u"F", 3, 2}};
  b.keys = {{u"K", 3, 1}};
  PackageValue v;
  v.name = u"V";
  v.key = 5;
  v.kind = 6;
  // Kind 6 carries a text only, so numberData leaves no bytes in the expected layout.
  v.textData = u"T";
  b.values = {v};
  PackageShortcut s;
  s.variant[0] = {u"R", 1, 0};
  s.variant[1] = {u"E", 0, 2};
  s.folder = 1;
  b.shortcuts = {s};
  b.logFolder = 0x0203;
  const auto bytes = Write(h, b, [](std::size_t, const PackageFile&, OutputStream& out) {
    WriteBytes(out, Bytes({0xAA, 0xBB}));
  });
  // A string is a 16-bit count of UTF-16 units and then the units; a block is a 64-bit count and
  // then raw bytes; a section starts with a 16-bit entry count. Numbers are little-endian. Welcome
  // and license alternate by language, and LogFolder follows the shortcuts without a count.
  const auto expected = Bytes({
      1, 0, 'A', 0,                                       // Title
      1, 0, 0,   0, 0,   0, 0, 0, 9,                      // Icon
      0, 0,                                               // Welcome 0
      2, 0, 0,   0, 0,   0, 0, 0, 7,    8,                // License 0
      1, 0, 'W', 0,                                       // Welcome 1
      0, 0, 0,   0, 0,   0, 0, 0,                         // License 1
      1,                                                  // ShowUserData
      1, 0, 'C', 0,                                       // DefaultFolder
      2, 1, 0,   0, 0,   0, 0, 0,                         // TotalSize
      1, 0, 1,   0, 'D', 0, 2, 0,                         // folders
      1, 0, 1,   0, 'F', 0, 3, 0,                         // files: name, folder
      2, 0, 0,   0, 0,   0, 0, 0, 0xAA, 0xBB,             //   Data
      1, 0, 1,   0, 'K', 0, 3, 0, 1,                      // keys
      1, 0, 1,   0, 'V', 0, 5, 0, 6,    1,    0, 'T', 0,  // values
      1, 0, 1,   0, 'R', 0, 1, 0, 0,                      // shortcuts: Russian
      1, 0, 'E', 0, 0,   2, 0,                            //   English
      1, 0,                                               //   Folder
      3, 2,                                               // LogFolder
  });
  EXPECT_EQ(bytes, expected);
}

TEST(PackageFormat, SampleLayoutMatchesTheHandCountedOffsets) {
  const PackageHeader h = SampleHeader();
  EXPECT_EQ(HeaderSize(h), 137u);
  const auto bytes = Write(h, SampleBody());
  EXPECT_EQ(bytes.size(), 137u + at::kEnd);
  MemoryReader r(bytes);
  // The offsets in at count from the start of the body, so the 137 header bytes are added each
  // time. Reading the raw number here checks the offsets themselves, on which the validator tests
  // depend.
  r.Seek(137 + at::kFolder1Parent);
  EXPECT_EQ(ReadU16(r), 3);
  r.Seek(137 + at::kKey1Parent);
  EXPECT_EQ(ReadU16(r), 5);
  r.Seek(137 + at::kShortcut0EnTarget);
  EXPECT_EQ(ReadU16(r), 4);
  r.Seek(137 + at::kLogFolder);
  EXPECT_EQ(ReadU16(r), 4);
}

TEST(PackageFormat, SizedBlocksWithCountZeroOrNegativeAreEmpty) {
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(count);
    MemoryWriter w;
    WriteI64(w, count);
    WriteU16(w, 0xBEEF);  // the next field follows the count at once
    MemoryReader r(w.Bytes());
    EXPECT_TRUE(ReadSizedBlock(r).empty());
    EXPECT_EQ(ReadU16(r), 0xBEEF);
    MemoryReader r2(w.Bytes());
    EXPECT_EQ(SkipSizedBlock(r2), 0u);
    // Skipping moves past the 8-byte count and nothing else, even for INT64_MIN.
    EXPECT_EQ(r2.Position(), 8u);
  }
  // A file with such a Data block: nothing is handed to the sink, the next entry follows.
  PackageBody body;
  // The source below writes one byte whenever it is asked, which fits only the last file. For -7
  // and 0 it must not be called, as one byte would be more than the file's size allows.
  body.files = {{u"e", 2, -7}, {u"f", 2, 0}, {u"g", 2, 1}};
  MemoryWriter w;
  WritePackageBody(
      body, [](std::size_t, const PackageFile&, OutputStream& out) { WriteU8(out, 'z'); }, w);
  MemoryReader r(w.Bytes());
  std::vector<std::uint64_t> lengths;
  const auto back = ReadPackageBody(r, [&](std::size_t, const PackageFile&, InputStream& data) {
    std::uint8_t buf[4];
    std::uint64_t n = 0;
    while (std::size_t got = data.ReadSome(buf, sizeof buf)) n += got;
    lengths.push_back(n);
  });
  EXPECT_EQ(lengths, (std::vector<std::uint64_t>{0, 0, 1}));
  EXPECT_EQ(back.files[0].size, -7);
  EXPECT_TRUE(r.AtEnd());
}

TEST(PackageFormat, SizedBlockLongerThanTheRestFailsWithoutReservingIt) {
  // Under the address sanitizer, reserving 2^62 bytes would abort the test.
  for (std::int64_t count : {std::int64_t{5}, std::int64_t{1} << 40, INT64_MAX}) {
    SCOPED_TRACE(count);
    MemoryWriter w;
    // The smallest count, 5, is just one more than the four bytes that follow.
    WriteI64(w, count);
    WriteU32(w, 0);
    MemoryReader r(w.Bytes());
    EXPECT_THROW(ReadSizedBlock(r), StreamReadError);
    MemoryReader r2(w.Bytes());
    EXPECT_THROW(SkipSizedBlock(r2), StreamReadError);
  }
}

TEST(PackageFormat, ValuePayloadDependsOnKind) {
  struct Case {
    std::uint8_t kind;
    std::size_t payloadBytes;
  };
  // 4 and 6: a counted string ("ab": 2 + 4 bytes); 5: 4 bytes; 7: two counted strings
  // ("ab" then "xyz": 6 + 8 bytes); anything else nothing.
  const std::vector<Case> cases = {{0, 0},  {1, 0}, {2, 0}, {3, 0},   {4, 6},  {5, 4},
                                   {6, 6},  {7, 14}, {8, 0}, {200, 0}, {255, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    PackageValue v;
    v.name = u"n";
    v.key = 3;
    v.kind = c.kind;
    // The payload fields are filled for every kind, so the sizes and the values read back show
    // that only those belonging to the kind are written.
    v.textData = u"ab";
    v.numberData = 77;
    v.textAfter = u"xyz";
    PackageBody body;
    // The second copy can be read only if the first one's payload was taken at the right length,
    // which is why the checks look at values[1].
    body.values = {v, v};
    MemoryWriter w;
    // Kind 4 gives 6 + 2 * (7 + 6) + 4 = 36 bytes, kind 7 gives 52, and a kind without payload 24.
    // The empty source is accepted because there are no files.
    WritePackageBody(body, {}, w);
    // counts 2+2+2, two entries of name 4 + key 2 + kind 1 + payload, counts 2+2.
    EXPECT_EQ(w.Bytes().size(), 6 + 2 * (7 + c.payloadBytes) + 4);
    MemoryReader r(w.Bytes());
    const auto back = ReadPackageBody(r);
    ASSERT_EQ(back.values.size(), 2u);
    EXPECT_EQ(back.values[1].kind, c.kind);
    EXPECT_EQ(back.values[1].textData, (c.kind == 4 || c.kind == 6 || c.kind == 7) ? u"ab" : u"");
    EXPECT_EQ(back.values[1].numberData, c.kind == 5 ? 77u : 0u);
    EXPECT_EQ(back.values[1].textAfter, c.kind == 7 ? u"xyz" : u"");
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(PackageFormat, FolderNameGetsExactlyOneTrailingBackslash) {
  for (const std::u16string name : {u"Data", u"Data\\"}) {
    MemoryWriter w;
    // ReadPackageFolder starts at the entry itself, so no section count is written before the
    // name.
    WriteStreamString(name, w);
    WriteU16(w, 2);
    MemoryReader r(w.Bytes());
    PackageCursor c(r);
    EXPECT_EQ(ReadPackageFolder(c, 0).name, u"Data\\");
  }
}

TEST(PackageFormat, EmptyBodyIsTenZeroBytesWithAnOptionalLogFolder) {
  MemoryWriter w;
  WritePackageBody(PackageBody{}, {}, w);
  // These are the 16-bit counts of the five sections: folders, files, keys, values and shortcuts.
  EXPECT_EQ(w.Bytes(), std::vector<std::uint8_t>(10, 0));

  auto bytes = w.Take();
  MemoryReader none(bytes);
  EXPECT_FALSE(ReadPackageBody(none).logFolder.has_value());

  bytes.push_back(2);
  MemoryReader one(bytes);
  EXPECT_THROW(ReadPackageBody(one), StreamReadError) << "one byte after the shortcuts is a cut LogFolder";

  bytes.push_back(0);
  bytes.push_back(0xEE);  // bytes after LogFolder are never read
  MemoryReader two(bytes);
  EXPECT_EQ(ReadPackageBody(two).logFolder, std::optional<std::uint16_t>(2));
  // Ten bytes of counts and two of LogFolder; the 0xEE stays unread.
  EXPECT_EQ(two.Position(), 12u);
}

TEST(PackageFormat, ShortcutReadsBothVariantsInOrder) {
  MemoryWriter w;
  WriteStreamString(u"Рус", w);
  WriteU8(w, 1);
  WriteU16(w, 7);
  WriteStreamString(u"Eng", w);
  WriteU8(w, 0);
  WriteU16(w, 1);
  WriteU16(w, 0);
  MemoryReader r(w.Bytes());
  PackageCursor c(r);
  // The 3 is not in the bytes. It only numbers the entry in the field names checked below.
  const PackageShortcut s = ReadPackageShortcut(c, 3);
  EXPECT_EQ(s.variant[0], (ShortcutVariant{u"Рус", 1, 7}));
  EXPECT_EQ(s.variant[1], (ShortcutVariant{u"Eng", 0, 1}));
  EXPECT_EQ(s.folder, 0);
  // The cursor knows every field of the entry by name and start.
  const FieldAt& englishTarget = c.Of("Target", kVariantNames[1]);
  EXPECT_EQ(englishTarget.name.Text(), "Target of shortcut 3, English variant");
  // The Russian variant takes 2 + 6 + 1 + 2 = 11 bytes, and the English name and the byte after it
  // 9 more, so this target starts at 20 and Folder at 22.
  EXPECT_EQ(englishTarget.start, 2u + 6 + 1 + 2 + 2 + 6 + 1);
  EXPECT_EQ(c.Of("Folder").start, englishTarget.start + 2);
  EXPECT_EQ(c.Current().name.Text(), "Folder of shortcut 3");
  EXPECT_TRUE(r.AtEnd());
}

TEST(PackageFormat, CutPackageFailsWithStreamReadError) {
  const auto bytes = Write(SampleHeader(), SampleBody());
  const std::uint64_t bodyAt = HeaderSize(SampleHeader());
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    // A cut right after the shortcut section leaves a whole package without LogFolder.
    if (cut == bodyAt + at::kLogFolder) continue;
    // The cut may fall in the header or in the body, so both reads stand inside the expectation
    // and either may throw.
    MemoryReader r(std::span(bytes.data(), cut));
    EXPECT_THROW(
        {
          ReadPackageHeader(r);
          ReadPackageBody(r);
        },
        StreamReadError)
        << "cut at " << cut;
  }
}

TEST(PackageFormat, WriterRefusesWhatTheLayoutCannotHold) {
  MemoryWriter w;
  PackageBody body;
  body.files = {{u"f", 2, 4}};
  // Makes a source that ignores the declared size and writes n bytes, so it can fall short of the
  // 4 bytes in the entry or exceed them.
  auto writes = [](std::size_t n) {
    return [n](std::size_t, const PackageFile&, OutputStream& out) {
      const std::vector<std::uint8_t> data(n, 1);
      WriteBytes(out, data);
    };
  };
  EXPECT_THROW(WritePackageBody(body, writes(3), w), Failure);
  // A writer of its own, because w may already hold part of the package that failed above and the
  // size is checked here.
  MemoryWriter over;
  EXPECT_THROW(WritePackageBody(body, writes(5), over), Failure);
  // Folder count, file count, name, folder and size make 18 bytes. None of the five data bytes
  // arrives, although four would have fitted.
  EXPECT_EQ(over.Bytes().size(), 2 + 2 + 4 + 2 + 8u) << "the excess never reaches the package";
  EXPECT_THROW(WritePackageBody(body, {}, w), Failure);

  PackageBody tooMany;
  // One more than a 16-bit count can hold; the title below is too long by the same measure.
  tooMany.keys.resize(65536);
  EXPECT_THROW(WritePackageBody(tooMany, {}, w), Failure);
  PackageHeader longTitle;
  longTitle.title.assign(65536, u'x');
  EXPECT_THROW(WritePackageHeader(longTitle, w), Failure);
}

}  // namespace
}  // namespace instkit::package
