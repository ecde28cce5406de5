#pragma once
// UTF-16 text at the Win32 boundary. On Windows wchar_t is a UTF-16 code unit, so the
// core's std::u16string is handed to W-suffixed calls without copying, and what they
// return comes back the same way. Only Windows code includes this header.

#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "base/wide.h is for Windows, where wchar_t is UTF-16");

namespace instkit {

inline const wchar_t* WidePtr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::wstring_view AsWide(std::u16string_view s) {
  return {reinterpret_cast<const wchar_t*>(s.data()), s.size()};
}
inline std::u16string_view AsU16(std::wstring_view s) {
  return {reinterpret_cast<const char16_t*>(s.data()), s.size()};
}
inline std::wstring ToWide(std::u16string_view s) { return std::wstring(AsWide(s)); }
inline std::u16string ToU16(std::wstring_view s) { return std::u16string(AsU16(s)); }
// A NUL-terminated wide string from the system (nullptr reads as empty).
inline std::u16string FromWide(const wchar_t* s) { return s ? ToU16(std::wstring_view(s)) : std::u16string(); }

}  // namespace instkit
