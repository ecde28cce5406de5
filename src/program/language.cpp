/*
 * Maps a locale's language abbreviation to one of two language indexes, with English for whatever
 * is not exactly RU after upper-casing.
 */
#include "program/language.h"

namespace instkit {

std::uint8_t ChooseLangIndex(bool queryOk, std::u16string_view buffer, const UpperCaser& upper) {
  if (!queryOk) return kEnglish;
  std::u16string text(4, u'\0');
  for (std::size_t i = 0; i < text.size() && i < buffer.size(); ++i) text[i] = buffer[i];
  if (text[2] != u'\0') text.resize(2);
  upper(text);
  return text == u"RU" ? kRussian : kEnglish;
}

}  // namespace instkit
