#pragma once
// Little-endian integers over raw bytes: the one place every format reader and writer
// (package, uninstall log, ICO, PE) takes them from. Callers check bounds first; these
// helpers read or write exactly sizeof(T) bytes at the pointer and never cast a struct
// over the bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace instkit {

constexpr std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint64_t GetU64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(GetU32(p)) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
}

constexpr void SetU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void SetU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr void SetU64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Span forms: `at` is a byte offset; the caller has checked that the value fits.
inline std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t at) { return GetU16(b.data() + at); }
inline std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) { return GetU32(b.data() + at); }
inline std::uint64_t GetU64(std::span<const std::uint8_t> b, std::size_t at) { return GetU64(b.data() + at); }
inline void SetU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { SetU16(b.data() + at, v); }
inline void SetU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { SetU32(b.data() + at, v); }
inline void SetU64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) { SetU64(b.data() + at, v); }

}  // namespace instkit
