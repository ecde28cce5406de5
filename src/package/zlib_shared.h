#pragma once
// What the inflating and the deflating halves of zlib_stream.h share.

#include <zlib.h>

#include <cstddef>
#include <string>

namespace instkit::package::zlib_shared {

// The compressed bytes passed at once between zlib and a stream.
inline constexpr std::size_t kPiece = std::size_t{64} * 1024;
// zlib counts in uInt; feed it no more than this at once.
inline constexpr std::size_t kMaxFeed = std::size_t{1} << 30;

inline std::string ZlibMessage(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  return "zlib error " + std::to_string(code);
}

}  // namespace instkit::package::zlib_shared
