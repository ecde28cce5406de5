#include "package/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "package/zlib_stream.h"

namespace instkit::package {
namespace {

// Text with a sprinkle of noise: compresses well, but not to nothing.
std::vector<std::uint8_t> Sample(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 777;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    v[i] = static_cast<std::uint8_t>((i % 5 == 0) ? (x >> 24) : ('a' + (i / 3) % 17));
  }
  return v;
}

std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data, unsigned threads, std::size_t piece,
                                   int level = 9) {
  MemoryWriter out;
  ParallelDeflateStream deflate(out, level, threads, piece);
  deflate.Write(data.data(), data.size());
  deflate.Finish();
  EXPECT_EQ(deflate.BytesIn(), data.size());
  EXPECT_EQ(deflate.BytesOut(), out.Bytes().size());
  return out.Take();
}

// zlib's own one-call inflater, with nothing of ours in between.
std::vector<std::uint8_t> PlainUncompress(std::span<const std::uint8_t> packed, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf got = static_cast<uLongf>(out.size());
  const int rc = uncompress(out.data(), &got, packed.data(), static_cast<uLong>(packed.size()));
  EXPECT_EQ(rc, Z_OK);
  out.resize(got);
  return out;
}

// Sizes around the piece boundaries, pieces smaller than the 32 KiB window (so a
// dictionary spans several pieces) and larger; every thread count gives the same bytes,
// and the bytes are one ordinary zlib stream of the input.
TEST(ParallelDeflate, SameBytesForAnyThreadCountAndPlainZlibReadsThem) {
  for (std::size_t piece : {std::size_t{4096}, std::size_t{40'000}, kDeflatePieceSize}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, piece, piece + 1, 3 * piece + 17}) {
      if (piece == kDeflatePieceSize && size > piece + 1) continue;  // slow, and nothing new
      SCOPED_TRACE("piece " + std::to_string(piece) + ", size " + std::to_string(size));
      const auto data = Sample(size);
      const auto one = Compress(data, 1, piece);
      for (unsigned threads : {2u, 3u, 8u})
        EXPECT_EQ(Compress(data, threads, piece), one) << threads << " threads";
      EXPECT_EQ(PlainUncompress(one, size), data);
      EXPECT_EQ(InflateAll(one), data);
    }
  }
}

TEST(ParallelDeflate, HeaderIsTheOneDeflateInitWritesAtEveryLevel) {
  const auto data = Sample(100'000);
  for (int level = -1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const auto packed = Compress(data, 2, 30'000, level);
    const auto plain = DeflateAll(data, level);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed[0], plain[0]);
    EXPECT_EQ(packed[1], plain[1]);
    EXPECT_EQ(PlainUncompress(packed, data.size()), data);
  }
}

// A block of noise repeated: only a dictionary reaching back over the cuts lets each
// piece refer to the copy before it instead of storing the noise again.
TEST(ParallelDeflate, PiecesReachBackOverTheCutThroughTheirDictionary) {
  std::vector<std::uint8_t> block(20'000);
  std::uint32_t x = 99;
  for (auto& b : block) {
    x = x * 1664525 + 1013904223;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 12; ++i) data.insert(data.end(), block.begin(), block.end());
  const auto packed = Compress(data, 3, 16'384);
  EXPECT_LT(packed.size(), block.size() + block.size() / 4);
  EXPECT_EQ(PlainUncompress(packed, data.size()), data);
}

TEST(ParallelDeflate, ChunksOfAnySizeGiveTheSameBytesAsOneWrite) {
  const auto data = Sample(70'000);
  const auto whole = Compress(data, 1, 8192);
  MemoryWriter out;
  ParallelDeflateStream deflate(out, 9, 4, 8192);
  std::size_t at = 0;
  for (std::size_t step = 1; at < data.size(); step = step * 3 + 1) {
    const std::size_t n = std::min(step, data.size() - at);
    deflate.Write(data.data() + at, n);
    at += n;
  }
  deflate.Finish();
  deflate.Finish();  // a second call adds nothing
  EXPECT_EQ(out.Take(), whole);
  const std::uint8_t more = 1;
  EXPECT_THROW(deflate.Write(&more, 1), Failure);
}

// A sink that fails part-way: the failure reaches the writer, and destroying the
// stream with pieces still on the threads neither hangs nor crashes.
TEST(ParallelDeflate, ASinkFailureReachesTheWriterAndTheThreadsStop) {
  class FailingSink final : public OutputStream {
   public:
    void Write(const std::uint8_t*, std::size_t n) override {
      written_ += n;
      if (written_ > 5000) throw std::runtime_error("disk full");
    }

   private:
    std::size_t written_ = 0;
  };
  const auto data = Sample(400'000);
  for (unsigned threads : {1u, 4u}) {
    FailingSink sink;
    auto deflate = std::make_unique<ParallelDeflateStream>(sink, 9, threads, 4096);
    EXPECT_THROW(
        {
          deflate->Write(data.data(), data.size());
          deflate->Finish();
        },
        std::runtime_error);
    deflate.reset();
  }
}

TEST(ParallelDeflate, RefusesLevelsAndPieceSizesItCannotUse) {
  MemoryWriter out;
  EXPECT_THROW(ParallelDeflateStream(out, 10), Failure);
  EXPECT_THROW(ParallelDeflateStream(out, -2), Failure);
  EXPECT_THROW(ParallelDeflateStream(out, 9, 1, 0), Failure);
}

void SetThreadsVariable(const char* value) {
#ifdef _WIN32
  _putenv_s("INSTKIT_THREADS", value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv("INSTKIT_THREADS");
  } else {
    setenv("INSTKIT_THREADS", value, 1);
  }
#endif
}

TEST(ParallelDeflate, ThreadCountComesFromTheEnvironmentWhenItHoldsANumber) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const struct {
    const char* value;
    unsigned expected;
  } cases[] = {
      {"3", 3},           {"1", 1},         {"256", 256},         {"0", processors}, {"257", processors},
      {"2x", processors}, {"", processors}, {nullptr, processors}};
  for (const auto& c : cases) {
    SetThreadsVariable(c.value);
    EXPECT_EQ(CompressionThreads(), c.expected) << (c.value ? c.value : "(unset)");
  }
  SetThreadsVariable(nullptr);
}

}  // namespace
}  // namespace instkit::package
