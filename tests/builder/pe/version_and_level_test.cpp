// What a Windows program says about itself in its resources: the version resource
// (read back and written byte for byte) and the execution level of its application
// manifest.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "builder/pe/execution_level.h"
#include "builder/pe/pe_resources.h"
#include "builder/pe/version_resource.h"
#include "test_files.h"

namespace instkit::builder {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_files::ReadFile;

// Reads a real program's version block, writes it back and reads damaged copies, turns version
// texts into numbers, then changes the level in manifest XML and sorts folder paths by whether
// they lie under Program Files. Only the first test needs the cross-built stub; the others run on
// tables of literals. The XML cases are written as strings, so BytesOf feeds them to functions
// that take bytes and TextOf makes the result comparable and printable.
Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string TextOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The windres-made version block of the test stub reads as its script says, and the
// writer gives back exactly its bytes (lengths, padding, types, key names).
TEST(VersionResource, WindresBlockReadsAndWritesBackIdentically) {
  if (std::string(INSTKIT_STUB).empty()) GTEST_SKIP() << "no cross-built stub in this build";
  const ResourceList resources = ReadResources(ReadFile(INSTKIT_STUB));
  const Resource* block = FindResource(resources, MakeId(kRtVersion), MakeId(1));
  ASSERT_NE(block, nullptr);
  const VersionInfo info = ReadVersionInfo(block->data);
  EXPECT_EQ(info.fileVersion, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
  EXPECT_EQ(info.language, 0x0409);
  EXPECT_EQ(info.codePage, 1200);
  ASSERT_NE(info.Find(u"FileDescription"), nullptr);
  EXPECT_EQ(*info.Find(u"FileDescription"), u"instkit test stub");
  EXPECT_EQ(WriteVersionInfo(info), block->data);

  // Texts of every length modulo 4 (padding after each) come back as written.
  VersionInfo edited = info;
  // Set and Erase work on a copy, so info still holds the stub's own values for the fileOs
  // comparison below.
  edited.Set(u"ProductName", u"A");
  edited.Set(u"CompanyName", u"Acme Corp");
  edited.Set(u"Comments", u"");
  edited.Set(u"LegalCopyright", u"© Ёжик 2026");
  edited.Erase(u"FileVersion");
  // 65535 is the largest value a 16-bit part can hold, so a lost or sign-extended bit would show
  // here.
  edited.productVersion = {1, 2, 65535, 4};
  const VersionInfo back = ReadVersionInfo(WriteVersionInfo(edited));
  EXPECT_EQ(back.strings, edited.strings);
  EXPECT_EQ(back.productVersion, edited.productVersion);
  EXPECT_EQ(back.fileOs, info.fileOs);

  // Damaged blocks are refused, not read past their end.
  Bytes cut(block->data.begin(), block->data.begin() + 40);
  // Forty bytes hold the three header words, the key VS_VERSION_INFO and its padding (6 + 32 + 2),
  // so the fixed numbers that should follow are gone.
  EXPECT_THROW(ReadVersionInfo(cut), PeError);
  Bytes longer = block->data;
  // The block opens with its own length as a little-endian word; 0xFFFF claims 65535 bytes, more
  // than the data holds.
  longer[0] = 0xFF;
  longer[1] = 0xFF;
  EXPECT_THROW(ReadVersionInfo(longer), PeError);
}

TEST(VersionResource, NumbersFromTheVersionText) {
  using N = std::array<std::uint16_t, 4>;
  // Reading stops at the first part that is not wholly a 16-bit number, and the rest stays zero:
  // "2.1-beta.4" gives 2, 1 and never reaches the 4, "65535.65536.7" stops at 65536, and "1..2"
  // stops at the empty part. A fifth part is dropped.
  const std::pair<std::u16string, N> cases[] = {
      {u"2.1.0", {2, 1, 0, 0}},     {u"10.0.19041.1", {10, 0, 19041, 1}},
      {u"1.2.3.4.5", {1, 2, 3, 4}}, {u"2.1-beta.4", {2, 1, 0, 0}},
      {u"2.1.0-rc1", {2, 1, 0, 0}}, {u"beta", {0, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},          {u"65535.65536.7", {65535, 0, 0, 0}},
      {u"1..2", {1, 0, 0, 0}},      {u"99999999999999999999", {0, 0, 0, 0}},
  };
  for (const auto& [text, numbers] : cases) EXPECT_EQ(VersionNumbers(text), numbers) << Utf16ToUtf8(text);
  // The way back prints all four parts, zeros included.
  EXPECT_EQ(VersionText({2, 1, 0, 65535}), u"2.1.0.65535");
}

// Only the value of the level attribute changes; every other byte stays.
TEST(ExecutionLevelXml, ReplacesTheLevelAndNothingElse) {
  // The cases cover both quote styles, a namespace prefix, a line break and tab between
  // attributes, spaces around the equals sign, a commented-out element, and an attribute whose
  // name merely starts with "level".
  const std::pair<std::string, std::string> cases[] = {
      {R"(<a><requestedExecutionLevel level="asInvoker" uiAccess="false"/></a>)",
       R"(<a><requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></a>)"},
      {"<a><v3:requestedExecutionLevel\n  uiAccess='false'\tlevel = "
       "'highestAvailable'></v3:requestedExecutionLevel>",
       "<a><v3:requestedExecutionLevel\n  uiAccess='false'\tlevel = "
       "'requireAdministrator'></v3:requestedExecutionLevel>"},
      {R"(<!-- <requestedExecutionLevel level="x"/> --><requestedExecutionLevel leveled="y" level="asInvoker"/>)",
       R"(<!-- <requestedExecutionLevel level="x"/> --><requestedExecutionLevel leveled="y" level="requireAdministrator"/>)"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(TextOf(WithExecutionLevel(BytesOf(before), ExecutionLevel::kRequireAdministrator)), after);
    EXPECT_EQ(ManifestExecutionLevel(BytesOf(after)), "requireAdministrator");
  }
  // No element, no level attribute, an element only inside a comment, and a value whose quote
  // never closes: the writer throws, while the reader answers nullopt.
  for (const char* without : {"<a/>", "<requestedExecutionLevel uiAccess=\"false\"/>",
                              "<!-- <requestedExecutionLevel level=\"asInvoker\"/> -->",
                              "<requestedExecutionLevel level=\"asInvoker"}) {
    EXPECT_THROW(WithExecutionLevel(BytesOf(without), ExecutionLevel::kAsInvoker), PeError) << without;
    EXPECT_EQ(ManifestExecutionLevel(BytesOf(without)), std::nullopt) << without;
  }
}

TEST(ExecutionLevelXml, ProgramFilesFolders) {
  // The folder itself counts, letter case does not matter, and forward slashes work like
  // backslashes.
  for (const char16_t* yes : {u"C:\\Program Files", u"C:\\Program Files\\Acme",
                              u"d:\\program files (x86)\\Acme", u"C:/PROGRAM FILES/Acme"}) {
    EXPECT_TRUE(IsUnderProgramFiles(yes)) << Utf16ToUtf8(yes);
  }
  // The match needs the whole folder name directly below a drive root: "Program Files2" only
  // shares the prefix, and relative, UNC and unexpanded %ProgramFiles% paths do not count.
  for (const char16_t* no :
       {u"C:\\Program Files2\\Acme", u"C:\\Programs\\Acme", u"C:\\Users\\Program Files",
        u"Program Files\\Acme", u"\\\\server\\Program Files\\Acme", u"%ProgramFiles%\\Acme"}) {
    EXPECT_FALSE(IsUnderProgramFiles(no)) << Utf16ToUtf8(no);
  }
}

}  // namespace
}  // namespace instkit::builder
