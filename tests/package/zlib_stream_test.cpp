/*
 * Checks the zlib compressor and decompressor against each other, against raw zlib for streams
 * with a preset dictionary, and on damaged input. Repeatable test data is packed, then unpacked
 * either in one call from memory or through a source that yields single bytes, and the result is
 * compared with the original. The damage tests edit or shorten a valid packed stream and expect
 * DamagedData, while misuse of the compressor expects Failure. Tests share no state, since each
 * builds its own data and streams.
 */
#include "package/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace instkit::package {
namespace {

// Text that compresses well but not trivially, long enough to span several pieces.
std::vector<std::uint8_t> Sample(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
    // platform. Every seventh byte takes the top eight bits, because the low bits of such a
    // generator repeat after short periods.
    x = x * 1103515245 + 12345;
    v[i] = static_cast<std::uint8_t>((i % 7 == 0) ? (x >> 24) : ('a' + i % 13));
  }
  return v;
}

// Hands out its bytes one at a time, so every refill path of the inflater runs.
class TrickleReader final : public InputStream {
 public:
  explicit TrickleReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    if (n == 0 || pos_ == bytes_.size()) return 0;
    *dst = bytes_[pos_++];
    return 1;
  }
  // Counts the bytes handed out. With one byte per call, it shows exactly how much packed input
  // the inflater has asked for.
  std::uint64_t Position() const override { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A result of 0 is taken as the end, so piece must be at least 1. An exception from the source
// passes through and drops what was gathered so far.
std::vector<std::uint8_t> ReadAll(InputStream& in, std::size_t piece) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(piece);
  for (;;) {
    const std::size_t got = in.ReadSome(buf.data(), buf.size());
    if (got == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

TEST(ZlibStream, RoundTripsAtEveryLevelWithHeader78DAAtNine) {
  const auto data = Sample(300'000);
  for (int level : {-1, 0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    const auto packed = DeflateAll(data, level);
    if (level == 9) {
      ASSERT_GE(packed.size(), 2u);
      // 0x78 means deflate with a 32 KiB window, and the top two bits of 0xDA mark the highest
      // compression class. Together 0x78DA is 30938 = 31 * 998, a multiple of 31 as the header
      // check requires.
      EXPECT_EQ(packed[0], 0x78);
      EXPECT_EQ(packed[1], 0xDA);
    }
    EXPECT_EQ(InflateAll(packed), data);
    EXPECT_EQ(InflatedSize(packed), data.size());
  }
}

TEST(ZlibStream, InflatesFromAStreamSourceInAnyPieceSize) {
  const auto data = Sample(70'000);
  const auto packed = DeflateAll(data);
  for (std::size_t piece : {1u, 7u, 1024u, 100'000u}) {
    SCOPED_TRACE(piece);
    TrickleReader source(packed);
    InflateStream in(source);
    EXPECT_EQ(ReadAll(in, piece), data);
    EXPECT_TRUE(in.Finished());
    // The position counts unpacked bytes, not the packed ones taken from the source.
    EXPECT_EQ(in.Position(), data.size());
    std::uint8_t b;
    EXPECT_EQ(in.ReadSome(&b, 1), 0u) << "reads after the end marker give nothing";
  }
}

// Even with no data the stream has a header, a final block and a checksum. Zero packed bytes are a
// different case, refused below as cut short.
TEST(ZlibStream, EmptyInputMakesAValidStream) {
  const auto packed = DeflateAll({});
  EXPECT_TRUE(InflateAll(packed).empty());
}

TEST(ZlibStream, BytesAfterTheEndMarkerAreIgnored) {
  const auto data = Sample(5000);
  auto packed = DeflateAll(data);
  const std::size_t streamSize = packed.size();
  packed.insert(packed.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
  EXPECT_EQ(InflateAll(packed), data);

  // From a stream source the trailing bytes are not asked for beyond one refill.
  TrickleReader source(packed);
  InflateStream in(source);
  EXPECT_EQ(ReadAll(in, 4096), data);
  EXPECT_EQ(source.Position(), streamSize);
}

std::vector<std::uint8_t> WithPresetDictionary(std::span<const std::uint8_t> data) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  static const char kDict[] = "abcdefghijklm";
  // The dictionary must be set after deflateInit and before the first deflate call. The minus one
  // leaves out the string's terminating zero.
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kDict), sizeof kDict - 1);
  // The single Z_FINISH call below returns Z_STREAM_END only if the whole output fits, hence the
  // buffer sized by deflateBound.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A copy of bytes with one byte replaced.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, int value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  return bytes;
}

TEST(ZlibStream, RefusesDamagedStreamsAsDamagedData) {
  const auto data = Sample(40'000);
  const auto packed = DeflateAll(data);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"cut inside the deflate data", {packed.begin(), packed.begin() + packed.size() / 2}, "cut short"});
  // The checksum is the last four bytes, so dropping two leaves the deflate data whole and cuts
  // only the trailer.
  cases.push_back({"cut inside the Adler-32 trailer", {packed.begin(), packed.end() - 2}, "cut short"});
  cases.push_back({"only the zlib header", {packed.begin(), packed.begin() + 2}, "cut short"});
  cases.push_back({"nothing at all", {}, "cut short"});
  cases.push_back(
      {"wrong Adler-32", Patched(packed, packed.size() - 1, packed.back() ^ 0x01), "incorrect data check"});
  // The first block header with BTYPE 11, which deflate reserves.
  cases.push_back({"damaged deflate data", Patched(packed, 2, 0xFF), "damaged"});
  // The header's check bits no longer add up.
  cases.push_back({"damaged zlib header", Patched(packed, 1, packed[1] ^ 0x01), "damaged"});
  cases.push_back({"preset dictionary", WithPresetDictionary(data), "preset dictionary"});

  // Each case runs twice: from memory, where the message is checked too, and byte by byte through
  // a stream, which must not report itself finished even when only the checksum is wrong.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      InflateAll(c.bytes);
      FAIL() << "inflated without an error";
    } catch (const DamagedData& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    TrickleReader source(c.bytes);
    InflateStream in(source);
    EXPECT_THROW(ReadAll(in, 333), DamagedData);
    EXPECT_FALSE(in.Finished());
  }
}

TEST(ZlibStream, ACutStreamDeliversWhatCameBeforeReportingTheCut) {
  const auto data = Sample(200'000);
  const auto packed = DeflateAll(data);
  const std::span<const std::uint8_t> cut(packed.data(), packed.size() * 3 / 4);
  InflateStream in(cut);
  std::vector<std::uint8_t> buf(1024);
  std::uint64_t got = 0;
  try {
    for (;;) {
      const std::size_t n = in.ReadSome(buf.data(), buf.size());
      // The loop has no normal exit: it ends by DamagedData or by a failed assertion.
      ASSERT_GT(n, 0u) << "a cut stream must never look like a clean end";
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), data.begin() + got));
      got += n;
    }
  } catch (const DamagedData&) {
  }
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, data.size());
  EXPECT_EQ(in.Position(), got);
}

// The limit is inclusive: 1,000,000 bytes pass a limit of 1,000,000 and fail one of 999,999. Zeros
// keep the packed input tiny beside its output.
TEST(ZlibStream, InflateAllRefusesMoreThanItsLimit) {
  const std::vector<std::uint8_t> zeros(1'000'000);
  const auto packed = DeflateAll(zeros);
  EXPECT_EQ(InflateAll(packed, zeros.size()).size(), zeros.size());
  EXPECT_THROW(InflateAll(packed, zeros.size() - 1), DamagedData);
}

TEST(ZlibStream, DeflateStreamCountsAndFinishesOnce) {
  const auto data = Sample(150'000);
  MemoryWriter sink;
  DeflateStream out(sink, 9);
  out.Write(data.data(), 1);
  out.Write(data.data() + 1, data.size() - 1);
  out.Finish();
  out.Finish();
  EXPECT_EQ(out.BytesIn(), data.size());
  EXPECT_EQ(out.BytesOut(), sink.Bytes().size());
  EXPECT_EQ(InflateAll(sink.Bytes()), data);
  EXPECT_THROW(out.Write(data.data(), 1), Failure);
  EXPECT_THROW(DeflateStream(sink, 10), Failure);
}

}  // namespace
}  // namespace instkit::package
