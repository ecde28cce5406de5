#pragma once
// Compressing one stored block of a format 2 package with its codec: the encoder half,
// which only the builder links (block_codec.h is the decoder half).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "package/format2.h"

namespace instkit::package {

// The settings every block of one package is compressed with.
class BlockEncoder {
 public:
  // level 0..9. LZMA takes its dictionary from the level, never larger than the chunk
  // size (no block is larger) nor than kMaxLzmaDictionary (memory grows with it on every
  // thread). Throws Failure for another level or codec.
  BlockEncoder(Codec codec, int level, std::uint32_t chunkSize);

  Codec codec() const { return codec_; }
  // What the head stores for the decoder: LZMA's five property bytes, zeros for zlib.
  const std::array<std::uint8_t, 5>& Props() const { return props_; }

  // The block's compressed bytes; a function of the input and the settings alone. Safe
  // to call from several threads at once. Throws std::bad_alloc, Failure when the codec
  // fails.
  std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> input) const;

 private:
  Codec codec_;
  int level_;
  std::uint32_t dictionary_ = 0;
  std::array<std::uint8_t, 5> props_{};
};

// The largest LZMA dictionary the builder uses: 32 MiB (the encoder takes about eleven
// times the dictionary on each thread).
inline constexpr std::uint32_t kMaxLzmaDictionary = std::uint32_t{32} << 20;

}  // namespace instkit::package
