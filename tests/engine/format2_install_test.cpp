// The installation of a format 2 package over the in-memory machine: the same machine as
// format 1's package of the same manifest, whatever the chunk size, codec and number of
// decoding threads, with files that share one stored copy; and a chunk found damaged
// half-way given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "engine/format2_source.h"
#include "engine/install.h"
#include "package/block_codec.h"
#include "package/format2.h"
#include "package/format2_layout.h"
#include "platform/memory/memory_platform.h"
#include "program/setup_run.h"
#include "test_package.h"

namespace instkit::engine::testing {
namespace {

using platform::MemoryPlatform;

const std::u16string kFolder = u"C:\\Programs\\Product\\";

// Every kind of item, and two later files whose contents equal earlier ones': the large
// one (70,000 bytes) and the small one (40).
PackageSpec WithSharedFiles() {
  PackageSpec spec = EveryKindOfItem();
  spec.body.files.push_back({u"copy.exe", 3, 0});
  spec.body.files.push_back({u"again.txt", 4, 0});
  spec.contents.push_back(spec.contents[0]);
  spec.contents.push_back(spec.contents[2]);
  return spec;
}

std::string InstalledSnapshot(InstallInput input, Recorder& recorder, InstallResult expected = InstallResult::Done) {
  MemoryPlatform os;
  os.SeedStandardMachine();
  EXPECT_EQ(Install(os, input, recorder), expected);
  return os.Snapshot();
}

TEST(Format2Install, InstallsWhatFormat1InstallsOfTheSameManifest) {
  const PackageSpec spec = WithSharedFiles();
  Recorder format1Run;
  const std::string expected = InstalledSnapshot(MakeInput(Build(spec), kFolder), format1Run);

  struct Case {
    const char* name;
    package::Codec codec;
    std::uint32_t chunkSize;
    unsigned threads;
  };
  // Chunks of 4,096 and 1,000 bytes spread the large shared copy over more chunks than
  // are held at once (decoded again for its second file); the small one stays held.
  const Case cases[] = {
      {"one chunk, one thread", package::Codec::Lzma, package::kDefaultChunkSize, 1},
      {"one chunk, three threads", package::Codec::Lzma, package::kDefaultChunkSize, 3},
      {"4 KiB chunks, one thread", package::Codec::Lzma, 4096, 1},
      {"4 KiB chunks, four threads", package::Codec::Lzma, 4096, 4},
      {"1,000-byte chunks, zlib, two threads", package::Codec::Zlib, 1000, 2},
      {"copies held whole, zlib", package::Codec::Zlib, 40000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    package::Format2Options options;
    options.codec = c.codec;
    options.chunkSize = c.chunkSize;
    options.level = 1;
    const std::vector<std::uint8_t> package = BuildFormat2(spec, options);
    const package::Package2Head head = package::ReadPackage2Head(package);
    const std::uint32_t range = Format2ProgressRange(package::ReadPackage2Tables(head, package).body);
    Recorder recorder;
    EXPECT_EQ(InstalledSnapshot(MakeInput2(package, kFolder, c.threads), recorder), expected);
    // Every item ends as in format 1 (the cancel question after each), and the bar only
    // moves forward, to the end of its range.
    EXPECT_EQ(recorder.items, format1Run.items);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    EXPECT_EQ(recorder.progress.back(), range);
  }
}

TEST(Format2Install, ACancelAfterAnyItemGivesTheMachineBack) {
  package::Format2Options options;
  options.chunkSize = 4096;
  options.level = 1;
  const std::vector<std::uint8_t> package = BuildFormat2(WithSharedFiles(), options);
  MemoryPlatform untouched;
  untouched.SeedStandardMachine();
  const std::string before = untouched.Snapshot();
  for (int after = 1; after <= kEveryKindItems + 2; ++after) {
    SCOPED_TRACE("cancel after item " + std::to_string(after));
    Recorder recorder(after);
    EXPECT_EQ(InstalledSnapshot(MakeInput2(package, kFolder, 2), recorder, InstallResult::Canceled), before);
  }
}

// The index of the chunk whose compressed bytes hold `at`.
std::size_t ChunkHolding(const package::Package2Head& head, std::size_t at) {
  for (std::size_t k = 0; k < head.chunks.size(); ++k) {
    if (at >= head.chunks[k].offset && at < head.chunks[k].offset + head.chunks[k].storedSize) return k;
  }
  return SIZE_MAX;
}

TEST(Format2Install, AChunkFoundDamagedHalfWayFailsTheRunWhichIsGivenBack) {
  package::Format2Options options;
  options.chunkSize = 4096;
  options.level = 1;
  std::vector<std::uint8_t> package = BuildFormat2(WithSharedFiles(), options);
  const package::Package2Head head = package::ReadPackage2Head(package);
  ASSERT_GT(head.chunks.size(), 10u);
  // A chunk in the middle of the first file, the large one: the folders are made and the
  // file half written when it is reached.
  const package::StoredBlock& chunk = head.chunks[8];
  package[chunk.offset + chunk.storedSize / 2] ^= 0x5A;
  ASSERT_EQ(ChunkHolding(head, chunk.offset + chunk.storedSize / 2), 8u);

  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    MemoryPlatform os;
    os.SeedStandardMachine();
    const std::string before = os.Snapshot();
    Recorder recorder;
    InstallInput input = MakeInput2(package, kFolder, threads);
    EXPECT_EQ(RunSetup(os, input, recorder, nullptr), SetupExit::DamagedData);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_NE(recorder.failures[0].find("chunk 8"), std::string::npos) << recorder.failures[0];
    EXPECT_EQ(recorder.items, 3);  // the folders
    EXPECT_TRUE(recorder.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_EQ(os.OpenWriterCount(), 0u);
  }
}

// Files of several megabytes in one LZMA chunk are written while it decodes, a step behind
// the decoder. A chunk whose decoded bytes fail their check at its end still fails the run
// (its last step comes only with the check), and the rollback takes back what was written
// from it.
TEST(Format2Install, FilesWrittenWhileAChunkDecodesAreGivenBackWhenItFailsItsCheck) {
  PackageSpec spec = WithSharedFiles();
  spec.contents[0] = Bytes(std::size_t{2} << 20, 1);
  spec.contents[1] = Bytes(std::size_t{3} << 19, 2);
  spec.contents[4] = spec.contents[0];  // copy.exe shares app.exe's bytes
  Recorder format1Run;
  const std::string expected = InstalledSnapshot(MakeInput(Build(spec), kFolder), format1Run);
  package::Format2Options options;
  options.level = 1;
  const std::vector<std::uint8_t> sound = BuildFormat2(spec, options);
  const package::Package2Head head = package::ReadPackage2Head(sound);
  ASSERT_EQ(head.chunks.size(), 1u);
  ASSERT_GT(head.chunks[0].size, 3 * package::kDecodeStep);
  // The chunk's CRC-32 of its decoded bytes made wrong, the head sealed again.
  std::vector<std::uint8_t> damaged = sound;
  using namespace package::format2;
  SetU32(damaged.data() + kHeadFixedSize + 2 * kBlockRecordSize + 12, head.chunks[0].crc ^ 1);
  const std::size_t crcAt = HeadSize(1) - kHeadCrcSize;
  SetU32(damaged.data() + crcAt, package::Crc32(std::span<const std::uint8_t>(damaged).first(crcAt)));

  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Recorder recorder;
    EXPECT_EQ(InstalledSnapshot(MakeInput2(sound, kFolder, threads), recorder), expected);
    EXPECT_EQ(recorder.items, format1Run.items);

    MemoryPlatform os;
    os.SeedStandardMachine();
    const std::string before = os.Snapshot();
    Recorder failed;
    InstallInput input = MakeInput2(damaged, kFolder, threads);
    EXPECT_EQ(RunSetup(os, input, failed, nullptr), SetupExit::DamagedData);
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_NE(failed.failures[0].find("chunk 0's decompressed bytes"), std::string::npos) << failed.failures[0];
    EXPECT_TRUE(failed.rollbackFailures.empty());
    EXPECT_EQ(os.Snapshot(), before);
    EXPECT_EQ(os.OpenWriterCount(), 0u);
  }
}

TEST(Format2Install, ADamagedHeadOrTablesFailTheRunAsDamagedBeforeAnythingIsWritten) {
  const std::vector<std::uint8_t> sound = BuildFormat2(WithSharedFiles());
  const package::Package2Head head = package::ReadPackage2Head(sound);
  const std::size_t places[] = {8, head.tables.offset + head.tables.storedSize / 2};
  for (const std::size_t at : places) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::vector<std::uint8_t> package = sound;
    package[at] ^= 0x01;
    MemoryPlatform os;
    os.SeedStandardMachine();
    const std::string before = os.Snapshot();
    Recorder recorder;
    InstallInput input = MakeInput2(package, kFolder);
    EXPECT_EQ(RunSetup(os, input, recorder, nullptr), SetupExit::DamagedData);
    EXPECT_EQ(os.Snapshot(), before);
  }
}

}  // namespace
}  // namespace instkit::engine::testing
