/*
 * Builds small icon files in memory and checks two readers of them. SelectIconImage picks one
 * image for a wanted size and throws DamagedData on a broken file, while ParseIco lists the
 * directory and puts the first fault into its result, next to the entries it could still read. Ico
 * writes a well-formed layout, which the tests then cut or overwrite at known offsets.
 */
#include "package/ico_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"

namespace instkit::package {
namespace {

struct Entry {
  int width;  // 256 is stored as 0
  int bits;
  std::vector<std::uint8_t> data;
};

void PutU16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}

void PutU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

std::vector<std::uint8_t> Ico(const std::vector<Entry>& entries, unsigned type = 1) {
  std::vector<std::uint8_t> b;
  PutU16(b, 0);
  PutU16(b, type);
  PutU16(b, static_cast<unsigned>(entries.size()));
  // The images start after the 6-byte header and 16 bytes per entry, so with two entries the first
  // one lies at 6 + 32 = 38.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    b.push_back(e.width == 256 ? 0 : e.width);
    b.push_back(e.width == 256 ? 0 : e.width);
    b.push_back(0);
    b.push_back(0);
    PutU16(b, 1);
    PutU16(b, e.bits);
    PutU32(b, static_cast<std::uint32_t>(e.data.size()));
    PutU32(b, offset);
    // Keeps the images packed without gaps, which holds only because the loop below appends them
    // in the same order.
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const Entry& e : entries) b.insert(b.end(), e.data.begin(), e.data.end());
  return b;
}

TEST(SelectIconImage, PrefersExactSizeWithMostColoursThenLargerThenSmaller) {
  const auto ico = Ico({{16, 32, {1}}, {32, 4, {2}}, {32, 32, {3, 3}}, {48, 32, {4}}, {256, 32, {5}}});
  auto exact = SelectIconImage(ico, 32);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->width, 32);
  // Both 32-pixel entries have the right width; only the bytes show that the 32-bit image won over
  // the 4-bit one listed before it.
  EXPECT_EQ(std::vector<std::uint8_t>(exact->bytes.begin(), exact->bytes.end()),
            (std::vector<std::uint8_t>{3, 3}));

  auto larger = SelectIconImage(ico, 40);  // 48 is the nearest larger one
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger->width, 48);

  auto onlySmaller = SelectIconImage(Ico({{16, 32, {1}}, {24, 32, {2}}}), 32);
  ASSERT_TRUE(onlySmaller);
  EXPECT_EQ(onlySmaller->width, 24);

  // 48 is nearer to 64 than 256 is, yet a larger image is preferred to a smaller one.
  auto big = SelectIconImage(ico, 64);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 256);
  EXPECT_EQ(big->bytes[0], 5);
}

TEST(SelectIconImage, AnIconWithoutImagesShowsNothing) {
  // Having no images gives an empty result here and no exception, though ParseIco reports NoImage
  // for the same bytes.
  EXPECT_FALSE(SelectIconImage(Ico({}), 32));
  EXPECT_FALSE(SelectIconImage(Ico({}, 0), 32));
}

TEST(SelectIconImage, RefusesWhatIsNoIcon) {
  auto cut = Ico({{32, 32, {1, 2, 3, 4}}});
  cut.pop_back();  // the image runs past the end
  auto dirCut = Ico({{32, 32, {1}}});
  // Leaves the header and 4 of the entry's 16 bytes.
  dirCut.resize(10);
  const std::vector<std::uint8_t> cases[] = {
      {},
      {0, 0, 1, 0},             // shorter than the header
      Ico({{32, 32, {1}}}, 2),  // a cursor
      Ico({{32, 32, {1}}}, 7),  // any other type
      cut,
      dirCut,
      Ico({{32, 32, {}}}),  // an image of no bytes
  };
  for (const auto& bytes : cases) EXPECT_THROW(SelectIconImage(bytes, 32), DamagedData);
}

TEST(ParseIco, ReadsEveryDirectoryFieldAndKeepsWhatLiesInsideADamagedFile) {
  auto ico = Ico({{48, 8, {7, 7, 7}}, {256, 32, {9}}});
  ico[6 + 2] = 16;  // colour count of the first entry
  const IcoFile file = ParseIco(ico);
  ASSERT_FALSE(file.fault);
  EXPECT_EQ(file.type, 1);
  ASSERT_EQ(file.entries.size(), 2u);
  const IcoEntry& first = file.entries[0];
  EXPECT_EQ(first.Width(), 48);
  EXPECT_EQ(first.colorCount, 16);
  EXPECT_EQ(first.planes, 1);
  EXPECT_EQ(first.bitCount, 8);
  EXPECT_EQ(first.bytesInRes, 3u);
  EXPECT_EQ(first.imageOffset, 38u);
  // The entry points into the caller's buffer and copies nothing, so ico has to outlive file.
  EXPECT_EQ(first.directoryEntry.data(), ico.data() + 6);
  EXPECT_EQ(first.image.data(), ico.data() + 38);
  EXPECT_EQ(file.entries[1].Width(), 256);
  EXPECT_EQ(file.entries[1].Height(), 256);

  // The directory cut inside its second entry: the first is still there to list.
  ico.resize(30);
  const IcoFile cut = ParseIco(ico);
  ASSERT_TRUE(cut.fault);
  EXPECT_EQ(cut.fault->defect, IcoDefect::DirectoryCut);
  // The count is what the header claims. Only the first entry lies whole within the 30 bytes, and
  // its image, at offset 38, is beyond them.
  EXPECT_EQ(cut.count, 2);
  ASSERT_EQ(cut.entries.size(), 1u);
  EXPECT_EQ(cut.entries[0].Width(), 48);
  EXPECT_TRUE(cut.entries[0].image.empty());

  // Faults name the first broken rule and where its field starts.
  struct Case {
    std::vector<std::uint8_t> bytes;
    IcoDefect defect;
    std::size_t offset;
  };
  auto reserved = Ico({{32, 32, {1}}});
  reserved[0] = 1;
  // In the last case 6 + 16 + 8 = 30 is the size field of the second entry: an image of no bytes
  // counts as ImageOutside.
  const Case cases[] = {
      {{0, 0, 1}, IcoDefect::ShortHeader, 0},
      {reserved, IcoDefect::Reserved, 0},
      {Ico({{32, 32, {1}}}, 2), IcoDefect::NotAnIcon, 2},
      {Ico({}), IcoDefect::NoImage, 4},
      {Ico({{32, 32, {1}}, {16, 32, {}}}), IcoDefect::ImageOutside, 6 + 16 + 8},
  };
  for (const Case& c : cases) {
    const IcoFile f = ParseIco(c.bytes);
    ASSERT_TRUE(f.fault);
    EXPECT_EQ(f.fault->defect, c.defect);
    EXPECT_EQ(f.fault->offset, c.offset);
  }
}

}  // namespace
}  // namespace instkit::package
