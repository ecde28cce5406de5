#pragma once
// Which of a package's languages the setup and the uninstaller speak.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lang/texts.h"

namespace instkit::lang {

// The Windows language id (LANGID: primary language in the low 10 bits, sublanguage above)
// of a shipped language's code ("de" 0x0407, "pt-br" 0x0416, "zh-tw" 0x0404); 0 for a code
// this table does not know.
std::uint16_t KnownLanguageId(std::string_view code);

// The language for a user whose UI language is userLanguageId (GetUserDefaultUILanguage):
// the first of languages whose languageId equals it, else the first with the same primary
// language, else languages[0] (the manifest's first). languages must not be empty.
std::size_t ChooseForUser(std::span<const Catalog> languages, std::uint16_t userLanguageId);

// The language /LANG=code names, compared without regard to ASCII case; nullopt when the
// package has no such language.
std::optional<std::size_t> FindByCode(std::span<const Catalog> languages, std::u16string_view code);

// The uninstaller's language: the one the installation used (recordedCode, empty when the
// installation recorded none) when languages has it, else ChooseForUser.
std::size_t ChooseForUninstall(std::span<const Catalog> languages, std::u16string_view recordedCode,
                               std::uint16_t userLanguageId);

}  // namespace instkit::lang
