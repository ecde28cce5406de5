#pragma once
// The interface language of the user running the program, by the rule both programs
// share (language.h). Windows only.

#include <cstdint>

namespace instkit {

// ChooseLangIndex over GetLocaleInfoW(LOCALE_SABBREVLANGNAME) of the user's default
// locale, upper-cased by CharUpperBuffW: kRussian or kEnglish.
std::uint8_t LocaleLangIndex();

}  // namespace instkit
