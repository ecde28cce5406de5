/*
 * Picks the catalog from the log's first language section, and falls back to a built-in one when
 * there is no log, no such section, or one that fails to decode.
 */
#include "uninstaller/logic/uninstall_language.h"

#include <exception>

#include "base/text.h"
#include "lang/language_choice.h"
#include "program/language.h"
#include "records/log_language.h"

namespace instkit::uninstaller {

lang::Catalog UninstallCatalog(const UninstallLog* log, std::uint16_t userLanguageId, std::uint8_t localeIndex) {
  if (log != nullptr) {
    for (const LogSection& section : log->sections) {
      if (section.type != kLanguageSection) continue;
      try {
        LogLanguages languages = DecodeLogLanguages(section.bytes);
        const std::size_t chosen =
            lang::ChooseForUninstall(languages.catalogs, Utf8ToUtf16(languages.used), userLanguageId);
        // An element of a local object is not moved implicitly on return, so the move is spelled
        // out to spare a copy.
        return std::move(languages.catalogs[chosen]);
      } catch (const std::exception&) {
        break;  // ReadUninstallLog has judged it already; should it still not read, the rule below
      }
    }
  }
  return localeIndex == kRussian ? lang::BuiltinRussian() : lang::BuiltinEnglish();
}

}  // namespace instkit::uninstaller
