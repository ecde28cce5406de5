// The uninstaller's language: the one the installation recorded in its log, else the
// setup's rule of a format 1 package (Russian for a Russian locale, English otherwise).

#include "uninstaller/logic/uninstall_language.h"

#include <gtest/gtest.h>

#include "lang/texts.h"
#include "program/language.h"
#include "records/log_language.h"
#include "uninstaller/logic/uninstall_run.h"

namespace instkit::uninstaller {
namespace {

// The uninstaller's texts of a catalog, as the setup records them.
lang::Catalog UninstallerPart(lang::Catalog catalog) {
  for (const lang::KeyInfo& info : lang::Keys()) {
    if ((info.shownBy & lang::kByUninstaller) == 0) catalog[info.key].clear();
  }
  return catalog;
}

LogLanguages Recorded(const std::string& used) {
  lang::Catalog german = UninstallerPart(lang::BuiltinEnglish());
  german.code = "de";
  german.nativeName = u"Deutsch";
  german.languageId = 0x0407;
  german[lang::TextKey::UninstallQuestion] = u"Möchten Sie \"{title}\" entfernen?";
  lang::Catalog arabic = UninstallerPart(lang::BuiltinEnglish());
  arabic.code = "ar";
  arabic.nativeName = u"العربية";
  arabic.rightToLeft = true;
  arabic.languageId = 0x0401;
  arabic[lang::TextKey::UninstallCaption] = u"إلغاء التثبيت";
  return {used, {UninstallerPart(lang::BuiltinEnglish()), german, arabic}};
}

// A saved log of an installation in C:\App\, with the language section when given.
std::vector<std::uint8_t> SavedLog(const std::optional<LogLanguages>& languages) {
  UninstallLogWriter w(languages ? LogForm::Sectioned : LogForm::Plain);
  w.BeginFolders(u"Demo", 0, u"C:\\App\\");
  w.BeginFiles(0);
  w.BeginKeys(0);
  w.BeginValues(0);
  w.BeginShortcuts(0);
  if (languages) {
    w.BeginSection(kLanguageSection);
    w.AddSectionBytes(EncodeLogLanguages(*languages));
    w.EndSection();
    w.Finish();
  }
  return w.Bytes();
}

TEST(UninstallLanguage, TheInstallationsLanguageElseTheLocaleRuleOfTheBuiltInOnes) {
  struct Case {
    const char* name;
    std::optional<LogLanguages> recorded;
    std::uint16_t userLanguage;
    std::uint8_t locale;
    std::string expected;
  };
  const Case cases[] = {
      // The installation's language wins over the user's and over the locale rule.
      {"recorded German, English user", Recorded("de"), 0x0409, kRussian, "de"},
      {"recorded English, German user", Recorded("en"), 0x0407, kEnglish, "en"},
      {"recorded Arabic", Recorded("ar"), 0x0409, kEnglish, "ar"},
      // No language section (a format 1 installation): the locale rule alone.
      {"format 1, Russian locale", std::nullopt, 0x0407, kRussian, "ru"},
      {"format 1, other locale", std::nullopt, 0x0419, kEnglish, "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CheckedLog> checked = ReadCheckedLog(SavedLog(c.recorded), u"C:\\App\\");
    ASSERT_TRUE(checked) << checked.problem().text;
    const lang::Catalog catalog = UninstallCatalog(&checked.value().log, c.userLanguage, c.locale);
    EXPECT_EQ(catalog.code, c.expected);
  }
}

TEST(UninstallLanguage, TheRecordedTextsAreTheOnesShown) {
  Result<CheckedLog> checked = ReadCheckedLog(SavedLog(Recorded("de")), u"C:\\App\\");
  ASSERT_TRUE(checked) << checked.problem().text;
  const lang::Catalog german = UninstallCatalog(&checked.value().log, 0x0409, kEnglish);
  EXPECT_EQ(lang::TextOf(german, lang::TextKey::UninstallQuestion, {{"title", u"Demo"}}),
            u"Möchten Sie \"Demo\" entfernen?");

  Result<CheckedLog> arabicLog = ReadCheckedLog(SavedLog(Recorded("ar")), u"C:\\App\\");
  ASSERT_TRUE(arabicLog) << arabicLog.problem().text;
  const lang::Catalog arabic = UninstallCatalog(&arabicLog.value().log, 0x0409, kEnglish);
  EXPECT_TRUE(arabic.rightToLeft);
  EXPECT_EQ(arabic[lang::TextKey::UninstallCaption], u"إلغاء التثبيت");
}

TEST(UninstallLanguage, NoLogOrAnUnreadableSectionKeepsTheLocaleRule) {
  EXPECT_EQ(UninstallCatalog(nullptr, 0x0407, kRussian), lang::BuiltinRussian());
  EXPECT_EQ(UninstallCatalog(nullptr, 0x0407, kEnglish), lang::BuiltinEnglish());
  UninstallLog log;
  log.sections.push_back({kLanguageSection, 3, {1, 2, 3}});
  EXPECT_EQ(UninstallCatalog(&log, 0x0407, kRussian), lang::BuiltinRussian());
}

}  // namespace
}  // namespace instkit::uninstaller
