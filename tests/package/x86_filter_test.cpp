// The x86 filter: decoding gives back every byte encoded, for code and for anything else,
// and it makes calls to one target carry the same bytes.

#include "package/x86_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace instkit::package {
namespace {

std::vector<std::uint8_t> Encoded(std::vector<std::uint8_t> bytes) {
  X86FilterEncode(bytes);
  return bytes;
}

std::vector<std::uint8_t> Decoded(std::vector<std::uint8_t> bytes) {
  X86FilterDecode(bytes);
  return bytes;
}

// Buffers dense in the opcodes, ModRM bytes and operand tops the filter looks at, so that
// candidates overlap, operands run off the end and converted bytes form new candidates.
TEST(X86Filter, DecodingGivesBackWhatWasEncoded) {
  const std::uint8_t alphabet[] = {0xE8, 0xFF, 0x0F, 0x15, 0x25, 0x05, 0x8B, 0x8D, 0x10, 0x00};
  std::mt19937 random(7);
  for (int round = 0; round < 100000; ++round) {
    std::vector<std::uint8_t> bytes(random() % 40);
    for (std::uint8_t& b : bytes) b = random() % 4 != 0 ? alphabet[random() % 10] : static_cast<std::uint8_t>(random());
    ASSERT_EQ(Decoded(Encoded(bytes)), bytes) << "round " << round;
  }
}

TEST(X86Filter, CallsToOneTargetBecomeEqual) {
  // Two calls to position 0x100: at 0x10 (operand 0x100 - 0x15) and at 0x40 (0x100 - 0x45).
  std::vector<std::uint8_t> code(0x60, 0x90);
  const std::vector<std::uint8_t> first = {0xE8, 0x100 - 0x15, 0, 0, 0};
  const std::vector<std::uint8_t> second = {0xE8, 0x100 - 0x45, 0, 0, 0};
  std::copy(first.begin(), first.end(), code.begin() + 0x10);
  std::copy(second.begin(), second.end(), code.begin() + 0x40);
  // A RIP-relative load (mov rax, [rip + 0x20]) ending at 0x2A: it reads 0x4A.
  const std::vector<std::uint8_t> load = {0x48, 0x8B, 0x05, 0x20, 0x00, 0x00, 0x00};
  std::copy(load.begin(), load.end(), code.begin() + 0x23);
  const std::vector<std::uint8_t> e = Encoded(code);
  EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 0x11, e.begin() + 0x15), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 0x41, e.begin() + 0x45), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 0x26, e.begin() + 0x2A), (std::vector<std::uint8_t>{0x4A, 0, 0, 0}));
  // A far operand (top byte neither 00 nor FF) and a call cut by the end stay as they are.
  std::vector<std::uint8_t> other = {0xE8, 1, 2, 3, 0x40, 0x90, 0xE8, 1, 2};
  EXPECT_EQ(Encoded(other), other);
  EXPECT_EQ(Decoded(e), code);
}

}  // namespace
}  // namespace instkit::package
