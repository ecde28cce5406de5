/*
 * Compresses blocks as raw deflate or LZMA with settings fixed when the encoder is built. The
 * constructor settles the LZMA dictionary and learns the property bytes by compressing a single
 * byte. Encode then compresses one block from those settings, and for LZMA checks that the
 * properties came out the same.
 */
#include "package/block_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

extern "C" {
#include "LzmaEnc.h"
}

#include "base/failure.h"

namespace instkit::package {
namespace {

void* LzmaAlloc(void*, size_t size) { return std::malloc(size); }
void LzmaFree(void*, void* address) { std::free(address); }

// The encoder's settings for a level; the same on every machine, so the same bytes.
CLzmaEncProps LzmaProps(int level, std::uint32_t dictionary) {
  CLzmaEncProps p;
  LzmaEncProps_Init(&p);
  p.level = level;
  // A dictionary of 0 leaves the choice to LzmaEncProps_Normalize, which derives it from the
  // level.
  p.dictSize = dictionary;
  p.numThreads = 1;
  // No end mark is written; the decoder knows from the block's recorded size where to finish.
  p.writeEndMark = 0;
  LzmaEncProps_Normalize(&p);
  return p;
}

std::vector<std::uint8_t> LzmaEncodeBlock(std::span<const std::uint8_t> input, int level,
                                          std::uint32_t dictionary, std::array<std::uint8_t, 5>& props) {
  const CLzmaEncProps p = LzmaProps(level, dictionary);
  ISzAlloc alloc = {LzmaAlloc, LzmaFree};
  // LZMA's worst case grows incompressible data by a little over 1/64 of itself.
  std::vector<std::uint8_t> out(input.size() + input.size() / 32 + 1024);
  SizeT outSize = out.size();
  SizeT propsSize = props.size();
  const SRes rc = LzmaEncode(out.data(), &outSize, input.data(), input.size(), &p, props.data(), &propsSize, 0,
                             nullptr, &alloc, &alloc);
  if (rc == SZ_ERROR_MEM) throw std::bad_alloc();
  if (rc != SZ_OK || propsSize != props.size()) throw Failure("LZMA compression failed: error " + std::to_string(rc));
  out.resize(outSize);
  return out;
}

std::vector<std::uint8_t> DeflateBlock(std::span<const std::uint8_t> input, int level) {
  z_stream z{};
  // Negative window bits mean raw deflate without zlib's header and checksum. The decoder passes
  // the same -15, so the two must change together.
  const int init = deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  if (init == Z_MEM_ERROR) throw std::bad_alloc();
  if (init != Z_OK) throw Failure("Cannot start deflating: zlib error " + std::to_string(init));
  // Built after deflateInit2 has succeeded, so the stream is released even when allocating the
  // output throws.
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  // deflateBound gives the worst case, so one deflate call with Z_FINISH can complete the block.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(input.size())) + 16);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) throw Failure("Deflating failed: zlib error " + std::to_string(rc));
  out.resize(out.size() - z.avail_out);
  return out;
}

}  // namespace

BlockEncoder::BlockEncoder(Codec codec, int level, std::uint32_t chunkSize) : codec_(codec), level_(level) {
  if (level < 0 || level > 9) throw Failure("The compression level must be 0 to 9");
  switch (codec) {
    case Codec::Zlib:
      return;
    case Codec::Lzma: {
      // A chunk size of 1000 gives 4096, the lower limit; one of 1 MiB caps a larger level default
      // at 1 MiB.
      const CLzmaEncProps byLevel = LzmaProps(level, 0);
      // The smallest dictionary the decoder takes is 4 KiB.
      dictionary_ = std::max<std::uint32_t>(4096, std::min({byLevel.dictSize, chunkSize, kMaxLzmaDictionary}));
      // The output is thrown away; the call is made to fill props_, which Encode compares with.
      const std::uint8_t probe = 0;
      LzmaEncodeBlock(std::span(&probe, 1), level_, dictionary_, props_);
      return;
    }
  }
  throw Failure(CodecName(codec) + " is not a codec the builder knows");
}

std::vector<std::uint8_t> BlockEncoder::Encode(std::span<const std::uint8_t> input) const {
  if (codec_ == Codec::Zlib) return DeflateBlock(input, level_);
  std::array<std::uint8_t, 5> props{};
  std::vector<std::uint8_t> out = LzmaEncodeBlock(input, level_, dictionary_, props);
  // The head holds one set of properties for every block.
  if (props != props_) throw Failure("LZMA gave other properties for one block");
  return out;
}

}  // namespace instkit::package
