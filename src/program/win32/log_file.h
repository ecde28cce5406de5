#pragma once
// A /LOG= file of the setup or the uninstaller: UTF-8 lines in log_text.h's format, each with the time since
// `start` and written to the file at once (so a crash keeps what came before). Windows only. Without a
// successful Open every call does nothing, so a run without /LOG writes through the same calls.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/win32/handles.h"
#include "program/log_sink.h"

namespace instkit {

class LogFile : public LogSink {
 public:
  // startTick: GetTickCount64() when the program started; every line's time counts
  // from it.
  explicit LogFile(std::uint64_t startTick) : startTick_(startTick) {}

  // Creates (or replaces) the file, or with append opens it (creating it when missing)
  // to write after what it holds: the uninstaller's two processes write one log in
  // turns. A problem with the Win32 error text when it cannot be opened.
  Result<> Open(const std::u16string& path, bool append);
  bool IsOpen() const { return static_cast<bool>(file_); }
  void Close() { file_.Close(); }

  // One line: "[time] text". A log that can no longer be written is no reason to stop.
  void Write(std::string_view text) override;
  // Milliseconds since start.
  std::uint64_t ElapsedMs() const { return GetTickCount64() - startTick_; }

 private:
  std::uint64_t startTick_;
  platform::win32::UniqueHandle file_;
};

// FormatMessageW's text for a Win32 error number, without the trailing line break;
// "error N" when the system has none.
std::string Win32ErrorText(std::uint32_t error);

}  // namespace instkit
