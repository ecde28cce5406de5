#include "records/byte_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/failure.h"

namespace instkit {

void ReadExact(InputStream& in, std::uint8_t* dst, std::size_t n) {
  while (n > 0) {
    const std::size_t got = in.ReadSome(dst, n);
    if (got == 0) throw StreamReadError();
    dst += got;
    n -= got;
  }
}

void Skip(InputStream& in, std::uint64_t n) {
  std::array<std::uint8_t, 4096> scratch;
  while (n > 0) {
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
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ReadU32(InputStream& in) {
  std::array<std::uint8_t, 4> b;
  ReadExact(in, b.data(), b.size());
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t ReadI64(InputStream& in) {
  std::array<std::uint8_t, 8> b;
  ReadExact(in, b.data(), b.size());
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
  return static_cast<std::int64_t>(v);
}

std::size_t MemoryReader::ReadSome(std::uint8_t* dst, std::size_t n) {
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
  const std::array<std::uint8_t, 2> b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  out.Write(b.data(), b.size());
}

void WriteU32(OutputStream& out, std::uint32_t v) {
  std::array<std::uint8_t, 4> b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  out.Write(b.data(), b.size());
}

void WriteI64(OutputStream& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  std::array<std::uint8_t, 8> b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  out.Write(b.data(), b.size());
}

void MemoryWriter::Write(const std::uint8_t* src, std::size_t n) {
  bytes_.insert(bytes_.end(), src, src + n);
}

}  // namespace instkit
