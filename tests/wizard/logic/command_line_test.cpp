/*
 * Feeds whole command lines to ParseCommandLine and checks both halves of its result: the verdict
 * in usable, asked through ok(), and the switches read along the way. The tables go from accepted
 * lines to refused ones, then to refused lines that must still yield their silent flag or log
 * file. The parser takes nothing but a string, so no process or machine has to be set up. The last
 * test looks through the usage text for the switches, exit codes and languages it has to mention.
 */
#include "wizard/logic/command_line.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace instkit::wizard {
namespace {

using Opt = std::optional<std::u16string>;

// Rows fill this by position, so moving a field shifts what every row expects. An empty Opt means
// the switch was absent, which is not the same as an empty value: /NAME= must give u"", while a
// line without /NAME gives no value.
struct GoodCase {
  std::u16string line;
  bool silent;
  Opt folder, name, org, log;
  Opt lang;
};

TEST(ParseCommandLine, ReadsUsableCommandLines) {
  const GoodCase cases[] = {
      {u"", false, {}, {}, {}, {}, {}},
      {u"   \t ", false, {}, {}, {}, {}, {}},
      {u"/S", true, {}, {}, {}, {}, {}},
      {u"/s", true, {}, {}, {}, {}, {}},
      // Quoted values keep their blanks; the quotes go wherever they stand.
      {u"/S /DIR=\"C:\\Program Files\\Demo\"", true, u"C:\\Program Files\\Demo", {}, {}, {}, {}},
      {u"\"/dir=C:\\Program Files\\Demo\"", false, u"C:\\Program Files\\Demo", {}, {}, {}, {}},
      // A backslash before the closing quote is an ordinary character.
      {u"/DIR=\"D:\\Demo\\\" /s", true, u"D:\\Demo\\", {}, {}, {}, {}},
      // Any order, any case, every switch.
      {u"/log=\"C:\\tmp\\setup log.txt\" /Org=\"ACME, Inc.\" /name=\"Иван Петров\" /LANG=RU /Dir=E:\\x /S",
       true, u"E:\\x", u"Иван Петров", u"ACME, Inc.", u"C:\\tmp\\setup log.txt", u"RU"},
      // Any code by its form; whether the package has it is the setup's to say.
      {u"/LANG=en", false, {}, {}, {}, {}, u"en"},
      {u"/lang=pt-BR", false, {}, {}, {}, {}, u"pt-BR"},
      // A value may hold "=" and "/".
      {u"/NAME=a=b/c", false, {}, u"a=b/c", {}, {}, {}},
      // Name and organisation may be empty.
      {u"/NAME= /ORG=\"\"", false, {}, u"", u"", {}, {}},
  };
  for (const GoodCase& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.line);
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    // An assertion that ends the test: the switches of a refused line are not worth comparing, and
    // the trace above tells which line it was.
    ASSERT_TRUE(parsed.ok());
    const SetupSwitches& s = parsed.switches;
    EXPECT_EQ(s.silent, c.silent);
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.userName, c.name);
    EXPECT_EQ(s.organization, c.org);
    EXPECT_EQ(s.logFile, c.log);
    EXPECT_EQ(s.language, c.lang);
    // No row in this table has /CLOSEAPPS, so the flag must keep its default whatever else is
    // given.
    EXPECT_FALSE(s.closeApps);
  }
}

// Neither switch depends on /S or on the other, and their order does not matter: /CloseApps alone
// is a usable line and leaves run false.
TEST(ParseCommandLine, CloseAppsAndRunAreSwitchesWithoutValue) {
  struct Case {
    const char16_t* line;
    bool closeApps, run;
  };
  // Each element names its type because a range-for over a braced list cannot deduce one from bare
  // braces.
  for (const Case& c : {Case{u"/S /CLOSEAPPS", true, false}, Case{u"/closeapps /s", true, false},
                        Case{u"/CloseApps", true, false}, Case{u"/S /RUN", false, true},
                        Case{u"/run /closeapps /s", true, true}, Case{u"/S", false, false}}) {
    const ParsedCommandLine parsed = ParseCommandLine(c.line);
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.switches.closeApps, c.closeApps);
    EXPECT_EQ(parsed.switches.run, c.run);
  }
}

// Without a scope switch the scope stays nullopt rather than falling back to User or Machine, so a
// caller can tell "not chosen" from either choice.
TEST(ParseCommandLine, ReadsTheScopeSwitches) {
  using engine::InstallScope;
  const struct {
    std::u16string line;
    std::optional<InstallScope> scope;
    bool restarted;
  } cases[] = {
      {u"/S", std::nullopt, false},
      {u"/S /CURRENTUSER", InstallScope::User, false},
      {u"/allusers /s", InstallScope::Machine, false},
      {u"/AllUsers /Restarted", InstallScope::Machine, true},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.line);
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.switches.scope, c.scope);
    EXPECT_EQ(parsed.switches.restarted, c.restarted);
  }
}

// errorHas is searched as a substring, so a row may give the whole message or just the words that
// matter, such as "exclude each other" for either order of the two scope switches.
struct BadCase {
  std::u16string line;
  std::string errorHas;  // a part of the message that names the fault
};

// Names match whole, so /CLOSEAPP and /ALLUSER are unknown rather than abbreviations. Messages
// spell a known switch in capitals however it was typed: "/S /Run" style input such as /RUN /Run
// is reported as /RUN. A repeat is refused even when it asks for the same thing.
TEST(ParseCommandLine, RefusesUnusableCommandLines) {
  const BadCase cases[] = {
      {u"/X", "unknown switch: \"/X\""},
      {u"/SILENT", "unknown switch"},
      {u"-S", "not a switch: \"-S\""},
      {u"setup.exe", "not a switch"},
      {u"/", "not a switch"},
      {u"/S=1", "/S takes no value"},
      {u"/S /s", "/S is given twice"},
      {u"/CLOSEAPPS=yes", "/CLOSEAPPS takes no value"},
      {u"/S /CLOSEAPPS /closeapps", "/CLOSEAPPS is given twice"},
      {u"/CLOSEAPP", "unknown switch"},
      {u"/RUN=demo.exe", "/RUN takes no value"},
      {u"/S /RUN /Run", "/RUN is given twice"},
      {u"/DIR", "/DIR needs a value"},
      {u"/DIR=", "/DIR is empty"},
      {u"/DIR=\"\"", "/DIR is empty"},
      {u"/LOG=", "/LOG is empty"},
      {u"/LANG=", "/LANG is empty"},
      {u"/LANG=d", "/LANG is a language code such as en or pt-br, not \"d\""},
      {u"/LANG=de_DE", "/LANG is a language code"},
      {u"/LANG=\"de \"", "/LANG is a language code"},
      {u"/LANG=abcdefghijklmnopq", "/LANG is a language code"},
      {u"/DIR=C:\\a /dir=C:\\b", "/DIR is given twice"},
      {u"/LANG=ru /lang=en", "/LANG is given twice"},
      {u"/DIR=\"C:\\Program Files", "a quote is not closed"},
      {u"/S extra", "not a switch: \"extra\""},
      {u"/CURRENTUSER /ALLUSERS", "/CURRENTUSER and /ALLUSERS exclude each other"},
      {u"/allusers /currentuser", "exclude each other"},
      {u"/ALLUSERS /allusers", "/ALLUSERS is given twice"},
      {u"/CURRENTUSER=1", "/CURRENTUSER takes no value"},
      {u"/ALLUSER", "unknown switch"},
      {u"/RESTARTED /RESTARTED", "/RESTARTED is given twice"},
  };
  for (const BadCase& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.line);
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.usable.problem().text.find(c.errorHas), std::string::npos) << parsed.usable.problem().text;
  }
}

// The fault may stand before /S, after it, or be a second /S, so parsing must not give up at the
// first fault or throw away what it has read. In "/X /S" the unknown switch comes first and silent
// must still be set.
TEST(ParseCommandLine, ASilentSwitchKeepsAnUnusableLineSilent) {
  for (const char16_t* line : {u"/X /S", u"/s /LANG=d", u"/S /DIR=\"C:\\a", u"/DIR=C:\\a /S /S"}) {
    const ParsedCommandLine parsed = ParseCommandLine(line);
    EXPECT_FALSE(parsed.ok()) << Utf16ToUtf8(line);
    EXPECT_TRUE(parsed.switches.silent) << Utf16ToUtf8(line);
  }
  // /SS merely begins like /S and must not count as it.
  EXPECT_FALSE(ParseCommandLine(u"/X /SS").switches.silent);
}

// Two rules in one line: the first fault is the one reported, and /LOG is still read although it
// stands after that fault.
TEST(ParseCommandLine, AnUnusableLineStillNamesItsLogAndItsFirstFault) {
  const ParsedCommandLine parsed = ParseCommandLine(u"/X /LANG=de /LOG=C:\\setup.log");
  EXPECT_EQ(parsed.usable.problem().text, "unknown switch: \"/X\"");
  EXPECT_EQ(parsed.switches.logFile, u"C:\\setup.log");
}

TEST(UsageText, NamesEverySwitchExitCodeAndThePackagesLanguages) {
  // Both built-in catalogs must carry the full set of parts, so a switch added to one language
  // alone fails here.
  for (const lang::Catalog* catalog : {&lang::BuiltinRussian(), &lang::BuiltinEnglish()}) {
    const std::string text = Utf16ToUtf8(UsageText(*catalog, u"de|en|ja"));
    for (const char* part : {"/S", "/CLOSEAPPS", "/RUN", "/CURRENTUSER", "/ALLUSERS", "/DIR=", "/NAME=", "/ORG=", "/LANG=de|en|ja", "/LOG=", "0 ", "5 ", "6 ", "7 ", "3010 "}) {
      EXPECT_NE(text.find(part), std::string::npos) << part;
    }
  }
  // The language list is the same on both sides, so the difference has to come from the catalogs.
  EXPECT_NE(UsageText(lang::BuiltinRussian(), u"en"), UsageText(lang::BuiltinEnglish(), u"en"));
}

}  // namespace
}  // namespace instkit::wizard
