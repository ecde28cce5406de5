// The uninstaller's checks of names, folders and command lines, and its texts.

#include "uninstaller/logic/log_checks.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "uninstaller/logic/command_line.h"
#include "uninstaller/logic/uninstall_texts.h"

namespace instkit::uninstaller {
namespace {

// CheckRelativeName returns the problem it found, or nullopt for an acceptable name, so the first
// loop wants a value and the second wants none.
TEST(CheckRelativeName, RefusesEveryWayOutOfTheFolder) {
  // The groups are: empty, ".." as a level with either slash, rooted or drive-qualified paths, a
  // colon that would name an alternate stream, levels ending in a dot or blank (Win32 strips
  // these, so "a." would open "a"), device names, empty levels, and wildcard or control
  // characters. A device name counts in either letter case, below a folder and with an extension,
  // even after a blank as in "nul .txt"; the superscript one in COM¹ counts as a digit.
  for (const std::u16string name :
       {u"", u"..", u"..\\x", u"a\\..\\..\\x", u"a/../x", u"\\Windows\\x", u"/etc", u"C:x", u"C:\\x", u"a.txt:s",
        u"a.txt::$DATA", u"...", u". .", u"a.", u"a ", u"a\\b.\\c", u"CON", u"con.txt", u"a\\NUL", u"nul .txt",
        u"COM1", u"lpt9.log", u"COM\u00B9", u"CONOUT$", u"a\\\\b", u"a\\\\", u"a*b", u"a?b", u"a|b", u"a\"b",
        u"a<b", u"a\u0001b"}) {
    EXPECT_TRUE(CheckRelativeName(name).has_value()) << Utf16ToUtf8(name);
  }
  // Near misses that must pass: CONFIG and console.txt merely begin with CON, and the dots in a..b
  // do not form a level of their own. One closing backslash is accepted, two are not.
  for (const std::u16string name : {u"app.exe", u"Data\\", u"Data\\Maps\\", u"a/b", u".config", u"a..b",
                                    u"CONFIG", u"COM10", u"LPT0", u"console.txt", u"Приложение.lnk"}) {
    EXPECT_EQ(CheckRelativeName(name), std::nullopt) << Utf16ToUtf8(name);
  }
}

TEST(CheckInstallFolder, TakesDriveAndSharePathsOnly) {
  for (const std::u16string folder : {u"C:\\Program Files\\Demo\\", u"d:\\", u"\\\\server\\share\\App\\"}) {
    EXPECT_EQ(CheckInstallFolder(folder), std::nullopt) << Utf16ToUtf8(folder);
  }
  for (const std::u16string folder :
       {u"", u"C:\\Demo", u"Demo\\", u"\\Demo\\", u"C:Demo\\", u"C:\\a\\..\\b\\", u"C:\\a:s\\", u"\\\\?\\C:\\x\\",
        u"\\\\.\\PhysicalDrive0\\", u"\\\\server\\", u"\\\\\\share\\", u"C:\\NUL\\", u"C:\\a/..\\"}) {
    EXPECT_TRUE(CheckInstallFolder(folder).has_value()) << Utf16ToUtf8(folder);
  }
}

TEST(FolderContains, ComparesWholeLevelsWithoutRegardToCase) {
  EXPECT_TRUE(FolderContains(u"C:\\Program Files\\Demo\\", u"c:\\program files\\demo\\"));
  EXPECT_TRUE(FolderContains(u"C:\\Программы\\Демо\\", u"C:\\ПРОГРАММЫ\\ДЕМО\\app\\"));
  EXPECT_FALSE(FolderContains(u"C:\\Program Files\\Demo\\", u"C:\\Program Files\\Demo2\\"));
  EXPECT_FALSE(FolderContains(u"C:\\Program Files\\Demo\\app\\", u"C:\\Program Files\\Demo\\"));
  // C:\Demo is the first seven characters of C:\Demo2\, so a plain prefix comparison would say
  // yes; the match must end at a level boundary even when the outer folder has no closing
  // backslash.
  EXPECT_FALSE(FolderContains(u"C:\\Demo", u"C:\\Demo2\\"));
}

TEST(ParseCommandLine, TakesSilentTheLogAndTheInternalRunSwitchOnly) {
  using Args = std::vector<std::u16string>;
  EXPECT_FALSE(ParseCommandLine(Args{})->silent);
  EXPECT_TRUE(ParseCommandLine(Args{u"/S"})->silent);
  EXPECT_TRUE(ParseCommandLine(Args{u"/s"})->silent);
  // The third number is UINT64_MAX, the largest that fits; one more, in the list below, must be
  // refused rather than wrap to 0.
  const auto run = ParseCommandLine(Args{u"/RUN:12,0,18446744073709551615", u"/S"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run->run, (std::vector<std::uint64_t>{12, 0, UINT64_MAX}));
  const auto logged = ParseCommandLine(Args{u"/log=C:\\logs\\remove log.txt", u"/S"});
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->logFile, u"C:\\logs\\remove log.txt");
  EXPECT_TRUE(logged->silent);
  EXPECT_EQ(ParseCommandLine(Args{u"/S"})->logFile, std::nullopt);
  for (const Args& bad : {Args{u"/S", u"/S"}, Args{u"/q"}, Args{u"S"}, Args{u""}, Args{u"/RUN:1,2"},
                          Args{u"/LOG="}, Args{u"/LOG"}, Args{u"/LOG=a", u"/LOG=b"}, Args{u"/LOGX=a"},
                          Args{u"/RUN:1,2,3,4"}, Args{u"/RUN:1,,3"}, Args{u"/RUN:1,2,x"},
                          Args{u"/RUN:1,2,18446744073709551616"}, Args{u"/RUN:1,2,3", u"/RUN:1,2,3"}}) {
    // Calling front() on an empty vector is undefined, hence the check before the message is
    // built.
    EXPECT_EQ(ParseCommandLine(bad), std::nullopt) << (bad.empty() ? "" : Utf16ToUtf8(bad.front()));
  }
}

TEST(UninstallTexts, PutTheTitleInBothLanguages) {
  EXPECT_EQ(TextOf(Text::Question, 1, u"Demo"), u"Remove \"Demo\" and all of its components from your computer?");
  EXPECT_EQ(TextOf(Text::Question, 0, u"Demo"), u"Удалить программу «Demo» и все её компоненты с компьютера?");
  EXPECT_EQ(TextOf(Text::Removed, 1, u"Demo"), u"\"Demo\" was removed from your computer.");
  EXPECT_EQ(TextOf(Text::Removed, 0, u"Demo"), u"Программа «Demo» удалена с компьютера.");
  EXPECT_EQ(TextOf(Text::Partly, 1, u"Demo"),
            u"Some components of \"Demo\" could not be removed. You can delete them manually.");
  EXPECT_EQ(TextOf(Text::Partly, 0, u"Demo"),
            u"Некоторые компоненты программы «Demo» не удалось удалить. Их можно удалить вручную.");
  EXPECT_EQ(TextOf(Text::NoLog, 1), u"Uninstall information not found or corrupted!");
  EXPECT_EQ(TextOf(Text::NoLog, 0), u"Информация для удаления не найдена или повреждена!");
  EXPECT_EQ(TextOf(Text::Caption, 0), u"Удаление");
  EXPECT_EQ(TextOf(Text::Caption, 1), u"Uninstall");
  // A title that itself holds "%s" is put in once, as it is.
  EXPECT_EQ(TextOf(Text::Removed, 1, u"%s"), u"\"%s\" was removed from your computer.");
}

}  // namespace
}  // namespace instkit::uninstaller
