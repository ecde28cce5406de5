/*
 * Appends timed lines to a log file and words Win32 errors. Open sets the handle that Write tests
 * first, so a failed Open turns later writes into no-ops.
 */
#include "program/win32/log_file.h"

#include "base/text.h"
#include "base/wide.h"
#include "program/log_text.h"

namespace instkit {

std::string Win32ErrorText(std::uint32_t error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in buffer, hence the cast;
  // LocalFree must release it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(error);
  return Utf16ToUtf8(ToU16(text));
}

// Sharing is for reading only: a second writer cannot open the log until this handle is closed.
Result<> LogFile::Open(const std::u16string& path, bool append) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  file_.Attach(CreateFileW(ToWide(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file_) return {};
  // Taken before the message is built, since those calls can change the last error.
  const DWORD code = GetLastError();
  return Problem{"the log \"" + Utf16ToUtf8(path) + "\" cannot be created: " + Win32ErrorText(code)};
}

void LogFile::Write(std::string_view text) {
  if (!file_) return;
  const std::string line = LogLine(ElapsedMs(), text);
  DWORD written = 0;
  WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace instkit
