#pragma once
// Counted strings: an unsigned 16-bit little-endian count N of UTF-16 code units,
// then N UTF-16LE units, no terminator. Used by the package and the uninstall log.

#include <string>

#include "records/byte_stream.h"

namespace instkit {

// Appends s as a counted string. A string longer than 65,535 units is cut to the low
// 16 bits of its length, so count and data always agree and the stream stays readable.
void WriteStreamString(const std::u16string& s, OutputStream& out);

// Reads one counted string; a NUL unit is ordinary data. Throws StreamReadError when
// the stream holds fewer units than the count promises.
std::u16string ReadStreamString(InputStream& in);

}  // namespace instkit
