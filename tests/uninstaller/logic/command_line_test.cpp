// The uninstaller's command line and its texts. (The name and folder checks it makes are
// base/name_rules.h's, tested in tests/base.)

#include "uninstaller/logic/command_line.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "uninstaller/logic/uninstall_texts.h"

namespace instkit::uninstaller {
namespace {

// One wrong argument makes ParseCommandLine return nullopt for the whole line, so the caller gets
// no partly read options. An empty line is valid and simply not silent.
TEST(ParseCommandLine, TakesSilentTheLogAndTheInternalRunSwitchOnly) {
  using Args = std::vector<std::u16string>;
  EXPECT_FALSE(ParseCommandLine(Args{})->silent);
  EXPECT_TRUE(ParseCommandLine(Args{u"/S"})->silent);
  EXPECT_TRUE(ParseCommandLine(Args{u"/s"})->silent);
  const auto run = ParseCommandLine(Args{u"/RUN:12,0,18446744073709551615", u"/S"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run->run, (std::vector<std::uint64_t>{12, 0, UINT64_MAX}));
  // The arguments arrive already split, so the blank in the file name needs no quotes. The switch
  // name matches in either letter case, while the path is kept as given.
  const auto logged = ParseCommandLine(Args{u"/log=C:\\logs\\remove log.txt", u"/S"});
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(logged->logFile, u"C:\\logs\\remove log.txt");
  EXPECT_TRUE(logged->silent);
  EXPECT_EQ(ParseCommandLine(Args{u"/S"})->logFile, std::nullopt);
  EXPECT_FALSE(ParseCommandLine(Args{u"/S"})->closeApps);
  EXPECT_TRUE(ParseCommandLine(Args{u"/S", u"/closeapps"})->closeApps);
  // The switch is accepted without /S too; neither depends on the other.
  EXPECT_TRUE(ParseCommandLine(Args{u"/CLOSEAPPS"})->closeApps);
  EXPECT_FALSE(ParseCommandLine(Args{u"/S"})->restarted);
  EXPECT_TRUE(ParseCommandLine(Args{u"/S", u"/Restarted"})->restarted);
  // Letter case does not make a repeat a different switch: /CLOSEAPPS with /CloseApps is refused
  // just as /S twice is. /LOG needs "=" and a value after it, /CLOSEAPPS takes none, /RUN needs
  // exactly three numbers, and /LOGX=a shows that the name before "=" must match whole.
  for (const Args& bad : {Args{u"/S", u"/S"}, Args{u"/q"}, Args{u"S"}, Args{u""}, Args{u"/RUN:1,2"},
                          Args{u"/LOG="}, Args{u"/LOG"}, Args{u"/LOG=a", u"/LOG=b"}, Args{u"/LOGX=a"},
                          Args{u"/RUN:1,2,3,4"}, Args{u"/RUN:1,,3"}, Args{u"/RUN:1,2,x"},
                          Args{u"/RUN:1,2,18446744073709551616"}, Args{u"/RUN:1,2,3", u"/RUN:1,2,3"},
                          Args{u"/CLOSEAPPS", u"/CloseApps"}, Args{u"/CLOSEAPPS=1"},
                          Args{u"/RESTARTED", u"/restarted"}}) {
    EXPECT_EQ(ParseCommandLine(bad), std::nullopt) << (bad.empty() ? "" : Utf16ToUtf8(bad.front()));
  }
}

// The second argument picks the language, 0 for Russian and 1 for English. Whole texts are
// compared, so the quotation marks around the title are fixed here too: guillemets in Russian,
// straight quotes in English.
TEST(UninstallTexts, PutTheTitleInBothLanguages) {
  EXPECT_EQ(TextOf(Text::Question, 1, u"Demo"),
            u"Remove \"Demo\" and all of its components from your computer?");
  EXPECT_EQ(TextOf(Text::Question, 0, u"Demo"),
            u"Удалить программу «Demo» и все её компоненты с компьютера?");
  EXPECT_EQ(TextOf(Text::Removed, 1, u"Demo"), u"\"Demo\" was removed from your computer.");
  EXPECT_EQ(TextOf(Text::Removed, 0, u"Demo"), u"Программа «Demo» удалена с компьютера.");
  EXPECT_EQ(TextOf(Text::Partly, 1, u"Demo"),
            u"Some components of \"Demo\" could not be removed. You can delete them manually.");
  EXPECT_EQ(TextOf(Text::Partly, 0, u"Demo"),
            u"Некоторые компоненты программы «Demo» не удалось удалить. Их можно удалить вручную.");
  // NoLog and Caption have no place for a title, so TextOf is called without one.
  EXPECT_EQ(TextOf(Text::NoLog, 1), u"Uninstall information not found or corrupted!");
  EXPECT_EQ(TextOf(Text::NoLog, 0), u"Информация для удаления не найдена или повреждена!");
  EXPECT_EQ(TextOf(Text::Caption, 0), u"Удаление");
  EXPECT_EQ(TextOf(Text::Caption, 1), u"Uninstall");
  // A title that itself holds "%s" is put in once, as it is.
  EXPECT_EQ(TextOf(Text::Removed, 1, u"%s"), u"\"%s\" was removed from your computer.");
}

}  // namespace
}  // namespace instkit::uninstaller
