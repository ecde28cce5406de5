// Package format 2: what the writer writes the reader reads back, for both codecs and any
// number of threads; what is damaged, cut or unknown is refused and named.

#include "package/format2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "package/block_codec.h"
#include "package/block_encoder.h"
#include "package/format2_layout.h"
#include "package/format2_writer.h"
#include "package/package_writer.h"
#include "package/shortcut_names.h"
#include "package/zlib_stream.h"
#include "sample_package.h"

namespace instkit::package {
namespace {
using testing::SampleBody;
using testing::SampleHeader;

// Each file's data: a pattern of its own, so files tell apart and a mixed-up offset shows.
std::vector<std::uint8_t> DataOf(std::size_t fileNumber, std::int64_t size) {
  // A negative size counts as zero; converted directly to an unsigned size, it would ask for a
  // huge buffer.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // Without i / 5 the bytes would repeat every 256, and a read from the wrong chunk of 256 bytes
  // could pass unnoticed. File 2 starts with 62, file 3 with 93.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(fileNumber * 31 + i * 7 + i / 5);
  return data;
}

// The source keeps no state: the bytes follow from the file number and the declared size alone. A
// test can therefore recompute with DataOf what a package must hold.
FileDataSource PatternSource() {
  return [](std::size_t j, const PackageFile& f, OutputStream& out) { WriteBytes(out, DataOf(j, f.size)); };
}

// The sample body with more files: one empty, one spanning several small chunks.
PackageBody ManyFiles() {
  // Tests count on these numbers. The sizes 3, 0, 50 and 7 make 60 bytes of data, with big.bin at
  // 3 to 52 and b.txt at 53 to 59. In chunks of 16, big.bin touches all four chunks.
  PackageBody b = SampleBody();
  b.files = {{u"a.txt", 4, 3}, {u"empty", 2, 0}, {u"big.bin", 3, 50}, {u"b.txt", 2, 7}};
  return b;
}

// The default chunk size of 16 cuts even the 60 bytes of ManyFiles into several chunks, so files
// cross chunk edges without large test data.
Format2Options Small(Codec codec, unsigned threads = 1, std::uint32_t chunkSize = 16) {
  Format2Options o;
  o.codec = codec;
  o.level = 5;
  o.threads = threads;
  o.chunkSize = chunkSize;
  return o;
}

// Reads file j's bytes back through the pieces of its object.
std::vector<std::uint8_t> FileBytes(const Package2& p, std::span<const std::uint8_t> resource, std::size_t j) {
  // Stays empty for a file without an object, which is how an empty file is stored.
  std::vector<std::uint8_t> bytes;
  const std::uint32_t o = p.tables.fileObject[j];
  if (o == kNoObject) return bytes;
  for (const DataPiece& piece : PiecesOf(p.head, p.tables.objects[o])) {
    // A piece's offset and size count within the decompressed chunk, so the chunk is decoded whole
    // first. The pieces come in file order, and joining them gives the file.
    const std::vector<std::uint8_t> chunk = DecodeChunk(p.head, resource, piece.chunk);
    bytes.insert(bytes.end(), chunk.begin() + piece.offset, chunk.begin() + piece.offset + piece.size);
  }
  return bytes;
}

// Reports a fault as a failure that does not stop the test, because a function returning a value
// cannot use the ASSERT macros. After a fault the caller goes on with whatever package the check
// filled in.
Package2 Checked(std::span<const std::uint8_t> resource) {
  Package2Check check = ValidatePackage2(resource);
  if (check.fault) ADD_FAILURE() << check.fault->message;
  return std::move(check.package);
}

// Rewrites one block of a package and seals the head again (new sizes and CRCs), as a
// writer that meant to write those bytes would: for tables no writer of ours writes.
std::vector<std::uint8_t> Reseal(std::span<const std::uint8_t> resource, std::size_t record,
                                 const std::vector<std::uint8_t>& decompressed) {
  // The offsets and sizes of all blocks come from the head as it stands, so the resource passed in
  // must still have a readable head.
  const Package2Head head = ReadPackage2Head(resource);
  // The head's codec properties are copied unchanged into the result, so the new block has to be
  // encoded with the same codec, chunk size and level 5 that Small uses.
  const BlockEncoder encoder(head.codec, 5, head.chunkSize);
  std::vector<std::vector<std::uint8_t>> stored;
  std::vector<std::uint32_t> sizes, crcs;
  // The order of the block records in the head: 0 is the header block, 1 the tables, and chunk k
  // is record k + 2. The record argument counts in this order.
  std::vector<StoredBlock> blocks = {head.header, head.tables};
  blocks.insert(blocks.end(), head.chunks.begin(), head.chunks.end());
  // Only the head is copied here. Its size stays right because the number of blocks, and with it
  // the number of records, does not change.
  std::vector<std::uint8_t> out(resource.begin(), resource.begin() + head.headSize);
  for (std::size_t r = 0; r < blocks.size(); ++r) {
    const StoredBlock& b = blocks[r];
    std::vector<std::uint8_t> bytes(resource.begin() + static_cast<std::ptrdiff_t>(b.offset),
                                    resource.begin() + static_cast<std::ptrdiff_t>(b.offset + b.storedSize));
    std::uint32_t size = b.size, crc = b.crc;
    // Other blocks keep their stored bytes and sizes. The chosen one gets the size and CRC of its
    // new decompressed bytes, so nothing but its content can be found wrong.
    if (r == record) {
      bytes = encoder.Encode(decompressed);
      size = static_cast<std::uint32_t>(decompressed.size());
      crc = Crc32(decompressed);
    }
    // Four 32-bit fields are written in each record: stored size, decompressed size, CRC of the
    // stored bytes, CRC of the decompressed bytes. No offset is among them, so the blocks have to
    // be appended in record order below.
    const std::size_t at = format2::kHeadFixedSize + r * format2::kBlockRecordSize;
    SetU32(out.data() + at, static_cast<std::uint32_t>(bytes.size()));
    SetU32(out.data() + at + 4, size);
    SetU32(out.data() + at + 8, Crc32(bytes));
    SetU32(out.data() + at + 12, crc);
    stored.push_back(std::move(bytes));
  }
  // The head ends with a CRC over everything before it, so it can be computed only after the last
  // record has been patched.
  const std::size_t crcAt = out.size() - format2::kHeadCrcSize;
  SetU32(out.data() + crcAt, Crc32(std::span(out).first(crcAt)));
  for (const auto& bytes : stored) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Changes head bytes and seals the head's CRC again.
std::vector<std::uint8_t> WithHead(std::vector<std::uint8_t> resource, std::size_t at,
                                   std::initializer_list<std::uint8_t> bytes) {
  // The head is read before the change, since the changed bytes may be ones the reader refuses,
  // and its size is needed to find the CRC.
  const Package2Head head = ReadPackage2Head(resource);
  // The bytes overwrite in place and are not checked against the head's end: they must lie before
  // the CRC, which is rewritten next.
  std::copy(bytes.begin(), bytes.end(), resource.begin() + static_cast<std::ptrdiff_t>(at));
  const std::size_t crcAt = head.headSize - format2::kHeadCrcSize;
  SetU32(resource.data() + crcAt, Crc32(std::span(resource).first(crcAt)));
  return resource;
}

// Decompresses one block so that a test can look into it or alter it. The codec and its properties
// are passed along because they belong to the head, not to the block's record.
std::vector<std::uint8_t> Decoded(const std::vector<std::uint8_t>& resource, const StoredBlock& block,
                                  Codec codec, const std::array<std::uint8_t, 5>& props) {
  std::vector<std::uint8_t> out(block.size);
  DecodeBlock(codec, props, std::span(resource).subspan(block.offset, block.storedSize), out, "block");
  return out;
}

// Turns the outcome of a call into text that can be compared. The prefix "unknown: " keeps a part
// the reader does not know apart from damage; an exception of another type passes through to the
// test framework.
std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const UnknownPackagePart& e) {
    return std::string("unknown: ") + e.what();
  } catch (const DamagedData& e) {
    return e.what();
  }
  return "nothing thrown";
}

// Carries the codec as its parameter, so each TEST_P below runs once for every codec listed at the
// instantiation.
class Format2Codecs : public ::testing::TestWithParam<Codec> {};

TEST_P(Format2Codecs, WhatTheWriterWritesTheReaderReadsBack) {
  const PackageBody body = ManyFiles();
  // With an empty object list the writer itself gives each file that has data an object of its
  // own, as the fileObject check below shows.
  const std::vector<std::uint8_t> resource =
      WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(GetParam()));
  EXPECT_EQ(FormatOf(resource), PackageFormat::Two);
  const Package2 p = Checked(resource);
  EXPECT_EQ(p.head.codec, GetParam());
  EXPECT_EQ(p.header, SampleHeader());
  PackageBody expected = body;
  expected.folders[0].name += u'\\';  // the folder reader ends every name with a backslash
  EXPECT_EQ(p.tables.body, expected);
  EXPECT_EQ(p.head.dataSize, 3u + 50u + 7u);
  EXPECT_EQ(p.head.chunks.size(), 4u);  // 60 bytes in chunks of 16
  // The empty file takes no object and leaves no gap in the numbering: the next file with data
  // gets object 1.
  EXPECT_EQ(p.tables.fileObject, (std::vector<std::uint32_t>{0, kNoObject, 1, 2}));
  for (std::size_t j = 0; j < body.files.size(); ++j) {
    EXPECT_EQ(FileBytes(p, resource, j), DataOf(j, body.files[j].size)) << "file " << j;
  }
  // The stream reader gives the same data, chunk after chunk, from any offset.
  DataReader from10(p.head, resource, 10);
  // 50 bytes remain from offset 10. The last file starts at 53 in the data, so in this tail it
  // starts at 43.
  std::vector<std::uint8_t> tail(p.head.dataSize - 10);
  ReadExact(from10, tail.data(), tail.size());
  EXPECT_EQ(std::vector<std::uint8_t>(tail.begin() + 43, tail.end()), DataOf(3, 7));
  std::uint8_t more = 0;
  // At the end of the data the reader returns 0 instead of throwing, which lets a caller loop
  // until nothing more comes.
  EXPECT_EQ(from10.ReadSome(&more, 1), 0u);
}

TEST_P(Format2Codecs, BytesDoNotDependOnTheNumberOfThreads) {
  PackageBody body = ManyFiles();
  // The 3000 bytes more make a data size of 3060, enough for 12 chunks of 256, so that eight
  // threads have several chunks to share out.
  body.files.push_back({u"large", 2, 3000});
  const auto write = [&](unsigned threads) {
    return WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(GetParam(), threads, 256));
  };
  // The package written by one thread is the measure. Chunks finished in another order must still
  // land in their places, or the bytes would differ.
  const std::vector<std::uint8_t> one = write(1);
  EXPECT_EQ(write(2), one);
  EXPECT_EQ(write(8), one);
  // Adding 255 before dividing rounds up: 3315 / 256 gives 12, the last chunk being only partly
  // filled.
  EXPECT_EQ(Checked(one).head.chunks.size(), (60u + 3000u + 255u) / 256u);
}

TEST_P(Format2Codecs, EqualFilesAreStoredOnceAndReadFromTheOneCopy) {
  PackageBody body = ManyFiles();
  body.files.push_back({u"copy of big.bin", 4, 50});
  body.files.push_back({u"copy of a.txt", 2, 3});
  // One entry per file: file 4 points to object 1 like big.bin, and file 5 to object 0 like a.txt.
  // New objects still appear in rising order.
  const std::vector<std::uint32_t> objects = {0, kNoObject, 1, 2, 1, 0};
  int calls = 0;
  const FileDataSource source = [&](std::size_t j, const PackageFile& f, OutputStream& out) {
    ++calls;
    WriteBytes(out, DataOf(j, f.size));
  };
  const std::vector<std::uint8_t> resource = WritePackage2(SampleHeader(), body, objects, source, Small(GetParam()));
  EXPECT_EQ(calls, 3);  // each object's data is asked for once
  const Package2 p = Checked(resource);
  // The six files add up to 113 bytes, but only the three distinct objects count towards the data
  // size.
  EXPECT_EQ(p.head.dataSize, 60u);
  EXPECT_EQ(p.tables.fileObject, objects);
  // An object remembers the first file that uses it, here file 2, although file 4 shares it.
  EXPECT_EQ(p.tables.objects[1].firstFile, 2u);
  // The expected bytes are those of the first file, whose number the source was asked with.
  // DataOf(4, 50) would be another pattern.
  EXPECT_EQ(FileBytes(p, resource, 4), DataOf(2, 50));
  EXPECT_EQ(FileBytes(p, resource, 5), DataOf(0, 3));
}

// Data with x86 calls (E8 and a near operand) to a few targets, spread over several chunks.
std::vector<std::uint8_t> CallsData(std::size_t fileNumber, std::int64_t size) {
  // The gaps between the calls keep the file's own pattern, so mixed-up files still show.
  std::vector<std::uint8_t> data = DataOf(fileNumber, size);
  // Each call takes five bytes, one for E8 and four for the operand. The condition keeps the
  // operand inside the data, so a file shorter than five bytes gets no call at all.
  for (std::size_t at = 0; at + 5 <= data.size(); at += 9) {
    // The operand shrinks as the position grows, so that position plus operand stays the same:
    // 0x400 at 0, 0x3F7 at 9. Past 0x400 the subtraction wraps in 32 bits, which gives the
    // negative operand of a backward call.
    const auto operand = static_cast<std::uint32_t>(0x400 + (at % 3) * 0x100 - at);
    data[at] = 0xE8;
    SetU32(data.data() + at + 1, operand);
  }
  return data;
}

TEST_P(Format2Codecs, TheX86FilterIsUndoneOnEveryChunk) {
  PackageBody body = ManyFiles();
  // The file starts at 60 in the data, so the call at its byte 450 covers data bytes 510 to 514
  // and lies across the chunk edge at 512. Such a split call has to come back unchanged too.
  body.files.push_back({u"code.exe", 2, 3000});
  const FileDataSource calls = [](std::size_t j, const PackageFile& f, OutputStream& out) {
    WriteBytes(out, CallsData(j, f.size));
  };
  Format2Options filtered = Small(GetParam(), 2, 256);
  filtered.filter = DataFilter::X86;
  const std::vector<std::uint8_t> resource = WritePackage2(SampleHeader(), body, {}, calls, filtered);
  // Byte 10 of the head holds two things: the codec in its lower bits and the filter from bit 4
  // up.
  EXPECT_EQ(resource[10], static_cast<std::uint8_t>(GetParam()) | 0x10);
  const Package2 p = Checked(resource);
  EXPECT_EQ(p.head.filter, DataFilter::X86);
  for (std::size_t j = 0; j < body.files.size(); ++j) {
    EXPECT_EQ(FileBytes(p, resource, j), CallsData(j, body.files[j].size)) << "file " << j;
  }
  // The filter is what makes the calls alike: without it the same data takes more room.
  const std::vector<std::uint8_t> plain =
      WritePackage2(SampleHeader(), body, {}, calls, Small(GetParam(), 2, 256));
  // Both packages have the same data, codec, level and chunk size, so the difference in size comes
  // from the filter alone.
  EXPECT_LT(resource.size(), plain.size());
}

// The name generator makes the codec readable in the test's name. It must yield only characters
// the test framework accepts there, letters and digits.
INSTANTIATE_TEST_SUITE_P(BothCodecs, Format2Codecs, ::testing::Values(Codec::Lzma, Codec::Zlib),
                         [](const auto& info) { return CodecName(info.param); });

// FormatOf tells formats apart by the magic alone and validates nothing. Whatever does not start
// with it counts as format 1, even an empty resource.
TEST(Format2, Format1IsToldApartFromItsFirstBytes) {
  EXPECT_EQ(FormatOf(testing::Write(SampleHeader(), SampleBody())), PackageFormat::One);
  const std::vector<std::uint8_t> zlibStream = DeflateAll(std::vector<std::uint8_t>(100, 'x'));
  EXPECT_EQ(FormatOf(zlibStream), PackageFormat::One);
  EXPECT_EQ(FormatOf({}), PackageFormat::One);
  // The magic without the rest settles the format, yet reading the head must still fail because
  // there is nothing after it.
  std::vector<std::uint8_t> magicOnly(kFormat2Magic.begin(), kFormat2Magic.end());
  EXPECT_EQ(FormatOf(magicOnly), PackageFormat::Two);
  EXPECT_NE(Thrown([&] { ReadPackage2Head(magicOnly); }), "nothing thrown");
}

TEST(Format2, WhatTheReaderDoesNotKnowIsRefusedAndNamed) {
  const std::vector<std::uint8_t> good =
      WritePackage2(SampleHeader(), ManyFiles(), {}, PatternSource(), Small(Codec::Zlib));
  // The good package's head supplies the codec and properties needed to unpack its tables; each
  // case below then alters a copy of them.
  const Package2Head head = ReadPackage2Head(good);
  std::vector<std::uint8_t> tables = Decoded(good, head.tables, head.codec, head.codecProps);
  std::vector<std::uint8_t> unknownType = tables;
  // The tables open with a section's head: the type in bytes 0 and 1, the version in 2 and 3, the
  // length in 4 to 7. The first section is the one for folders.
  SetU16(unknownType.data(), 99);
  std::vector<std::uint8_t> unknownVersion = tables;
  SetU16(unknownVersion.data() + 2, 2);
  std::vector<std::uint8_t> extraSection = tables;
  // A section head alone, with type 40, version 1 and length 0. It is well formed and follows the
  // last section, so only its type can be objected to.
  extraSection.insert(extraSection.end(), {40, 0, 1, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> version3 = good;
  SetU16(version3.data() + 8, 3);  // the head's CRC is not even looked at for another version

  // Each resource is sealed with correct CRCs, except for the one of another format version.
  // Otherwise the reader would report a CRC and never reach the unknown part.
  const struct {
    std::vector<std::uint8_t> resource;
    std::string named;
  } cases[] = {
      {version3, "unknown: Format version 3 is not known"},
      {WithHead(good, 10, {7}), "unknown: The codec 7 is not known"},
      {WithHead(good, 10, {0x22}), "unknown: The data filter 2 is not known"},
      {Reseal(good, 1, unknownType), "unknown: Section type 99 at byte 0 of the tables is not known"},
      {Reseal(good, 1, unknownVersion), "unknown: Version 2 of the folders section is not known"},
      {Reseal(good, 1, extraSection), "unknown: Section type 40 at byte "},
  };
  // An unknown part is still a fault, with the extra mark unknownPart. Only the start of the
  // message is compared, so a case can leave out a byte position that depends on the sample.
  for (const auto& c : cases) {
    const Package2Check check = ValidatePackage2(c.resource);
    ASSERT_TRUE(check.fault) << c.named;
    EXPECT_TRUE(check.unknownPart) << c.named;
    EXPECT_EQ(("unknown: " + check.fault->message).rfind(c.named, 0), 0u) << check.fault->message;
  }
}

// A block's size is what a reader allocates before it decodes, so a head that says more
// than the block's stored bytes could ever decompress to is refused before that; the most
// they may hold is still read as far as the head goes.
TEST(Format2, ABlockSizeItsStoredBytesCannotHoldIsRefusedBeforeAnythingIsAllocated) {
  // A chunk size of 4096 puts all 60 bytes into one chunk, so record 2 is the only chunk and its
  // size equals the data size.
  Format2Options oneChunk = Small(Codec::Lzma, 1, 4096);
  const std::vector<std::uint8_t> good = WritePackage2(SampleHeader(), ManyFiles(), {}, PatternSource(), oneChunk);
  const Package2Head head = ReadPackage2Head(good);
  ASSERT_EQ(head.chunks.size(), 1u);
  const auto record = [](std::size_t r) { return format2::kHeadFixedSize + r * format2::kBlockRecordSize; };
  // A head whose block r decompresses to `size`; for the chunk, the chunk and data sizes agree.
  const auto claiming = [&](std::size_t r, std::uint64_t size) {
    std::vector<std::uint8_t> b = good;
    // The decompressed size stands four bytes into the record, after the stored size. The stored
    // bytes themselves stay as they were.
    SetU32(b.data() + record(r) + 4, static_cast<std::uint32_t>(size));
    // The head also states the chunk size at byte 16 and the data size at byte 24. If they
    // disagreed with the chunk's record, the head could be refused for that instead of the limit
    // under test.
    if (r == 2) {
      SetU32(b.data() + 16, static_cast<std::uint32_t>(size));
      SetU64(b.data() + 24, size);
    }
    // Sealed again, since a wrong head CRC would hide the refusal this test is after.
    const std::size_t crcAt = head.headSize - format2::kHeadCrcSize;
    SetU32(b.data() + crcAt, Crc32(std::span(b).first(crcAt)));
    return b;
  };
  // The record number and the name by which the message calls that block.
  const struct {
    std::size_t record;
    std::uint32_t stored;
    const char* what;
  } blocks[] = {{0, head.header.storedSize, "The header block"},
                {1, head.tables.storedSize, "The tables"},
                {2, head.chunks[0].storedSize, "Chunk 0"}};
  for (const auto& b : blocks) {
    // Multiplied in 64 bits, because a product of two 32-bit numbers need not fit in 32.
    const std::uint64_t most = std::uint64_t{b.stored} * kMaxExpansion;
    // The limit behaves like a division rounded down. For 10 stored bytes, a size of 11 times the
    // factor is refused, while one byte less still divides to 10 and passes.
    EXPECT_EQ(Thrown([&] { ReadPackage2Head(claiming(b.record, most + kMaxExpansion)); }),
              std::string(b.what) + "'s " + std::to_string(b.stored) + " compressed bytes cannot hold the " +
                  std::to_string(most + kMaxExpansion) + " bytes the head says");
    // Only the head is read here. The claimed size is untrue, so decoding the block would fail,
    // but the head alone must not be refused.
    EXPECT_EQ(Thrown([&] { ReadPackage2Head(claiming(b.record, most + kMaxExpansion - 1)); }), "nothing thrown")
        << b.what;
  }
}

TEST(Format2, NameRulesAndReferencesHoldOnEveryTable) {
  // Each row starts from a fresh valid body and changes one thing, so a refusal can only come from
  // that change.
  const auto with = [](auto change) {
    PackageBody b = ManyFiles();
    change(b);
    return b;
  };
  // The limits follow from the tables: folder entries 0 and 1 are numbers 3 and 4, key entries 0
  // and 1 are 5 and 6, files are 0 to 3. So folder 5, key 7 and file 4 are the first numbers
  // outside. An entry cannot be its own parent either: folder entry 1 is itself number 4, key
  // entry 0 is itself number 5.
  const struct {
    PackageBody body;
    std::string message;
  } cases[] = {
      {with([](PackageBody& b) { b.folders[0].name = u"..\\Up"; }), "Name of folder entry 0 is refused"},
      {with([](PackageBody& b) { b.folders[1].parent = 4; }), "Parent of folder entry 1 is 4"},
      {with([](PackageBody& b) { b.files[2].name = u"..\\x"; }), "Name of file 2 is refused"},
      {with([](PackageBody& b) { b.files[3].folder = 5; }),
       "Folder of file 3 is 5, outside the folder table"},
      {with([](PackageBody& b) { b.keys[1].name = u"A\\\\B"; }), "Name of key entry 1 is refused"},
      {with([](PackageBody& b) { b.keys[0].parent = 5; }), "Parent of key entry 0 is 5"},
      {with([](PackageBody& b) { b.values[0].key = 7; }), "Key of value 0 is 7, outside the key table"},
      {with([](PackageBody& b) { b.shortcuts[0].variant[1].name = u"C:\\x"; }),
       "Name of shortcut 0, English variant is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].variant[0].target = 4; }),
       "Target of shortcut 0, Russian variant is 4, not a file number"},
      {with([](PackageBody& b) { b.logFolder = 9; }), "LogFolder is 9, outside the folder table"},
      {with([](PackageBody& b) { b.shortcuts[0].details.workingFolder = 9; }),
       "WorkingFolder of shortcut 0 is 9, outside the folder table"},
      {with([](PackageBody& b) { b.shortcuts[0].details.icon = 4; }),
       "Icon of shortcut 0 is 4, not a file number"},
      {with([](PackageBody& b) { b.shortcuts[0].details.show = 2; }),
       "Show of shortcut 0 is 2, not 1, 3 or 7"},
      {with([](PackageBody& b) { b.shortcuts[0].details.appId = u"Acme Demo"; }),
       "AppId of shortcut 0 is refused"},
      {with([](PackageBody& b) {
         // File 4 is one past the last of the four files; everything else in this row is valid.
         b.finish = FinishRun{4, {}, 1, {{u"en", u"Start"}}};
       }),
       "File of finish 0 is 4, not a file number"},
      {with([](PackageBody& b) {
         // The third field is a flag kept as a number, so a value other than 0 and 1 can be
         // written and has to be caught on reading.
         b.finish = FinishRun{0, {}, 2, {{u"en", u"Start"}}};
       }),
       "Checked of finish 0 is 2, not 0 or 1"},
      {with([](PackageBody& b) {
         // A finish program needs at least one text, or there would be nothing to show for it.
         b.finish = FinishRun{0, {}, 1, {}};
       }),
       "the text count of finish 0 holds no text"},
      {with([](PackageBody& b) {
         // The second text is named, not the first: a language may stand once, and the repeat is
         // what breaks the rule.
         b.finish = FinishRun{0, {}, 1, {{u"en", u"A"}, {u"en", u"B"}}};
       }),
       "Finish text 1 is refused"},
      {with([](PackageBody& b) {
         // Upper case is refused even though "en" in lower case is accepted, so one language
         // cannot slip in under two spellings.
         b.finish = FinishRun{0, {}, 1, {{u"EN", u"A"}}};
       }),
       "Finish text 0 is refused"},
      {with([](PackageBody& b) {
         // The code is valid here; the empty text is what gets refused.
         b.finish = FinishRun{0, {}, 1, {{u"ru", u""}}};
       }),
       "Finish text 0 is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"en", {u"x", 1, 0}}}; }),
       "Language of shortcut name 0 is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"DE", {u"x", 1, 0}}}; }),
       "Language of shortcut name 0 is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"de", {u"x", 1, 0}}, {"de", {u"y", 1, 0}}}; }),
       "Language of shortcut name 1 is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"de", {u"..\\x", 1, 0}}}; }),
       "Name of shortcut name 0 is refused"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"de", {u"x", 1, 4}}}; }),
       "Target of shortcut name 0 is 4, outside the files"},
      {with([](PackageBody& b) { b.shortcuts[0].languages = {{"de", {u"x", 0, 9}}}; }),
       "Target of shortcut name 0 is 9, outside the folder table"},
  };
  for (const auto& c : cases) {
    // The writer passes these bodies on without objecting, which is what makes them usable: the
    // check on the reading side has to find the broken rule.
    const std::vector<std::uint8_t> resource =
        WritePackage2(SampleHeader(), c.body, {}, PatternSource(), Small(Codec::Lzma));
    const Package2Check check = ValidatePackage2(resource);
    ASSERT_TRUE(check.fault) << c.message;
    // A broken rule is damage, not a part from a format the reader does not know.
    EXPECT_FALSE(check.unknownPart);
    EXPECT_EQ(check.fault->message.rfind(c.message, 0), 0u) << check.fault->message;
    // Besides the entry, the message must tell its place in the tables.
    EXPECT_NE(check.fault->message.find("of the tables)"), std::string::npos) << check.fault->message;
  }
}

// Format 2's registry items: each kind read back as written, in its own section, and each
// entry held to its rules.
PackageBody WithItems() {
  // Built on ManyFiles, so folders 2 to 4, keys 5 and 6 and files 0 to 3 can be referred to. The
  // value numbers are at the edges: the full 32 bits, and one that needs all 64.
  PackageBody b = ManyFiles();
  // In such a text "{3}" refers to folder 3, while a doubled brace is accepted without a folder
  // number. A single brace before anything else is refused, as the rules test below shows.
  b.items.values = {{u"Home", 5, 1, u"{3}\\bin;{{x}", {}, 0, {}},
                    {u"Dirs", 6, 2, u"", {u"{2}", u"b"}, 0, {}},
                    {u"", 5, 3, u"", {}, 0xFFFFFFFF, {}},
                    {u"Big", 0, 4, u"", {}, 0x8000000000000001ull, {}},
                    {u"Blob", 2, 5, u"", {}, 0, {0, 1, 0xFF}}};
  b.items.paths = {{3, 0}, {2, 1}};
  // The two types differ on purpose: one has every field filled, the other uses kNoFileNumber and
  // empty texts, so that absent parts are read back as absent.
  b.items.fileTypes = {{u".acme", u"Acme.Doc", u"Acme", 0, 2, u"\"%1\""},
                       {u".two", u"Acme.Two", u"", kNoFileNumber, 0, u""}};
  b.items.urlProtocols = {{u"acme+x", u"Link", 3, u"\"%1\""}};
  return b;
}

TEST(Format2, RegistryItemsAreReadBackAsWritten) {
  const PackageBody body = WithItems();
  const std::vector<std::uint8_t> resource =
      WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Zlib));
  EXPECT_EQ(Checked(resource).tables.body.items, body.items);
  // A package without them writes none of their sections: the same bytes as before.
  PackageBody without = body;
  // Everything but the items stays the same, so any difference between the two packages' tables
  // comes from the items.
  without.items = {};
  const std::vector<std::uint8_t> plain = WritePackage2(SampleHeader(), without, {}, PatternSource(), Small(Codec::Zlib));
  const Package2Head head = ReadPackage2Head(plain);
  const std::vector<std::uint8_t> tables = Decoded(plain, head.tables, head.codec, head.codecProps);
  // Both packages were written with the same options, so the codec and properties of the one head
  // fit the other's tables as well.
  const std::vector<std::uint8_t> withTables =
      Decoded(resource, ReadPackage2Head(resource).tables, head.codec, head.codecProps);
  ASSERT_GT(withTables.size(), tables.size());
  // The item sections come after all the others, so the tables without items must be an exact
  // prefix of the tables with them.
  EXPECT_TRUE(std::equal(tables.begin(), tables.end(), withTables.begin()));
  // The first two bytes after that prefix are the type of the first added section.
  EXPECT_EQ(GetU16(withTables.data() + tables.size()), 13u);
}

TEST(Format2, RegistryItemsKeepTheirRules) {
  // Starts from the body with items, because each row alters an entry that has to exist already,
  // such as the second text list or file type.
  const auto with = [](auto change) {
    PackageBody b = WithItems();
    change(b);
    return b;
  };
  const struct {
    PackageBody body;
    std::string message;
  } cases[] = {
      {with([](PackageBody& b) { b.items.values[0].key = 7; }), "Key of typed value 0 is 7, outside the key table"},
      {with([](PackageBody& b) { b.items.values[0].text = u"{5}"; }),
       "Data of typed value 0 is refused: folder 5 is outside the folder table"},
      {with([](PackageBody& b) { b.items.values[0].text = u"{app}"; }),
       "Data of typed value 0 is refused: a \"{\" that opens no folder number"},
      {with([](PackageBody& b) { b.items.values[1].texts = {u"a", u""}; }),
       "Data of typed value 1 holds an empty text"},
      {with([](PackageBody& b) { b.items.paths[1].folder = 5; }), "Folder of Path entry 1 is 5"},
      {with([](PackageBody& b) { b.items.fileTypes[0].extension = u"acme"; }), "Extension of file type 0 is refused"},
      {with([](PackageBody& b) { b.items.fileTypes[0].extension = u".a\\b"; }),
       "Extension of file type 0 is refused"},
      {with([](PackageBody& b) { b.items.fileTypes[1].progId = u"A\\B"; }), "ProgID of file type 1 is refused"},
      {with([](PackageBody& b) { b.items.fileTypes[0].icon = 4; }), "Icon of file type 0 is 4, not a file number"},
      {with([](PackageBody& b) { b.items.fileTypes[1].open = 9; }), "Open of file type 1 is 9, not a file number"},
      {with([](PackageBody& b) { b.items.urlProtocols[0].scheme = u"1x"; }),
       "Scheme of URL protocol 0 is refused"},
      {with([](PackageBody& b) { b.items.urlProtocols[0].open = 4; }), "Open of URL protocol 0 is 4"},
  };
  for (const auto& c : cases) {
    // As with the other tables, the writer lets the broken entry through and the check on reading
    // has to name it.
    const std::vector<std::uint8_t> resource =
        WritePackage2(SampleHeader(), c.body, {}, PatternSource(), Small(Codec::Zlib));
    const Package2Check check = ValidatePackage2(resource);
    ASSERT_TRUE(check.fault) << c.message;
    EXPECT_FALSE(check.unknownPart);
    EXPECT_EQ(check.fault->message.rfind(c.message, 0), 0u) << check.fault->message;
  }
}

// A shortcut's properties and the program the last page starts travel in optional
// sections after the log folder's, each present only when used; either may stand without
// the log folder and without the other.
TEST(Format2, ShortcutDetailsAndTheFinishProgramAreReadBackAndTakeNoRoomUnused) {
  // Every field is set away from an empty or zero value, so one lost on the way shows up in the
  // comparison. The negative icon index also tests that the sign survives.
  ShortcutDetails details;
  details.arguments = u"--start \"x y\"";
  details.workingFolder = 3;
  details.icon = 2;
  details.iconIndex = -101;
  details.description = u"Всплывающая подсказка";
  details.show = static_cast<std::uint8_t>(ShowCommand::Minimized);
  details.appId = u"Acme.Demo.1";
  // In order: the file's number, its arguments, the box not checked, and a text for each of two
  // languages.
  const FinishRun finish{3, u"--first-run", 0, {{u"en", u"Start Demo"}, {u"ru", u"Запустить Demo"}}};
  const PackageBody plain = ManyFiles();
  // The section types of a package's tables, in order.
  const auto types = [](const std::vector<std::uint8_t>& resource) {
    const Package2Head head = ReadPackage2Head(resource);
    const std::vector<std::uint8_t> tables = Decoded(resource, head.tables, head.codec, head.codecProps);
    std::vector<std::uint16_t> found;
    // The length in a section's head does not count the head, so a step is the head size plus that
    // length. The condition makes sure a whole head is left before its type and length are read.
    for (std::size_t at = 0; at + format2::kSectionHeadSize <= tables.size();
         at += format2::kSectionHeadSize + GetU32(tables.data() + at + 4)) {
      found.push_back(GetU16(tables.data() + at));
    }
    return found;
  };
  for (const bool logFolder : {true, false}) {
    // Used as bits below: 1 turns on the details, 2 the finish program, so 3 means both.
    for (const int uses : {1, 2, 3}) {  // details, the finish program, both
      SCOPED_TRACE(std::string(logFolder ? "with" : "without") + " a log folder, uses " +
                   std::to_string(uses));
      PackageBody body = plain;
      if (!logFolder) body.logFolder.reset();
      // The details go on the second shortcut only, so they must be tied to the right one when
      // read. The first is renamed, since two shortcuts would otherwise have the same names and
      // places.
      body.shortcuts.push_back(body.shortcuts[0]);
      body.shortcuts[0].variant[0].name = u"other";
      body.shortcuts[0].variant[1].name = u"other";
      if (uses & 1) body.shortcuts[1].details = details;
      if (uses & 2) body.finish = finish;
      const std::vector<std::uint8_t> resource =
          WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Zlib));
      const Package2 p = Checked(resource);
      PackageBody expected = body;
      // The same trailing backslash the folder reader adds in every test that compares whole
      // bodies.
      expected.folders[0].name += u'\\';
      EXPECT_EQ(p.tables.body, expected);
    }
  }
  // A package that uses neither has format 2's first sections alone; one that uses both,
  // its own two after them.
  EXPECT_EQ(types(WritePackage2(SampleHeader(), plain, {}, PatternSource(), Small(Codec::Zlib))),
            (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7, 8}));
  // Both optional parts at once fix their order: section 17 comes before 18, after the log
  // folder's section 8.
  PackageBody both = plain;
  both.shortcuts[0].details = details;
  both.finish = finish;
  EXPECT_EQ(types(WritePackage2(SampleHeader(), both, {}, PatternSource(), Small(Codec::Zlib))),
            (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7, 8, 17, 18}));
  // The number picks the built-in language, 0 for Russian and 1 for English, even though the
  // English text comes first in the list.
  EXPECT_EQ(FinishCaption(finish, 0), u"Запустить Demo");
  EXPECT_EQ(FinishCaption(finish, 1), u"Start Demo");
  // Russian is missing and so is English, so the one text there is gets used; in the next line
  // English is present and wins over German.
  EXPECT_EQ(FinishCaption(FinishRun{0, {}, 1, {{u"de", u"Starten"}}}, 0), u"Starten");
  EXPECT_EQ(FinishCaption(FinishRun{0, {}, 1, {{u"de", u"Starten"}, {u"en", u"Start"}}}, 0), u"Start");
  // By the window's language code: its own text, else the English one.
  EXPECT_EQ(FinishCaption(FinishRun{0, {}, 1, {{u"de", u"Starten"}, {u"en", u"Start"}}}, u"de"), u"Starten");
  // Japanese has no text here, so the English one is taken although German stands first.
  EXPECT_EQ(FinishCaption(FinishRun{0, {}, 1, {{u"de", u"Starten"}, {u"en", u"Start"}}}, u"ja"), u"Start");
}

// Shortcut names in more languages come back as written, in a section of their own after
// the others; a package without them keeps its bytes.
TEST(Format2, ShortcutNamesInMoreLanguagesAreReadBackInTheirOwnSection) {
  PackageBody body = ManyFiles();
  // A second shortcut is needed to see that each gets its own names back. One has a single extra
  // language, the other two, so a reader that lost count would mix them.
  body.shortcuts.push_back(body.shortcuts[0]);
  body.shortcuts[0].variant[0].name = u"other";
  body.shortcuts[0].variant[1].name = u"other";
  // In a variant the middle number tells what the last one counts: 0 a folder, 1 a file. This name
  // leads to folder 3, the ones below to file 2.
  body.shortcuts[0].languages = {{"de", {u"Andere", 0, 3}}};
  body.shortcuts[1].languages = {{"ja", {u"ファイル", 1, 2}}, {"zh-tw", {u"檔案", 1, 2}}};
  // With a finish program present the test also fixes the order of the sections: 18 for it, then
  // 21 for the names.
  body.finish = FinishRun{3, {}, 1, {{u"en", u"Start"}}};
  const std::vector<std::uint8_t> resource =
      WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Zlib));
  const Package2 p = Checked(resource);
  PackageBody expected = body;
  expected.folders[0].name += u'\\';
  EXPECT_EQ(p.tables.body, expected);
  const Package2Head head = ReadPackage2Head(resource);
  const std::vector<std::uint8_t> tables = Decoded(resource, head.tables, head.codec, head.codecProps);
  std::vector<std::uint16_t> types;
  // Walks from section head to section head; each length leaves out the head itself, so both are
  // added.
  for (std::size_t at = 0; at + format2::kSectionHeadSize <= tables.size();
       at += format2::kSectionHeadSize + GetU32(tables.data() + at + 4)) {
    types.push_back(GetU16(tables.data() + at));
  }
  EXPECT_EQ(types, (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7, 8, 18, 21}));
  // A name in the language asked for comes before the fallback given by the number.
  EXPECT_EQ(ShortcutVariantFor(p.tables.body.shortcuts[1], "zh-tw", 1).name, u"檔案");
  // This shortcut has German only, so Japanese falls back to variant 1 of the built-in pair.
  EXPECT_EQ(ShortcutVariantFor(p.tables.body.shortcuts[0], "ja", 1).name, u"other");
}

// The keys in the 32-bit registry view: read back from their own section, written only
// when a key has the view; a key in another view than its parent key is damage.
TEST(Format2, KeyViewsAreReadBackAndHeldToTheirParents) {
  PackageBody body = ManyFiles();
  ASSERT_EQ(body.keys.size(), 2u);  // key 6 below key 5
  // Both keys get the same view, since a subkey may not differ from its parent key.
  body.keys[0].view32 = 1;
  body.keys[1].view32 = 1;
  const std::vector<std::uint8_t> resource = WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Zlib));
  const Package2 p = Checked(resource);
  // The keys are compared whole, so the flag has to return on the same keys and nothing else about
  // them may change.
  EXPECT_EQ(p.tables.body.keys, body.keys);
  const Package2Head head = ReadPackage2Head(resource);
  const std::vector<std::uint8_t> tables = Decoded(resource, head.tables, head.codec, head.codecProps);
  // The last section: type 19, version 1, 8 bytes: the count 2, keys 5 and 6.
  const std::vector<std::uint8_t> last(tables.end() - 16, tables.end());
  EXPECT_EQ(last, (std::vector<std::uint8_t>{19, 0, 1, 0, 8, 0, 0, 0, 2, 0, 0, 0, 5, 0, 6, 0}));

  body.keys[1].view32 = 0;  // below a key of the 32-bit view, in the 64-bit one
  const Package2Check check =
      ValidatePackage2(WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Zlib)));
  ASSERT_TRUE(check.fault);
  EXPECT_EQ(check.fault->message.rfind("Key 6 is in another registry view than its parent key 5", 0), 0u)
      << check.fault->message;

  // The older format is tried with one flagged key. Its writer must throw, because a package
  // written without the flag would put the key into the other view with no sign of it.
  PackageBody format1 = SampleBody();
  format1.keys[0].view32 = 1;
  MemoryWriter out;
  EXPECT_THROW(WritePackage(SampleHeader(), format1, PatternSource(), out), Failure);
}

// Format 1 has no room for them: its writer refuses rather than drop them.
TEST(Format2, Format1sWriterRefusesShortcutDetailsAndTheFinishProgram) {
  // Each of the three bodies carries just one thing format 1 cannot hold, so each must cause a
  // refusal by itself.
  PackageBody details = SampleBody();
  details.shortcuts[0].details.arguments = u"-x";
  PackageBody finish = SampleBody();
  finish.finish = FinishRun{0, {}, 1, {{u"en", u"Start"}}};
  PackageBody names = SampleBody();
  names.shortcuts[0].languages = {{"de", {u"Name", 0, 2}}};
  for (const PackageBody& body : {details, finish, names}) {
    // A new output for each body, so what one attempt may already have written does not reach the
    // next.
    MemoryWriter out;
    EXPECT_THROW(WritePackage(SampleHeader(), body, PatternSource(), out), Failure);
  }
}

TEST(Format2, ObjectReferencesAreChecked) {
  const std::vector<std::uint8_t> good =
      WritePackage2(SampleHeader(), ManyFiles(), {}, PatternSource(), Small(Codec::Zlib));
  const Package2Head head = ReadPackage2Head(good);
  const std::vector<std::uint8_t> tables = Decoded(good, head.tables, head.codec, head.codecProps);
  // The files section follows folders and objects; file 2's object (1) is its last four
  // bytes before file 3's entry. Find it by the entry's name.
  const std::u16string name = u"big.bin";
  // The name as it stands in the tables: its length 7 in two bytes, then two bytes for each
  // character with the low one first. The name is plain ASCII, so every high byte is 0.
  std::vector<std::uint8_t> pattern = {7, 0};
  for (char16_t c : name) pattern.insert(pattern.end(), {static_cast<std::uint8_t>(c), 0});
  const auto entry = std::search(tables.begin(), tables.end(), pattern.begin(), pattern.end());
  ASSERT_NE(entry, tables.end());
  // After the name come two bytes for the folder and eight for the size, then the object. With 16
  // bytes of pattern the object lies 26 bytes from the start of the entry.
  const std::size_t objectAt = static_cast<std::size_t>(entry - tables.begin()) + pattern.size() + 2 + 8;
  // Works on a copy each time and seals it with correct CRCs, so the check gets as far as the
  // object number.
  const auto withObject = [&](std::uint32_t object) {
    std::vector<std::uint8_t> t = tables;
    SetU32(t.data() + objectAt, object);
    return Reseal(good, 1, t);
  };
  // Writing the number that is already there must give a valid package. This shows that the place
  // found is right and that resealing alone causes no fault.
  EXPECT_FALSE(ValidatePackage2(withObject(1)).fault);
  // Three objects exist, 0 to 2. Object 0 is in range but has the size of a.txt; object 2 is in
  // range but skips 1, and new objects must come in order. A file with data may not use kNoObject
  // either, which is treated as a number outside the table.
  const struct {
    std::uint32_t object;
    std::string message;
  } cases[] = {
      {0, "Object of file 2 is 0 of 3 bytes, the file has 50"},
      {2, "Object of file 2 is 2, but object 1 is the next new one"},
      {9, "Object of file 2 is 9, outside the object table"},
      {kNoObject, "Object of file 2 is 4294967295, outside the object table"},
  };
  for (const auto& c : cases) {
    const Package2Check check = ValidatePackage2(withObject(c.object));
    ASSERT_TRUE(check.fault) << c.message;
    EXPECT_EQ(check.fault->message.rfind(c.message, 0), 0u) << check.fault->message;
  }
}

TEST(Format2, ADamagedChunkIsFoundAndNamed) {
  PackageBody body = ManyFiles();
  const std::vector<std::uint8_t> good = WritePackage2(SampleHeader(), body, {}, PatternSource(), Small(Codec::Lzma));
  const Package2Head head = ReadPackage2Head(good);
  // One of the middle chunks, so the test can also show that a neighbour is not affected.
  const StoredBlock& chunk = head.chunks[2];

  std::vector<std::uint8_t> flipped = good;
  // One bit changes and the length stays, so the head still fits the resource and only the chunk's
  // content is wrong.
  flipped[chunk.offset + chunk.storedSize / 2] ^= 0x10;
  EXPECT_EQ(Thrown([&] { CheckStoredCrcs(head, flipped); }).rfind("CRC-32 of chunk 2's compressed bytes is ", 0), 0u);
  EXPECT_EQ(Thrown([&] { DecodeChunk(head, flipped, 2); }).rfind("CRC-32 of chunk 2's compressed bytes", 0), 0u);
  // Each chunk is decoded and checked by itself, so the one before the damage can still be read.
  EXPECT_EQ(Thrown([&] { DecodeChunk(head, flipped, 1); }), "nothing thrown");

  // Damage that the compressed CRC does not see (a head that vouches for it) is found
  // when the chunk is decoded.
  Package2Head vouched = head;
  // The stored CRC is replaced by that of the damaged bytes, in a copy of the head kept in memory.
  // The first check now passes and leaves the finding to the decoder or to the second CRC.
  vouched.chunks[2].storedCrc = Crc32(std::span(flipped).subspan(chunk.offset, chunk.storedSize));
  const std::string found = Thrown([&] { DecodeChunk(vouched, flipped, 2); });
  // Either message is right: the changed bit may break the stream, or the stream may decode to
  // other bytes that only the CRC of the decompressed data gives away.
  EXPECT_TRUE(found.find("chunk 2 does not decompress") == 0 ||
              found.find("CRC-32 of chunk 2's decompressed bytes") == 0)
      << found;
}

// LZMA decoded in steps (for a reader that writes while a chunk decodes) gives what one
// call gives, tells only of bytes before the last step, and refuses what one call refuses
// with the same words.
TEST(Format2, LzmaDecodedInStepsIsDecodedAsInOneCall) {
  // Two full steps and a remainder, so the end of the data does not fall on the end of a step.
  std::vector<std::uint8_t> input(2 * kDecodeStep + 12345);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>((i * 7919) >> (i % 13));
  const BlockEncoder encoder(Codec::Lzma, 1, kMaxChunkSize);
  const std::vector<std::uint8_t> stored = encoder.Encode(input);
  // A null steps pointer passes an empty callback, which decodes in one call. Failure comes back
  // as its message and success as a word, so that both ways can be compared with a single
  // equality.
  const auto decode = [&](std::span<const std::uint8_t> bytes, std::vector<std::size_t>* steps) {
    std::vector<std::uint8_t> out(input.size());
    const DecodeProgress told = [&](std::size_t n) { steps->push_back(n); };
    try {
      DecodeBlock(Codec::Lzma, encoder.Props(), bytes, out, "block", steps ? told : DecodeProgress{});
    } catch (const DamagedData& e) {
      return std::string(e.what());
    }
    return std::string(out == input ? "same" : "different");
  };
  std::vector<std::size_t> steps;
  EXPECT_EQ(decode(stored, &steps), "same");
  // The remainder of 12345 bytes is not told: the callback reports one step, then two, and the
  // return of the call stands for the end.
  ASSERT_EQ(steps.size(), 2u);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], (i + 1) * kDecodeStep);

  std::vector<std::uint8_t> longer = stored;
  longer.push_back(0);
  // Three kinds of damage: a few bytes only, a stream that stops halfway, and a whole stream with
  // one byte too many after it.
  for (const std::span<const std::uint8_t> damaged :
       {std::span<const std::uint8_t>(stored).first(4), std::span<const std::uint8_t>(stored).first(stored.size() / 2),
        std::span<const std::uint8_t>(longer)}) {
    SCOPED_TRACE(damaged.size());
    // The callback appends, so the steps of the case before have to go first.
    steps.clear();
    EXPECT_EQ(decode(damaged, &steps), decode(damaged, nullptr));
    // A failing decode may have told of some steps, but never of the full size, so a reader cannot
    // take the block for complete.
    for (const std::size_t n : steps) EXPECT_LT(n, input.size());
  }
}

// Every cut and every flipped byte of a small package is refused by the start-up check,
// or, for a byte inside a chunk that the head vouches for, when that chunk is decoded.
TEST(Format2, EveryCutAndEveryFlippedByteIsRefused) {
  for (const Codec codec : {Codec::Lzma, Codec::Zlib}) {
    const std::vector<std::uint8_t> good =
        WritePackage2(SampleHeader(), ManyFiles(), {}, PatternSource(), Small(codec));
    // Refused means by the first check or, if that passes, by decoding any chunk. Both are tried
    // because the first check does not settle everything about the chunks' contents.
    const auto refused = [](const std::vector<std::uint8_t>& resource) {
      const Package2Check check = ValidatePackage2(resource);
      if (check.fault) return true;
      for (std::size_t k = 0; k < check.package.head.chunks.size(); ++k) {
        if (Thrown([&] { DecodeChunk(check.package.head, resource, k); }) != "nothing thrown") return true;
      }
      return false;
    };
    // The intact package has to pass, otherwise the loops below would succeed without proving
    // anything.
    ASSERT_FALSE(refused(good));
    // Runs from the empty resource up to the package without its last byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
      EXPECT_TRUE(refused(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))))
          << CodecName(codec) << " cut at " << cut;
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
      // The lowest and the highest bit of each byte, one at a time.
      for (const std::uint8_t mask : {0x01, 0x80}) {
        std::vector<std::uint8_t> bad = good;
        bad[at] ^= mask;
        EXPECT_TRUE(refused(bad)) << CodecName(codec) << " byte " << at << " ^ " << int{mask};
      }
    }
  }
}

TEST(Format2, TheWriterRefusesObjectListsThatBreakTheRules) {
  const PackageBody body = ManyFiles();  // sizes 3, 0, 50, 7
  // The rows rely on the sizes above: only file 1 is empty, so it alone may have no object, and no
  // two files have the same size.
  const std::vector<std::vector<std::uint32_t>> bad = {
      {0, kNoObject, 1},              // not one per file
      {0, 0, 1, 2},                   // an empty file with an object
      {1, kNoObject, 0, 2},           // object 1 before object 0
      {0, kNoObject, 0, 1},           // shared by files of different sizes
  };
  for (const auto& objects : bad) {
    EXPECT_THROW(WritePackage2(SampleHeader(), body, objects, PatternSource(), Small(Codec::Zlib)), Failure);
  }
  // Gives one byte for any file, while a.txt is declared with 3. Had the writer accepted that, all
  // later files would lie at other offsets than the tables say.
  const FileDataSource shortSource = [](std::size_t, const PackageFile&, OutputStream& out) { WriteU8(out, 1); };
  EXPECT_THROW(WritePackage2(SampleHeader(), body, {}, shortSource, Small(Codec::Zlib)), Failure);
}

}  // namespace
}  // namespace instkit::package

namespace instkit::package {
namespace {

// A package of three languages: English and Russian as built in, and a right-to-left one.
PackageHeader HeaderWithLanguages() {
  PackageHeader h = SampleHeader();
  // Starting from the English catalog gives the third language a text for every key, with the
  // right placeholders, so only what is set below differs.
  lang::Catalog hebrewLike = lang::BuiltinEnglish();
  hebrewLike.code = "he";
  hebrewLike.nativeName = u"עברית";
  hebrewLike.rightToLeft = true;
  hebrewLike.languageId = 0x040D;
  // The bytes at the end of each entry cover three cases: plain, none at all, and a UTF-8 byte
  // order mark in front, which must come back like any other byte.
  h.languages = {{lang::BuiltinEnglish(), u"Welcome", {'L', 'i', 'c'}},
                 {lang::BuiltinRussian(), u"Добро пожаловать", {}},
                 {hebrewLike, u"ברוכים הבאים", {0xEF, 0xBB, 0xBF, 'x'}}};
  return h;
}

// Writes each 16-bit unit with its low byte first, as the texts stand in the header block, so a
// test can search for them there.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  for (char16_t c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)});
  return out;
}

// The header block with its first `from` replaced by `to` (as many bytes).
std::vector<std::uint8_t> Replaced(std::vector<std::uint8_t> block, const std::vector<std::uint8_t>& from,
                                   const std::vector<std::uint8_t>& to) {
  // Replaces the first match only, which for texts shared by all catalogs is the English one.
  // Lengths stored in the block are not adjusted, so the replacement must be just as long; a text
  // that is not found fails the test and leaves the block as it was.
  const auto at = std::search(block.begin(), block.end(), from.begin(), from.end());
  EXPECT_NE(at, block.end());
  if (at != block.end()) std::copy(to.begin(), to.end(), at);
  return block;
}

TEST(Format2Languages, WhatTheWriterWritesTheReaderReadsBack) {
  const PackageHeader header = HeaderWithLanguages();
  const std::vector<std::uint8_t> resource = WritePackage2(header, ManyFiles(), {}, PatternSource(), Small(Codec::Lzma));
  EXPECT_EQ(Checked(resource).header, header);
  // Without languages the header block is the header section alone, as before.
  const std::vector<std::uint8_t> plain = WritePackage2(SampleHeader(), ManyFiles(), {}, PatternSource(), Small(Codec::Lzma));
  EXPECT_TRUE(Checked(plain).header.languages.empty());
  // Compares the decompressed sizes of the header blocks: the sections for languages must add to
  // the block only when there are languages.
  EXPECT_LT(ReadPackage2Head(plain).header.size, ReadPackage2Head(resource).header.size);
}

TEST(Format2Languages, DamagedOrUnknownCatalogsAreRefusedAndNamed) {
  const std::vector<std::uint8_t> good =
      WritePackage2(HeaderWithLanguages(), ManyFiles(), {}, PatternSource(), Small(Codec::Zlib));
  const Package2Head head = ReadPackage2Head(good);
  const std::vector<std::uint8_t> block = Decoded(good, head.header, head.codec, head.codecProps);
  // The sections' places: the header section, then 11, then 12.
  const std::size_t languagesAt = 8 + GetU32(block, 4);
  const std::size_t textsAt = languagesAt + 8 + GetU32(block, languagesAt + 4);
  // Ends the block right where the texts section would begin. The copy below does the opposite: it
  // cuts out the languages section and joins the texts to the header section.
  std::vector<std::uint8_t> without12(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(textsAt));
  std::vector<std::uint8_t> only12(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(languagesAt));
  only12.insert(only12.end(), block.begin() + static_cast<std::ptrdiff_t>(textsAt), block.end());
  std::vector<std::uint8_t> otherCount = block;
  // The texts section begins with its count, right after its 8-byte head. Three languages are
  // present, so 2 disagrees with the languages section.
  SetU16(otherCount.data() + textsAt + 8, 2);
  std::vector<std::uint8_t> unknownAfter = block;
  unknownAfter.insert(unknownAfter.end(), {77, 0, 1, 0, 0, 0, 0, 0});

  // Every replacement has the length of what it replaces. The language code is searched for with
  // its length 2 in front, so that "he" inside an ordinary text does not match. Six spaces in
  // place of "< Back" show that a text of blanks alone counts as empty.
  const struct {
    std::vector<std::uint8_t> block;
    std::string named;
  } cases[] = {
      {Replaced(block, Utf16Bytes(u"window_caption"), Utf16Bytes(u"window_captiom")),
       "unknown: The text key \"window_captiom\" of the languages section is not known"},
      {Replaced(block, Utf16Bytes(u"next_button"), Utf16Bytes(u"back_button")), "The text key \"back_button\" stands twice"},
      {Replaced(block, Utf16Bytes(u"Installing {title}"), Utf16Bytes(u"Installing {titlf}")),
       "The catalog of \"en\"'s text \"window_caption\" has other placeholders than its key"},
      {Replaced(block, {2, 0, 'h', 0, 'e', 0}, {2, 0, 'r', 0, 'u', 0}), "The language \"ru\" stands twice"},
      {Replaced(block, {2, 0, 'h', 0, 'e', 0}, {2, 0, 'H', 0, 'e', 0}), "\"He\" is not a language code"},
      {Replaced(block, Utf16Bytes(u"< Back"), Utf16Bytes(u"      ")), "The catalog of \"en\" has an empty text \"back_button\""},
      {without12, "The languages section stands without the language texts section"},
      {only12, "The language texts section stands without the languages section"},
      {otherCount, "The language texts section's count differs from the languages section's"},
      {unknownAfter, "unknown: Section type 77 at byte"},
  };
  // Record 0 is the header block. With its sizes and CRCs sealed again, the check reads the
  // altered catalogs instead of stopping at a CRC.
  for (const auto& c : cases) {
    const Package2Check check = ValidatePackage2(Reseal(good, 0, c.block));
    ASSERT_TRUE(check.fault) << c.named;
    // The same prefix as in Thrown, so the table can state for each case whether the part is
    // unknown or damaged.
    const std::string message = (check.unknownPart ? "unknown: " : "") + check.fault->message;
    EXPECT_EQ(message.rfind(c.named, 0), 0u) << message;
  }
}

}  // namespace
}  // namespace instkit::package
