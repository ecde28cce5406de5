/*
 * Builds the list of catalogs the setup can speak and chooses among them. LanguagesOf fills the
 * list from the install data; Detected, ByCode and Codes then work on it. A choice is an index
 * into catalogs, so reordering the list afterwards would change its meaning.
 */
#include "wizard/setup_language.h"

#include <windows.h>

#include "base/text.h"
#include "lang/language_choice.h"
#include "package/format2.h"
#include "program/language.h"
#include "program/setup_package.h"
#include "program/win32/user_language.h"

namespace instkit::wizard {

std::size_t SetupLanguages::Detected() const {
  // These fixed indexes rely on the order LanguagesOf gives its last list; the default pair for
  // format two is the other way round.
  if (format1) return LocaleLangIndex() == kRussian ? 0 : 1;  // catalogs: Russian, English
  return lang::ChooseForUser(catalogs, GetUserDefaultUILanguage());
}

std::optional<std::size_t> SetupLanguages::ByCode(std::u16string_view code) const {
  return lang::FindByCode(catalogs, code);
}

std::u16string SetupLanguages::Codes() const {
  std::u16string codes;
  // Codes "de" and "ru" give "de|ru"; an empty list gives an empty string.
  for (const lang::Catalog& catalog : catalogs) {
    if (!codes.empty()) codes += u"|";
    codes += Utf8ToUtf16(catalog.code);
  }
  return codes;
}

SetupLanguages LanguagesOf(std::span<const std::uint8_t> installData) {
  SetupLanguages languages;
  // Empty data skips FormatOf and takes the built-in pair, which setup.cpp relies on after a
  // failed read.
  if (!installData.empty() && package::FormatOf(installData) == package::PackageFormat::Two) {
    // The manifest's languages in its order; a package that names none has the default two.
    languages.format1 = false;
    std::uint64_t bodyOffset = 0;
    const package::PackageHeader header = ReadSetupHeader(installData, bodyOffset);
    for (const package::PackageLanguage& language : header.languages) languages.catalogs.push_back(language.catalog);
    if (languages.catalogs.empty()) languages.catalogs = {lang::BuiltinEnglish(), lang::BuiltinRussian()};
    return languages;
  }
  languages.catalogs = {lang::BuiltinRussian(), lang::BuiltinEnglish()};
  return languages;
}

// Any code but exactly "ru" counts as English here, so "de" gives kEnglish.
std::uint8_t EngineLangIndex(const lang::Catalog& catalog) { return catalog.code == "ru" ? kRussian : kEnglish; }

}  // namespace instkit::wizard
