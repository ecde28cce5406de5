#pragma once
// Decompressing one stored block of a format 2 package (format2.h) with its codec: the
// decoder half, which the setup links. The encoder half is block_encoder.h.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "package/format2.h"

namespace instkit::package {

// CRC-32 (the zlib polynomial) of bytes; with the CRC-32 of earlier bytes as crc, that of
// the earlier bytes and these together.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// True when props are LZMA properties this decoder takes (lc/lp/pb byte below 225, a
// dictionary of at least 4 KiB).
bool LzmaPropsKnown(const std::array<std::uint8_t, 5>& props);

// Decompresses stored into out, which must be filled exactly: the codec's data must end
// where out is full (zlib: the final block ends there and every stored byte is used;
// LZMA: the decoder finishes there). Throws DamagedData with `what` ("chunk 3", "the
// tables") in its message otherwise; std::bad_alloc. Keeps no state: safe on any thread.
// progress, when given, hears of LZMA's decoding step by step (zlib decodes in one go).
void DecodeBlock(Codec codec, const std::array<std::uint8_t, 5>& props, std::span<const std::uint8_t> stored,
                 std::span<std::uint8_t> out, const std::string& what, const DecodeProgress& progress = {});

}  // namespace instkit::package
