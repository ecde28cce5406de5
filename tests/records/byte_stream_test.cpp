/*
 * Checks the byte layout of the stream functions and of the counted strings built on them, mostly
 * by writing to memory, comparing the bytes and reading them back. Numbers are stored low byte
 * first, and a string is a 16-bit count followed by its 16-bit units. A read that needs more bytes
 * than are left throws StreamReadError.
 */
#include "records/byte_stream.h"

#include <gtest/gtest.h>

#include "records/counted_string.h"
#include "base/failure.h"

namespace instkit {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(ByteStream, LittleEndianRoundTrip) {
  MemoryWriter w;
  WriteU8(w, 0xAB);
  WriteU16(w, 0x1234);
  WriteU32(w, 0xDEADBEEF);
  WriteI64(w, -2);
  // 1 + 2 + 4 + 8 bytes with no padding; -2 is stored in two's complement as FE followed by seven
  // FF.
  EXPECT_EQ(w.Bytes(), Bytes({0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF}));
  MemoryReader r(w.Bytes());
  EXPECT_EQ(ReadU8(r), 0xAB);
  EXPECT_EQ(ReadU16(r), 0x1234);
  EXPECT_EQ(ReadU32(r), 0xDEADBEEFu);
  EXPECT_EQ(ReadI64(r), -2);
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteStream, ShortReadFailsWithStreamReadError) {
  const auto bytes = Bytes({1, 2, 3});
  MemoryReader r(bytes);
  // Takes two of the three bytes, so the next 2-byte read finds only one.
  EXPECT_EQ(ReadU16(r), 0x0201);
  try {
    ReadU16(r);
    FAIL() << "a 2-byte read from 1 byte succeeded";
  } catch (const StreamReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(CountedString, EmptyIsTwoZeroBytes) {
  MemoryWriter w;
  WriteStreamString(u"", w);
  EXPECT_EQ(w.Bytes(), Bytes({0, 0}));
  MemoryReader r(w.Bytes());
  EXPECT_EQ(ReadStreamString(r), u"");
  EXPECT_TRUE(r.AtEnd());
}

TEST(CountedString, RoundTripKeepsNulAndCyrillic) {
  const std::u16string s = u"Папка\0x\\";
  const std::u16string withNul(s.data(), 8);
  MemoryWriter w;
  WriteStreamString(withNul, w);
  WriteU8(w, 7);
  MemoryReader r(w.Bytes());
  EXPECT_EQ(ReadStreamString(r), withNul);
  EXPECT_EQ(ReadU8(r), 7);
}

// The length 65537 is 0x10001, whose low 16 bits are 1, so just the first unit is written. The Z
// marks that unit apart from the rest.
TEST(CountedString, OverlongStringIsCutToLow16BitsOfItsLength) {
  std::u16string s(65536 + 1, u'a');
  s[0] = u'Z';
  MemoryWriter w;
  WriteStreamString(s, w);
  // A byte after the string shows that writer and reader agree on where it ends.
  WriteU8(w, 0x5A);
  EXPECT_EQ(w.Bytes(), Bytes({1, 0, 'Z', 0, 0x5A}));
  MemoryReader r(w.Bytes());
  EXPECT_EQ(ReadStreamString(r), u"Z");
  EXPECT_EQ(ReadU8(r), 0x5A);
}

TEST(CountedString, CountPromisingMoreThanTheStreamHoldsFails) {
  // A count of 3 needs six bytes, but only four follow it.
  const auto bytes = Bytes({3, 0, 'a', 0, 'b', 0});
  MemoryReader r(bytes);
  EXPECT_THROW(ReadStreamString(r), StreamReadError);
}

}  // namespace
}  // namespace instkit
