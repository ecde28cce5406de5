#include "package/block_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <new>
#include <string>

extern "C" {
#include "LzmaDec.h"
}

#include "base/failure.h"

namespace instkit::package {
namespace {

void* LzmaAlloc(void*, size_t size) { return std::malloc(size); }
void LzmaFree(void*, void* address) { std::free(address); }

[[noreturn]] void Damaged(const std::string& what, const std::string& why) {
  throw DamagedData(what + " does not decompress: " + why);
}

void InflateBlock(std::span<const std::uint8_t> stored, std::span<std::uint8_t> out, const std::string& what) {
  z_stream z{};
  const int init = inflateInit2(&z, -15);
  if (init == Z_MEM_ERROR) throw std::bad_alloc();
  if (init != Z_OK) throw Failure("Cannot start inflating: zlib error " + std::to_string(init));
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  // zlib does not write through next_in; the cast only meets its older prototype.
  z.next_in = const_cast<Bytef*>(stored.data());
  z.avail_in = static_cast<uInt>(stored.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full; the final block's end may still be due. One byte more of room
    // shows whether the data ends here or runs on.
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) Damaged(what, "it holds more bytes than the head says");
  }
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_STREAM_END) {
    if (z.avail_out > 0 && (rc == Z_BUF_ERROR || rc == Z_OK)) Damaged(what, "it ends early");
    Damaged(what, z.msg != nullptr ? z.msg : "zlib error " + std::to_string(rc));
  }
  if (z.avail_out != 0) Damaged(what, "it holds fewer bytes than the head says");
  if (z.avail_in != 0) Damaged(what, "bytes follow the end of its deflate data");
}

void LzmaBlock(const std::array<std::uint8_t, 5>& props, std::span<const std::uint8_t> stored,
               std::span<std::uint8_t> out, const std::string& what, const DecodeProgress& progress) {
  ISzAlloc alloc = {LzmaAlloc, LzmaFree};
  // Shorter than the range coder's start: nothing decodes.
  if (stored.size() < 5) Damaged(what, "it ends early");
  CLzmaDec state;
  LzmaDec_Construct(&state);
  SRes rc = LzmaDec_AllocateProbs(&state, props.data(), static_cast<unsigned>(props.size()), &alloc);
  if (rc == SZ_ERROR_MEM) throw std::bad_alloc();
  if (rc != SZ_OK) Damaged(what, "LZMA error " + std::to_string(rc));
  struct Free {
    CLzmaDec& state;
    ISzAlloc& alloc;
    ~Free() { LzmaDec_FreeProbs(&state, &alloc); }
  } freeProbs{state, alloc};
  // The output is the decoder's dictionary, filled up to a limit that grows step by step
  // (one step when no one listens): the same decoding as in one call.
  state.dic = out.data();
  state.dicBufSize = out.size();
  LzmaDec_Init(&state);
  const std::uint8_t* in = stored.data();
  SizeT inLeft = stored.size();
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  for (;;) {
    const bool last = !progress || out.size() - state.dicPos <= kDecodeStep;
    const SizeT limit = last ? out.size() : state.dicPos + kDecodeStep;
    SizeT inSize = inLeft;
    rc = LzmaDec_DecodeToDic(&state, limit, in, &inSize, last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    in += inSize;
    inLeft -= inSize;
    if (rc != SZ_OK || last || state.dicPos < limit || status == LZMA_STATUS_NEEDS_MORE_INPUT ||
        status == LZMA_STATUS_FINISHED_WITH_MARK) {
      break;
    }
    progress(state.dicPos);
  }
  if (rc == SZ_ERROR_MEM) throw std::bad_alloc();
  if (rc == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT) rc = SZ_ERROR_INPUT_EOF;
  if (rc == SZ_ERROR_INPUT_EOF || (rc == SZ_OK && state.dicPos < out.size())) Damaged(what, "it ends early");
  if (rc != SZ_OK) Damaged(what, "LZMA error " + std::to_string(rc));
  // Without an end marker the decoder can only say that the data may end here; with one,
  // it must sit right at the end.
  if (status != LZMA_STATUS_FINISHED_WITH_MARK && status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
    Damaged(what, "it holds more bytes than the head says");
  }
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  uLong crc = previous;
  while (!bytes.empty()) {
    const std::size_t step = bytes.size() < (std::size_t{1} << 30) ? bytes.size() : std::size_t{1} << 30;
    crc = crc32(crc, bytes.data(), static_cast<uInt>(step));
    bytes = bytes.subspan(step);
  }
  return static_cast<std::uint32_t>(crc);
}

bool LzmaPropsKnown(const std::array<std::uint8_t, 5>& props) {
  const std::uint32_t dictionary = static_cast<std::uint32_t>(props[1]) | (static_cast<std::uint32_t>(props[2]) << 8) |
                                   (static_cast<std::uint32_t>(props[3]) << 16) |
                                   (static_cast<std::uint32_t>(props[4]) << 24);
  return props[0] < 9 * 5 * 5 && dictionary >= 4096;
}

void DecodeBlock(Codec codec, const std::array<std::uint8_t, 5>& props, std::span<const std::uint8_t> stored,
                 std::span<std::uint8_t> out, const std::string& what, const DecodeProgress& progress) {
  switch (codec) {
    case Codec::Zlib:
      InflateBlock(stored, out, what);
      return;
    case Codec::Lzma:
      LzmaBlock(props, stored, out, what, progress);
      return;
  }
  throw UnknownPackagePart(CodecName(codec) + " is not known");
}

}  // namespace instkit::package
