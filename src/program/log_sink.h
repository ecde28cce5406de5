#pragma once
// Where a program's log lines go: the /LOG= file (win32/log_file.h), a list of lines in
// tests, or nowhere. Implementers: LogFile, the tests' line collectors.

#include <string_view>

namespace instkit {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // One event, without the time or the line break (log_text.h's LogLine adds them). A log
  // that can no longer be written is no reason to stop: Write never throws for that.
  virtual void Write(std::string_view text) = 0;
};

}  // namespace instkit
