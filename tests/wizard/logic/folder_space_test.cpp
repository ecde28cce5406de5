/*
 * Checks the arithmetic behind a folder choice: which drive or share a path belongs to, how byte
 * counts become whole-kilobyte captions, and whether the free space is enough. FormatKb writes a
 * caption and ParseKbFigure reads its number back. FreeSpaceSuffices accepts either captions or
 * byte counts, and one test holds the two forms to the same verdict. The helpers work on values
 * alone, so no real drive is touched.
 */
#include "wizard/logic/folder_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace instkit::wizard {
namespace {

// Cuts each UTF-16 unit down to a char, which is good enough for the ASCII inputs here and serves
// the failure messages alone.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// A colon in second place gives the first two characters, in the case they were typed. A path
// starting with two backslashes gives server and share without the backslash after them, or the
// server alone if no share follows. Anything else has no drive and gives an empty string.
TEST(DrivePart, LettersSharesAndPathsWithoutDrive) {
  const struct {
    std::u16string path, drive;
  } cases[] = {
      {u"C:\\Apps", u"C:"},
      {u"c:", u"c:"},
      {u"D:\\", u"D:"},
      {u"C:Apps", u"C:"},  // the second character alone decides
      {u"1:\\x", u"1:"},
      {u"\\\\server\\share\\dir\\sub", u"\\\\server\\share"},
      {u"\\\\server\\share\\", u"\\\\server\\share"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      {u"\\\\server", u"\\\\server"},
      {u"", u""},
      {u"C", u""},  // a letter typed without its colon yet
      {u"Apps\\Tool", u""},
      {u"\\Apps", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DrivePart(c.path), c.drive) << Narrow(c.path);
}

// Windows wants the root of a share with its closing backslash when asked for free space, and
// DrivePart leaves that off.
TEST(FreeSpaceQueryPath, SharesGetTheirBackslashLettersStayAsTheyAre) {
  EXPECT_EQ(FreeSpaceQueryPath(u"C:"), u"C:");
  EXPECT_EQ(FreeSpaceQueryPath(u"\\\\server\\share"), u"\\\\server\\share\\");
  EXPECT_EQ(FreeSpaceQueryPath(u""), u"");
}

// Division rounds toward zero, where a right shift would round down: -1023 bytes must show 0 Kb,
// not -1 Kb. 1193603 bytes are 1165 Kb and 643 bytes, and the rest is dropped.
TEST(FormatKb, TruncatesTowardZero) {
  const struct {
    std::int64_t bytes;
    std::u16string text;
  } cases[] = {
      {0, u"0 Kb"},
      {1023, u"0 Kb"},
      {1024, u"1 Kb"},
      {1193603, u"1165 Kb"},
      {-1023, u"0 Kb"},
      {-2048, u"-2 Kb"},
      {std::numeric_limits<std::int64_t>::min(), u"-9007199254740992 Kb"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatKb(c.bytes), c.text) << c.bytes;
  // Free space over 2 TiB shows its full figure.
  EXPECT_EQ(FormatKb(std::uint64_t{3} << 41), u"6442450944 Kb");
  // 2^64 - 1 bytes give 2^54 - 1 Kb. Passing through a signed type would turn the count into -1
  // and show 0 Kb.
  EXPECT_EQ(FormatKb(std::numeric_limits<std::uint64_t>::max()), u"18014398509481983 Kb");
}

// The text before the blank must be a whole decimal number that fits 64 bits, with an optional
// sign. Everything else reads as 0 instead of failing.
TEST(ParseKbFigure, ReadsTheTextBeforeTheFirstBlank) {
  const struct {
    std::u16string caption;
    std::int64_t value;
  } cases[] = {
      {u"1165 Kb", 1165},
      {u"0 Kb", 0},
      {u"-2 Kb", -2},
      {u"+7 Kb", 7},
      {u"6442450944 Kb", 6442450944},
      {u"9223372036854775807 Kb", std::numeric_limits<std::int64_t>::max()},
      {u"-9223372036854775808 Kb", std::numeric_limits<std::int64_t>::min()},
      {u"9223372036854775808 Kb", 0},  // outside 64 bits
      {u"1165", 0},                    // no blank
      {u" Kb", 0},                     // empty remainder
      {u"- Kb", 0},
      {u"12a Kb", 0},
      {u"0x10 Kb", 0},
      {u"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKbFigure(c.caption), c.value) << Narrow(c.caption);
}

TEST(FreeSpaceSuffices, OnlyStrictlyMoreFreeThanSizePasses) {
  EXPECT_FALSE(FreeSpaceSuffices(u"1165 Kb", u"1165 Kb"));  // equal is too small
  EXPECT_TRUE(FreeSpaceSuffices(u"1166 Kb", u"1165 Kb"));
  EXPECT_FALSE(FreeSpaceSuffices(u"0 Kb", u"0 Kb"));  // no drive never passes
  EXPECT_TRUE(FreeSpaceSuffices(u"0 Kb", u"-1 Kb"));
  // Figures beyond 32 bits compare in full.
  EXPECT_TRUE(FreeSpaceSuffices(u"6442450944 Kb", u"2147483648 Kb"));
  // 6442450944 is 4294967296 + 2147483648, so cut to 32 bits both figures would be equal and the
  // check before this one would fail.
  EXPECT_FALSE(FreeSpaceSuffices(u"2147483648 Kb", u"6442450944 Kb"));
}

// The silent setup compares the numbers; the window compares what its captions show. Both
// must give the same verdict, at the kilobyte edges and for a negative size.
TEST(FreeSpaceSuffices, NumbersAgreeWithTheirCaptions) {
  const std::uint64_t frees[] = {0, 1023, 1024, 2047, 2048, 1193603, 6442450944ull * 1024, UINT64_MAX};
  // The negative sizes fall on both sides of an edge: -1 byte shows as 0 Kb, so no free space is
  // not enough, while -2048 shows as -2 Kb and passes.
  const std::int64_t sizes[] = {-2048,    -1, 0, 1023, 1024, 1025, 2048, 1193603, 6442450944ll * 1024,
                                INT64_MAX};
  for (const std::uint64_t free : frees) {
    for (const std::int64_t size : sizes) {
      EXPECT_EQ(FreeSpaceSuffices(free, size), FreeSpaceSuffices(FormatKb(free), FormatKb(size)))
          << free << " free, " << size << " needed";
    }
  }
  EXPECT_FALSE(FreeSpaceSuffices(std::uint64_t{2047}, std::int64_t{1024}));  // both 1 Kb
  // One byte more is enough when it crosses a kilobyte: 2048 counts as 2 Kb and 2047 as 1 Kb.
  EXPECT_TRUE(FreeSpaceSuffices(std::uint64_t{2048}, std::int64_t{2047}));
}

TEST(WithTrailingBackslash, AddsOneOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingBackslash(u"C:\\Apps"), u"C:\\Apps\\");
  EXPECT_EQ(WithTrailingBackslash(u"C:\\Apps\\"), u"C:\\Apps\\");
  EXPECT_EQ(WithTrailingBackslash(WithTrailingBackslash(u"D:\\Programs")), u"D:\\Programs\\");
  EXPECT_EQ(WithTrailingBackslash(u"D:\\"), u"D:\\");
}

}  // namespace
}  // namespace instkit::wizard
