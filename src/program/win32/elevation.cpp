/*
 * Reads the elevation flag through a query-only token handle, closed before the result is judged,
 * so a failed read releases it too.
 */
#include "program/win32/elevation.h"

#include <windows.h>

namespace instkit {

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return !read || elevation.TokenIsElevated != 0;
}

}  // namespace instkit
