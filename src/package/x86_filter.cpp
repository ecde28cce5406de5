#include "package/x86_filter.h"

namespace instkit::package {
namespace {

// Where the 32-bit operand of the instruction starting at b[at] lies, counted from at,
// when it is one of the kinds the filter converts; 0 otherwise. The kinds are those whose
// targets repeat across a program: near calls (E8), indirect calls and jumps through a
// pointer (FF 15, FF 25: imported functions), and instructions that address memory
// relative to the next instruction (ModRM mod 00, r/m 101: x86-64's RIP-relative data),
// of the one-byte and 0F-prefixed opcodes compilers use most. Near jumps (E9, 0F 80..8F)
// stay relative: their targets are close, and small relative operands compress better.
inline std::size_t OperandAt(const std::uint8_t* b, std::size_t at, std::size_t size) {
  if (b[at] == 0xE8) return 1;
  if (at + 1 >= size) return 0;
  const std::uint8_t modrm = b[at + 1];
  const bool ripRelative = (modrm & 0xC7) == 0x05;
  switch (b[at]) {
    case 0xFF:
      return modrm == 0x15 || modrm == 0x25 || ripRelative ? 2 : 0;
    case 0x01: case 0x03: case 0x09: case 0x0B: case 0x21: case 0x23: case 0x29: case 0x2B:
    case 0x31: case 0x33: case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x63: case 0x80:
    case 0x81: case 0x83: case 0x84: case 0x85: case 0x88: case 0x89: case 0x8A: case 0x8B:
    case 0x8D: case 0xC6: case 0xC7: case 0xF6: case 0xF7:
      return ripRelative ? 2 : 0;
    case 0x0F:
      if (at + 2 >= size || (b[at + 2] & 0xC7) != 0x05) return 0;
      switch (modrm) {
        case 0x10: case 0x11: case 0x28: case 0x29: case 0x2E: case 0x2F: case 0x54: case 0x57:
        case 0x58: case 0x59: case 0x5A: case 0x5C: case 0x5E: case 0x6E: case 0x6F: case 0x7E:
        case 0x7F: case 0xB6: case 0xB7: case 0xBE: case 0xBF: case 0xD6:
          return 3;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

template <bool encode>
void Filter(std::span<std::uint8_t> bytes) {
  std::uint8_t* const b = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at + 5 <= size) {
    const std::size_t opcode = OperandAt(b, at, size);
    if (opcode == 0 || at + opcode + 4 > size) {
      ++at;
      continue;
    }
    std::uint8_t* const operand = b + at + opcode;
    // The scan goes on after the operand whether it is converted or not, so that no later
    // conversion changes a byte this decision read: the decoder, which sees the converted
    // bytes after this point, decides the same.
    at += opcode + 4;
    // Only an operand of a near target (top byte 00 or FF): the kind real code holds.
    if (operand[3] != 0x00 && operand[3] != 0xFF) continue;
    const std::uint32_t v = static_cast<std::uint32_t>(operand[0]) | (static_cast<std::uint32_t>(operand[1]) << 8) |
                            (static_cast<std::uint32_t>(operand[2]) << 16) |
                            (static_cast<std::uint32_t>(operand[3]) << 24);
    const auto p = static_cast<std::uint32_t>(at);
    std::uint32_t w = (encode ? v + p : v - p) & 0x1FFFFFF;
    if ((w & 0x1000000) != 0) w |= 0xFE000000;  // sign-extended from bit 24
    operand[0] = static_cast<std::uint8_t>(w);
    operand[1] = static_cast<std::uint8_t>(w >> 8);
    operand[2] = static_cast<std::uint8_t>(w >> 16);
    operand[3] = static_cast<std::uint8_t>(w >> 24);
  }
}

}  // namespace

void X86FilterEncode(std::span<std::uint8_t> bytes) { Filter<true>(bytes); }
void X86FilterDecode(std::span<std::uint8_t> bytes) { Filter<false>(bytes); }

}  // namespace instkit::package
