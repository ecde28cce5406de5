#pragma once
// The install log file (/LOG=): opened at start, written a line at a time through
// log_file.h, closed at exit. Windows only. The line format is install_log_text.h's.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/install.h"
#include "wizard/log_file.h"
#include "wizard/logic/command_line.h"

namespace instkit::wizard {

class InstallLog {
 public:
  // startTick: GetTickCount64() when the setup started; every line's time counts from it.
  explicit InstallLog(std::uint64_t startTick) : file_(startTick) {}

  // Creates (or replaces) the file. False, with the Win32 error text in error, when it
  // cannot be created. Without a successful Open every call below does nothing.
  bool Open(const std::u16string& path, std::string& error) { return file_.Open(path, false, error); }
  bool IsOpen() const { return file_.IsOpen(); }

  void Write(std::string_view text) { file_.Write(text); }
  // The engine's reports: each item made, and a failure with the Win32 error text of
  // the error number it carries.
  void Created(const engine::CreatedItem& item);
  void Failed(const std::string& what);
  // The engine's report of an item it gave back after a cancel or a failure, kept for
  // Undone.
  void ItemUndone(const engine::UndoneItem& item);
  // After a run that was undone: each item the run made as the rollback reported it,
  // "removed", or "kept" with the reason, last made first.
  void Undone();
  // The result line and the elapsed time.
  void Finish(ExitCode code);

 private:
  LogFile file_;
  std::vector<engine::UndoneItem> undone_;
};

}  // namespace instkit::wizard
