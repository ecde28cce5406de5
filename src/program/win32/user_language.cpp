/*
 * Reads the abbreviated language name of the user's locale and passes ChooseLangIndex a success
 * flag, the whole four-unit buffer, terminator included, and an in-place upper-casing callback.
 */
#include "program/win32/user_language.h"

#include <windows.h>

#include <string_view>

#include "base/wide.h"
#include "program/language.h"

namespace instkit {

std::uint8_t LocaleLangIndex() {
  wchar_t buffer[4] = {};
  const int result = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buffer, 4);
  return ChooseLangIndex(result != 0, AsU16(std::wstring_view(buffer, 4)), [](std::u16string& text) {
    CharUpperBuffW(reinterpret_cast<LPWSTR>(text.data()), static_cast<DWORD>(text.size()));
  });
}

}  // namespace instkit
