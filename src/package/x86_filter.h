#pragma once
// A reversible transform of x86 and x86-64 machine code that makes it compress better:
// the 32-bit relative operands of near calls (E8), of calls and jumps through a pointer
// (FF 15, FF 25) and of x86-64's RIP-relative memory operands become the absolute
// positions they point to, so that every call of one function carries the same four bytes
// and the compressor sees repeats (near jumps stay relative: their targets are close). Format 2 applies it to the data chunks of
// a package whose head asks for it (docs/package-format-2.md, "The x86 filter").
//
// The rule, the same in both directions: scan from the first byte; at an opcode whose
// four operand bytes lie inside the buffer and whose operand v (little-endian) lies in
// [-2^24, 2^24) (its top byte 00 or FF), the operand becomes the 25-bit sign-extended
// value of (v + p) mod 2^25 when encoding, (v - p) mod 2^25 when decoding, where p is the
// position right after the operand; the scan then goes on after the operand. Any other
// byte is left alone and the scan goes on at the next byte. Both maps take that range
// onto itself one to one and leave everything else, so decoding gives back exactly the
// bytes encoded, for any bytes, code or not (data that is not code only compresses a
// little differently). Positions count from the buffer's first byte.

#include <cstdint>
#include <span>

namespace instkit::package {

void X86FilterEncode(std::span<std::uint8_t> bytes);
void X86FilterDecode(std::span<std::uint8_t> bytes);

}  // namespace instkit::package
