#include "package/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/failure.h"

namespace instkit::package {
namespace {

std::vector<std::uint8_t> Numbered(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

// Gives at most `step` bytes per call from memory that starts at position `start`;
// throws DamagedData instead of its end when `failAtEnd`, and never ends when `endless`.
class Source final : public InputStream {
 public:
  Source(std::span<const std::uint8_t> bytes, std::size_t step, bool failAtEnd = false, bool endless = false)
      : bytes_(bytes), step_(step), failAtEnd_(failAtEnd), endless_(endless) {}
  std::size_t ReadSome(std::uint8_t* dst, std::size_t n) override {
    ++calls;
    if (endless_) {
      pos_ += n;
      return n;
    }
    const std::size_t count = std::min({n, step_, bytes_.size() - static_cast<std::size_t>(pos_ - kStart)});
    if (count == 0 && failAtEnd_) throw DamagedData("damaged at the end");
    std::copy_n(bytes_.data() + (pos_ - kStart), count, dst);
    pos_ += count;
    return count;
  }
  std::uint64_t Position() const override { return pos_; }
  std::atomic<int> calls{0};
  static constexpr std::uint64_t kStart = 1000;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t step_;
  bool failAtEnd_;
  bool endless_;
  std::uint64_t pos_ = kStart;
};

// Every byte arrives once and in order, whatever the source's and the reader's piece
// sizes against the ring's buffers (ring of 3 x 16 bytes), at buffer edges too.
TEST(ReadAheadStreamTest, DeliversTheSourceInOrder) {
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 48u, 49u, 1000u}) {
    for (const std::size_t sourceStep : {1u, 5u, 64u}) {
      for (const std::size_t readStep : {1u, 7u, 16u, 100u}) {
        SCOPED_TRACE(testing::Message()
                     << size << " bytes, source " << sourceStep << ", reader " << readStep);
        const std::vector<std::uint8_t> bytes = Numbered(size);
        Source source(bytes, sourceStep);
        ReadAheadStream ahead(source, 16, 3);
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> piece(readStep);
        for (;;) {
          EXPECT_EQ(ahead.Position(), Source::kStart + got.size());
          const std::size_t n = ahead.ReadSome(piece.data(), piece.size());
          if (n == 0) break;
          ASSERT_LE(n, readStep);
          got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        }
        EXPECT_EQ(got, bytes);
        EXPECT_TRUE(ahead.Next(4).empty());
      }
    }
  }
}

// A failure of the source comes to the reader only after every byte delivered before
// it, with its own type, and again at every later read.
TEST(ReadAheadStreamTest, SourceFailureFollowsTheBytesBeforeIt) {
  const std::vector<std::uint8_t> bytes = Numbered(40);
  Source source(bytes, 3, /*failAtEnd=*/true);
  ReadAheadStream ahead(source, 16, 2);
  std::vector<std::uint8_t> got(40);
  ReadExact(ahead, got.data(), got.size());
  EXPECT_EQ(got, bytes);
  EXPECT_THROW(ahead.Next(1), DamagedData);
  EXPECT_THROW(ahead.Next(1), DamagedData);
}

// A reader that stops early (a failure or a cancel of the install) ends the worker,
// whether it waits for room in a full ring or reads on; the ring bounds how far it
// reads ahead.
TEST(ReadAheadStreamTest, StoppingEarlyEndsTheWorker) {
  const std::vector<std::uint8_t> none;
  for (const int taken : {0, 1, 40}) {
    Source source(none, 0, false, /*endless=*/true);
    {
      ReadAheadStream ahead(source, 16, 4);
      for (int i = 0; i < taken; ++i) ASSERT_EQ(ahead.Next(8).size(), 8u);
    }
    // Each call fills a buffer; at most the ring, plus what the reader gave back, was read.
    EXPECT_LE(source.calls.load(), 4 + (taken * 8) / 16 + 1);
  }
}

}  // namespace
}  // namespace instkit::package
