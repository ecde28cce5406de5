// Windows' name rules: the shared table of case pairs and devices, the map as a whole,
// roots and levels, and the checks of relative names, key names and installation
// folders.

#include "base/name_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "name_cases.h"

namespace instkit {
namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(std::u16string(s)); }

TEST(NameRules, CasePairsCompareAsWindowsComparesThem) {
  // The table drives two functions at once. If SameNameIgnoringCase and equality of FoldCase
  // results disagreed, code that looks names up by folded form would answer differently from code
  // that compares them directly.
  for (const test::CasePair& c : test::kCasePairs) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << U8(c.a) << " / " << U8(c.b);
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << U8(c.a) << " / " << U8(c.b);
  }
}

// What holds for every unit of the map, beyond the pairs of the table.
TEST(NameRules, FoldingIsOneToOneOnItsResultsAndKeepsScriptsApart) {
  // The counter is 32 bits wide because a char16_t would wrap from 0xFFFF back to 0 and the loop
  // would not end.
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const auto unit = static_cast<char16_t>(c);
    const char16_t folded = FoldChar(unit);
    // Folding a folded unit changes nothing, or two spellings could fold apart.
    EXPECT_EQ(FoldChar(folded), folded) << std::hex << c;
    // No non-ASCII unit folds into ASCII (ı is not I, ſ is not S).
    if (c >= 0x80) {
      EXPECT_GE(folded, 0x80) << std::hex << c;
    }
    // A surrogate stands as it is.
    if (c >= 0xD800 && c <= 0xDFFF) {
      // This is why characters outside the BMP stay apart. U+10428 is the pair D801 DC28 and
      // U+10400 is D801 DC00; neither unit changes, so the two pairs remain different, as the
      // table's Deseret row demands.
      EXPECT_EQ(folded, unit) << std::hex << c;
    }
  }
  EXPECT_EQ(FoldChar(u'z'), u'Z');
  EXPECT_EQ(FoldChar(u'Z'), u'Z');
  EXPECT_EQ(FoldChar(u'1'), u'1');
  // Fullwidth letters lie 0x20 apart, as ASCII ones do: 0xFF5A - 0x20 = 0xFF3A.
  EXPECT_EQ(FoldChar(0xFF5A), 0xFF3A);  // the last fullwidth letter, ｚ
}

TEST(NameRules, DeviceNamesWithAndWithoutExtensions) {
  for (const test::DeviceCase& c : test::kDeviceCases) {
    EXPECT_EQ(IsDeviceName(c.name), c.device) << U8(c.name);
  }
}

// The length is the number of characters the root takes, including the separator that ends it when
// there is one. "C:\" gives 3; "\\server\share\" gives 2 + 6 + 1 + 5 + 1 = 15, and the same share
// without its last separator gives 14.
TEST(RootOf, MeasuresEachKindOfRoot) {
  struct Case {
    std::u16string_view path;
    RootKind kind;
    std::size_t length;
  };
  // The less obvious rows: a digit before the colon makes no drive, so "1:\x" is relative. An
  // empty server name still counts as a share, "\\\share\" being 9 long. Only a lone '?' or '.'
  // after the two separators marks a device path, so "\\?x\share\" is a share of 11. A device root
  // takes in the level after the prefix: "\\?\C:\" is 7.
  for (const Case& c : {
           Case{u"", RootKind::kRelative, 0},
           Case{u"a\\b", RootKind::kRelative, 0},
           Case{u"1:\\x", RootKind::kRelative, 0},
           Case{u"C:\\Program Files\\", RootKind::kDrive, 3},
           Case{u"d:/x", RootKind::kDrive, 3},
           Case{u"C:", RootKind::kDriveRelative, 2},
           Case{u"C:Apps", RootKind::kDriveRelative, 2},
           Case{u"\\Windows", RootKind::kRooted, 1},
           Case{u"/etc", RootKind::kRooted, 1},
           Case{u"\\\\server\\share\\App\\", RootKind::kShare, 15},
           Case{u"//server/share", RootKind::kShare, 14},
           Case{u"\\\\server", RootKind::kShare, 8},
           Case{u"\\\\\\share\\x", RootKind::kShare, 9},
           Case{u"\\\\?\\C:\\x", RootKind::kDevice, 7},
           Case{u"\\\\.\\PIPE\\name", RootKind::kDevice, 9},
           Case{u"\\\\?x\\share\\", RootKind::kShare, 11},
       }) {
    const PathRoot root = RootOf(c.path);
    EXPECT_EQ(root.kind, c.kind) << U8(c.path);
    EXPECT_EQ(root.length, c.length) << U8(c.path);
  }
}

TEST(Levels, NameAndFolderLevelsStopAtTheRoot) {
  using Levels = std::vector<std::u16string>;
  // Levels are growing prefixes, the outermost first, which is the order in which they would have
  // to be created. A separator at the end adds no level.
  EXPECT_EQ(NameLevels(u"Tool\\2.1\\"), (Levels{u"Tool", u"Tool\\2.1"}));
  // A doubled separator makes no empty level of its own, yet it stays in the prefix as written.
  EXPECT_EQ(NameLevels(u"Software\\\\Acme"), (Levels{u"Software", u"Software\\\\Acme"}));
  // A leading separator gives no levels at all, not even "Software".
  EXPECT_EQ(NameLevels(u"\\Software"), Levels{});
  EXPECT_EQ(NameLevels(u""), Levels{});
  EXPECT_EQ(FolderLevels(u"C:\\A\\B\\"), (Levels{u"C:\\A\\", u"C:\\A\\B\\"}));
  // Unlike NameLevels, FolderLevels ends each level with a backslash and turns '/' into '\'. The
  // doubled separator survives here too, so the second level is "C:\A\\B\".
  EXPECT_EQ(FolderLevels(u"C:/A//B"), (Levels{u"C:\\A\\", u"C:\\A\\\\B\\"}));
  EXPECT_EQ(FolderLevels(u"\\\\server\\share\\App\\"), (Levels{u"\\\\server\\share\\App\\"}));
  EXPECT_EQ(FolderLevels(u"\\A\\"), (Levels{u"\\A\\"}));
  // A root is not a level: a bare drive or share has nothing below it and gives an empty list.
  EXPECT_EQ(FolderLevels(u"C:\\"), Levels{});
  EXPECT_EQ(FolderLevels(u"\\\\server\\share"), Levels{});
}

TEST(CheckRelativeName, RefusesEveryWayOutOfTheFolder) {
  // Besides "..", absolute paths and drive-relative names, the list holds names that Windows would
  // quietly open as something else: a colon names a stream of the file, a trailing dot or space is
  // dropped so that "a." becomes "a", and a device name opens the device at any depth. Doubled
  // separators and wildcard or control characters are refused as well.
  for (const std::u16string name :
       {u"",         u"..",        u"..\\x",   u"a\\..\\..\\x", u"a/../x", u"\\Windows\\x", u"/etc",
        u"C:x",      u"C:\\x",     u"a.txt:s", u"a.txt::$DATA", u"...",    u". .",          u"a.",
        u"a ",       u"a\\b.\\c",  u"CON",     u"con.txt",      u"a\\NUL", u"nul .txt",     u"COM1",
        u"lpt9.log", u"COM\u00B9", u"CONOUT$", u"a\\\\b",       u"a\\\\",  u"a*b",          u"a?b",
        u"a|b",      u"a\"b",      u"a<b",     u"a\u0001b"}) {
    EXPECT_FALSE(CheckRelativeName(name).ok()) << Utf16ToUtf8(name);
  }
  // Near misses that must pass: one separator at the end, '/' as a separator, dots that do not end
  // a level, and names that merely begin like a device, such as "CONFIG" or "COM10".
  for (const std::u16string name : {u"app.exe", u"Data\\", u"Data\\Maps\\", u"a/b", u".config", u"a..b",
                                    u"CONFIG", u"COM10", u"LPT0", u"console.txt", u"Приложение.lnk"}) {
    EXPECT_TRUE(CheckRelativeName(name).ok()) << Utf16ToUtf8(name);
  }
  // The text of the problem is part of the contract. The device is found in a lower level, in
  // small letters and with an extension.
  EXPECT_EQ(CheckRelativeName(u"a\\nul.txt").problem().text, "a device name");
}

TEST(CheckKeyName, RefusesNamesThatStandForTheirParent) {
  // An empty level is what these share. The registry opens the parent key itself for an empty
  // name, so a later delete or write would hit the wrong key.
  for (const std::u16string name :
       {u"", u"\\", u"\\Software", u"Software\\", u"Software\\\\Acme", u"a\\\\"}) {
    EXPECT_FALSE(CheckKeyName(name).ok()) << Utf16ToUtf8(name);
  }
  // Registry levels are plain names: dots, spaces and '/' are part of them.
  for (const std::u16string name :
       {u"Software", u"Software\\Acme\\2.1", u"..", u" x ", u"a/b", u"Программа"}) {
    EXPECT_TRUE(CheckKeyName(name).ok()) << Utf16ToUtf8(name);
  }
}

TEST(CheckInstallFolder, TakesDriveAndSharePathsOnly) {
  // The accepted forms end with a backslash; a bare drive root is enough.
  for (const std::u16string folder : {u"C:\\Program Files\\Demo\\", u"d:\\", u"\\\\server\\share\\App\\"}) {
    EXPECT_TRUE(CheckInstallFolder(folder).ok()) << Utf16ToUtf8(folder);
  }
  // This check is stricter than RootOf, which takes "d:/x" for a drive: here a '/' anywhere
  // refuses the folder. So do a missing final backslash, a share without a server or without a
  // share name, a device path, and a device name or ".." as a level.
  for (const std::u16string folder :
       {u"", u"C:\\Demo", u"Demo\\", u"\\Demo\\", u"C:Demo\\", u"C:\\a\\..\\b\\", u"C:\\a:s\\",
        u"\\\\?\\C:\\x\\", u"\\\\.\\PhysicalDrive0\\", u"\\\\server\\", u"\\\\\\share\\", u"C:\\NUL\\",
        u"C:\\a/..\\", u"1:\\x\\", u"C:/x\\", u"\\\\server/x\\share\\", u"\\\\server\\NUL\\x\\"}) {
    EXPECT_FALSE(CheckInstallFolder(folder).ok()) << Utf16ToUtf8(folder);
  }
  // The text names the reason, so a folder refused for a different rule would fail here even
  // though it is still refused.
  EXPECT_EQ(CheckInstallFolder(u"\\\\?\\C:\\x\\").problem().text, "an installation folder on a device path");
  EXPECT_EQ(CheckInstallFolder(u"C:\\Demo\\a.\\").problem().text,
            "an installation folder with a level ending with a dot or a space");
}

TEST(FolderContains, ComparesWholeLevelsWithoutRegardToCase) {
  // The first argument is the outer folder, and a folder contains itself.
  EXPECT_TRUE(FolderContains(u"C:\\Program Files\\Demo\\", u"c:\\program files\\demo\\"));
  EXPECT_TRUE(FolderContains(u"C:\\Программы\\Демо\\", u"C:\\ПРОГРАММЫ\\ДЕМО\\app\\"));
  // A plain prefix test without the separator would take "Demo2" for something inside "Demo". The
  // last check repeats this with an outer folder that lacks its final backslash.
  EXPECT_FALSE(FolderContains(u"C:\\Program Files\\Demo\\", u"C:\\Program Files\\Demo2\\"));
  EXPECT_FALSE(FolderContains(u"C:\\Program Files\\Demo\\app\\", u"C:\\Program Files\\Demo\\"));
  EXPECT_FALSE(FolderContains(u"C:\\Demo", u"C:\\Demo2\\"));
}

}  // namespace
}  // namespace instkit
