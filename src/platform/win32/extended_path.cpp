#include "platform/win32/extended_path.h"

#include <windows.h>

#include "base/wide.h"

namespace instkit::platform::win32 {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// "X:\" or "X:/" at the start.
bool IsDriveAbsolute(const std::u16string& path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && IsSeparator(path[2]);
}

// Two separators and a server name: "\\server..." (not "\\?\" or "\\.\", tested before).
bool IsUnc(const std::u16string& path) {
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// GetFullPathNameW of an absolute path; empty when the system cannot make one.
std::u16string FullPath(const std::u16string& path) {
  std::wstring full(path.size() + 16, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFullPathNameW(WidePtr(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return ToU16(full);
    }
    full.resize(length);  // the size it needs, its terminating NUL included
  }
  return {};
}

}  // namespace

std::u16string ExtendedPath(const std::u16string& path) {
  if (StartsWith(path, u"\\\\?\\") || StartsWith(path, u"\\\\.\\") || StartsWith(path, u"\\??\\"))
    return path;
  if (!IsDriveAbsolute(path) && !IsUnc(path)) return path;
  const std::u16string full = FullPath(path);
  if (IsDriveAbsolute(full)) return u"\\\\?\\" + full;
  // A device name such as "C:\dir\NUL" may come back as "\\.\NUL": left so.
  if (IsUnc(full) && !StartsWith(full, u"\\\\.\\") && !StartsWith(full, u"\\\\?\\")) {
    return u"\\\\?\\UNC\\" + full.substr(2);
  }
  return full.empty() ? path : full;
}

}  // namespace instkit::platform::win32
