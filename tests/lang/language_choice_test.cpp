#include "lang/language_choice.h"

#include <gtest/gtest.h>

#include <vector>

namespace instkit::lang {
namespace {

std::vector<Catalog> Languages(std::initializer_list<std::string_view> codes) {
  std::vector<Catalog> out;
  for (std::string_view code : codes) {
    Catalog c;
    c.code = code;
    c.languageId = KnownLanguageId(code);
    out.push_back(std::move(c));
  }
  return out;
}

TEST(LanguageChoice, ForUserExactThenPrimaryThenFirst) {
  struct Case {
    std::initializer_list<std::string_view> package;
    std::uint16_t user;
    std::string_view expected;
  };
  const Case cases[] = {
      {{"en", "de", "ja"}, 0x0407, "de"},           // German (Germany): exact
      {{"en", "de", "ja"}, 0x0807, "de"},           // German (Switzerland): same primary
      {{"en", "de", "ja"}, 0x0C07, "de"},           // German (Austria)
      {{"de", "en", "ja"}, 0x0809, "en"},           // English (United Kingdom)
      {{"ja", "de"}, 0x040C, "ja"},                 // French: not in the package, the first
      {{"en", "zh-cn", "zh-tw"}, 0x0404, "zh-tw"},  // Chinese (Taiwan): exact beats the first Chinese
      {{"en", "zh-cn", "zh-tw"}, 0x0C04, "zh-cn"},  // Chinese (Hong Kong): the first of the primary
      {{"es", "pt-br"}, 0x0816, "pt-br"},           // Portuguese (Portugal)
      {{"es", "pt-br"}, 0x040A, "es"},              // Spanish, traditional sort
      {{"ru", "en"}, 0x0000, "ru"},                 // no language id at all
  };
  for (const Case& c : cases) {
    const auto languages = Languages(c.package);
    EXPECT_EQ(languages[ChooseForUser(languages, c.user)].code, c.expected) << std::hex << c.user;
  }
}

TEST(LanguageChoice, ALanguageWithoutIdIsNeverChosenByTheUsersLanguage) {
  auto languages = Languages({"en", "de"});
  Catalog esperanto;
  esperanto.code = "eo";
  languages.insert(languages.begin(), esperanto);
  EXPECT_EQ(ChooseForUser(languages, 0x0407), 2u);
  EXPECT_EQ(ChooseForUser(languages, 0x0000), 0u);  // id 0 matches nothing: the first
}

TEST(LanguageChoice, ByCodeAndForTheUninstaller) {
  const auto languages = Languages({"en", "pt-br", "de"});
  EXPECT_EQ(FindByCode(languages, u"PT-BR"), 1u);
  EXPECT_EQ(FindByCode(languages, u"de"), 2u);
  EXPECT_FALSE(FindByCode(languages, u"pt"));
  EXPECT_FALSE(FindByCode(languages, u""));
  // The installation's language wins over the user's; one the uninstaller's catalogs lack
  // falls back to the user's choice.
  EXPECT_EQ(ChooseForUninstall(languages, u"de", 0x0409), 2u);
  EXPECT_EQ(ChooseForUninstall(languages, u"fr", 0x0416), 1u);
  EXPECT_EQ(ChooseForUninstall(languages, u"", 0x0407), 2u);
  EXPECT_EQ(KnownLanguageId("eo"), 0);
  EXPECT_EQ(KnownLanguageId("he"), 0x040D);
}

}  // namespace
}  // namespace instkit::lang
