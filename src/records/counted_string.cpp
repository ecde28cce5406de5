/*
 * Converts between UTF-16 strings in memory and their counted form in a stream, splitting and
 * joining units byte by byte so the host's byte order plays no part.
 */
#include "records/counted_string.h"

#include <algorithm>
#include <vector>

#include "base/little_endian.h"

namespace instkit {

void WriteStreamString(const std::u16string& s, OutputStream& out) {
  // The loop below runs to this narrowed count, not to s.size(): 65,537 units give a count of 1
  // and one unit.
  const auto n = static_cast<std::uint16_t>(s.size());
  WriteU16(out, n);
  std::vector<std::uint8_t> bytes(std::size_t{n} * 2);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(s[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(s[i] >> 8);
  }
  out.Write(bytes.data(), bytes.size());
}

std::u16string ReadStreamString(InputStream& in) {
  const std::uint16_t n = ReadU16(in);
  // In pieces, so that a damaged count costs no more memory than the bytes that follow.
  std::u16string s;
  std::uint8_t bytes[512];
  for (std::size_t done = 0; done < n;) {
    // The buffer holds 256 units, so a string of 600 is read as 256, 256 and 88.
    const std::size_t count = std::min<std::size_t>(n - done, sizeof(bytes) / 2);
    ReadExact(in, bytes, count * 2);
    for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(GetU16(bytes + 2 * i)));
    done += count;
  }
  return s;
}

}  // namespace instkit
