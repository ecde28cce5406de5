#pragma once
// The language the uninstaller speaks. An installation that recorded its languages (the
// log's language section) is removed in the language it was installed in, or in the user's
// UI language when the section does not name one the log carries (lang::ChooseForUninstall);
// one without the section (a format 1 package) keeps the rule of its setup: Russian for a
// Russian locale, English otherwise, from the built-in catalogs. Portable.

#include <cstdint>

#include "lang/texts.h"
#include "records/uninstall_log.h"

namespace instkit::uninstaller {

// log is null when none could be read (the no-log box); localeIndex is the setup's rule
// (kRussian or kEnglish, program/language.h); userLanguageId the user's UI language
// (GetUserDefaultUILanguage). The catalog holds the uninstaller's texts at least.
lang::Catalog UninstallCatalog(const UninstallLog* log, std::uint16_t userLanguageId, std::uint8_t localeIndex);

}  // namespace instkit::uninstaller
