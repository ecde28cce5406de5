#pragma once
// The choice of the interface language from the user's locale language abbreviation.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace instkit {

inline constexpr std::uint8_t kRussian = 0;
inline constexpr std::uint8_t kEnglish = 1;

// Upper-cases a text in place over its whole length (CharUpperBuffW on Windows).
using UpperCaser = std::function<void(std::u16string&)>;

// Decides LangIndex from what GetLocaleInfoW(LOCALE_SABBREVLANGNAME) left in its
// 4-character buffer. queryOk is false when the call returned 0; the result is then
// English. Otherwise a buffer whose third character is not NUL is cut to its first two
// characters; a shorter abbreviation keeps all 4 characters, NULs included, so it can
// never equal "RU". The text is upper-cased and compared with "RU".
// Result: kRussian or kEnglish. Characters of buffer past the fourth are ignored.
std::uint8_t ChooseLangIndex(bool queryOk, std::u16string_view buffer, const UpperCaser& upper);

}  // namespace instkit
