/*
 * Turns the engine's reports into log lines. Items made and failures are written as they come,
 * while undone items wait in a list until Undone writes them together.
 */
#include "wizard/install_log.h"

#include <string_view>

#include "base/text.h"
#include "wizard/logic/install_log_text.h"

namespace instkit::wizard {

void InstallLog::Created(const engine::CreatedItem& item) {
  if (!file_.IsOpen()) return;
  Write("created " + ItemText(item));
}

void InstallLog::Failed(const std::string& what) {
  const std::optional<std::uint32_t> error = ErrorNumberIn(what);
  Write("failed: " + what + (error ? ": " + Win32ErrorText(*error) : std::string()));
}

void InstallLog::ItemUndone(const engine::UndoneItem& item) {
  // Nothing is gathered without an open file, as Undone would have nowhere to write it.
  if (file_.IsOpen()) undone_.push_back(item);
}

void InstallLog::Undone() {
  for (const engine::UndoneItem& item : undone_) {
    if (item.outcome.Removed()) {
      Write("removed " + ItemText(item.item));
    } else {
      Write("kept " + ItemText(item.item) + " (" + engine::KeptText(item.outcome) + ")");
    }
  }
  // Emptied so that a second call doesn't repeat these lines.
  undone_.clear();
}

void InstallLog::Finish(ExitCode code) {
  Write("result " + ResultText(code));
  Write("elapsed " + SecondsText(file_.ElapsedMs()) + " s");
  file_.Close();
}

}  // namespace instkit::wizard
