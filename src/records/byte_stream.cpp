/*
 * Turns the two stream interfaces into fixed-width little-endian reads and writes. The number
 * readers go through ReadExact, which loops over ReadSome until the bytes are there; the
 * multi-byte writers lay the value out in a small array and pass it to Write in one call.
 * MemoryReader moves a position through borrowed bytes, while MemoryWriter grows a vector it owns
 * until Take moves it out.
 */
#include "records/byte_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/failure.h"
#include "base/little_endian.h"

namespace instkit {

void ReadExact(InputStream& in, std::uint8_t* dst, std::size_t n) {
  while (n > 0) {
    // A source may return less than asked before its end, so a short count means another round and
    // 0 alone means the end.
    const std::size_t got = in.ReadSome(dst, n);
    if (got == 0) throw StreamReadError();
    dst += got;
    n -= got;
  }
}

void Skip(InputStream& in, std::uint64_t n) {
  std::array<std::uint8_t, 4096> scratch;
  while (n > 0) {
    // The minimum is taken in 64 bits, before narrowing to size_t. Skipping 10,000 bytes takes
    // steps of 4096, 4096 and 1808.
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
    ReadExact(in, scratch.data(), step);
    n -= step;
  }
}

std::uint8_t ReadU8(InputStream& in) {
  std::uint8_t b = 0;
  ReadExact(in, &b, 1);
  return b;
}

std::uint16_t ReadU16(InputStream& in) {
  std::array<std::uint8_t, 2> b;
  ReadExact(in, b.data(), b.size());
  return GetU16(b.data());
}

std::uint32_t ReadU32(InputStream& in) {
  std::array<std::uint8_t, 4> b;
  ReadExact(in, b.data(), b.size());
  return GetU32(b.data());
}

std::int64_t ReadI64(InputStream& in) {
  std::array<std::uint8_t, 8> b;
  ReadExact(in, b.data(), b.size());
  return static_cast<std::int64_t>(GetU64(b.data()));
}

std::size_t MemoryReader::ReadSome(std::uint8_t* dst, std::size_t n) {
  // The subtraction cannot wrap, because this method and Seek both keep pos_ at or below the size.
  const std::size_t take = std::min(n, bytes_.size() - pos_);
  if (take > 0) std::memcpy(dst, bytes_.data() + pos_, take);
  pos_ += take;
  return take;
}

void MemoryReader::Seek(std::uint64_t pos) {
  pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(pos, bytes_.size()));
}

void WriteU8(OutputStream& out, std::uint8_t v) { out.Write(&v, 1); }

void WriteU16(OutputStream& out, std::uint16_t v) {
  std::array<std::uint8_t, 2> b;
  SetU16(b.data(), v);
  out.Write(b.data(), b.size());
}

void WriteU32(OutputStream& out, std::uint32_t v) {
  std::array<std::uint8_t, 4> b;
  SetU32(b.data(), v);
  out.Write(b.data(), b.size());
}

void WriteI64(OutputStream& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  std::array<std::uint8_t, 8> b;
  SetU64(b.data(), u);
  out.Write(b.data(), b.size());
}

void MemoryWriter::Write(const std::uint8_t* src, std::size_t n) {
  bytes_.insert(bytes_.end(), src, src + n);
}

void MemoryWriter::PatchU32(std::size_t at, std::uint32_t v) {
  // Subtracting after the first test avoids the overflow that at + 4 could have. With 10 bytes
  // written, 6 is the last offset accepted.
  if (at > bytes_.size() || bytes_.size() - at < 4) throw Failure("patch outside the written bytes");
  SetU32(bytes_.data() + at, v);
}

}  // namespace instkit
