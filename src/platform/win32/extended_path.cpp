#include "platform/win32/extended_path.h"

#include <windows.h>

#include "base/name_rules.h"
#include "base/wide.h"

namespace instkit::platform::win32 {

namespace {

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// "X:\" or "X:/" at the start.
bool IsDriveAbsolute(const std::u16string& path) { return RootOf(path).kind == RootKind::kDrive; }

// Two separators and a server name: "\\server...".
bool IsUnc(const std::u16string& path) {
  return RootOf(path).kind == RootKind::kShare && path.size() > 2 && path[2] != u'\\' && path[2] != u'/';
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
