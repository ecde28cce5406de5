/*
 * Decides whether a setup may run over what is already installed, then runs the engine and turns
 * its result into an exit code. FindUpgrade gathers the installed product and the planned action
 * into a SetupUpgrade; the longer RunSetup refuses or logs according to it, links the earlier
 * installation to the input and calls the shorter one. That one wraps the caller's observer in
 * LoggedRun, so each engine report reaches the caller and, where it has a line, the log. A null
 * log drops the lines but changes no decision.
 */
#include "program/setup_run.h"

#include <vector>

#include "base/text.h"
#include "program/language.h"
#include "program/log_text.h"

namespace instkit {
namespace {

// Passes every report on to the caller's observer and writes the run's lines to the log.
class LoggedRun : public engine::InstallObserver {
 public:
  // Keeps references and a bare pointer, not copies, so the observer, the log and errorText must
  // outlive this object; RunSetup ensures it by making it a local.
  LoggedRun(engine::InstallObserver& inner, LogSink* log, const ErrorText& errorText)
      : inner_(inner), log_(log), errorText_(errorText) {}

  void SetStep(const std::u16string& text) override { inner_.SetStep(text); }
  void SetProgress(std::uint32_t position) override { inner_.SetProgress(position); }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  bool CancelRequested() override { return inner_.CancelRequested(); }
  void RollbackFailed(const std::string& what) override { inner_.RollbackFailed(what); }
  void OffersToStart(const std::u16string& file, const package::FinishRun& finish) override {
    inner_.OffersToStart(file, finish);
  }

  void InstallFailed(const std::string& what) override {
    inner_.InstallFailed(what);
    if (!log_) return;
    const std::optional<std::uint32_t> error = ErrorNumberIn(what);
    // A text without a number, or a caller without errorText, leaves this empty and the line ends
    // with what. With "(error 5)" in what, errorText_(5) supplies the words after the colon.
    const std::string text = error && errorText_ ? errorText_(*error) : std::string();
    log_->Write("failed: " + what + (text.empty() ? std::string() : ": " + text));
  }

  void FolderProtected(const std::u16string& folder) override {
    inner_.FolderProtected(folder);
    if (log_) log_->Write("protected " + ProtectedFolderText(folder));
  }

  void ItemCreated(const engine::CreatedItem& item) override {
    inner_.ItemCreated(item);
    if (log_) log_->Write("created " + ItemText(item));
  }

  void WaitsForRestart(const std::u16string& file, const std::u16string& aside) override {
    inner_.WaitsForRestart(file, aside);
    // Set with or without a log, because RunSetup picks the exit code from it.
    waiting_ = true;
    if (log_) log_->Write("waits for restart: " + WaitingFileText(file, aside));
  }

  // Whether some earlier copy waits for the next start to be deleted.
  bool Waiting() const { return waiting_; }

  // Reported once the run has committed, so each line is final.
  void EarlierItemRemoved(const engine::UndoneItem& item) override {
    inner_.EarlierItemRemoved(item);
    if (!log_) return;
    if (item.outcome.Removed()) {
      log_->Write("removed earlier " + EntryText(item.item.kind, item.item.path, item.item.valueName));
    } else {
      log_->Write("kept earlier " + EntryText(item.item.kind, item.item.path, item.item.valueName) + " (" +
                  engine::KeptText(item.outcome) + ")");
    }
  }

  // The rollback reports while the engine still runs; the lines follow the run's own.
  void ItemUndone(const engine::UndoneItem& item) override {
    inner_.ItemUndone(item);
    // Stored as a copy and written by WriteUndone after the engine has returned; without a log
    // nothing is collected, which is why WriteUndone can use log_ unchecked.
    if (log_) undone_.push_back(item);
  }

  // What became of each item the run made, last made first, as the rollback reported it.
  void WriteUndone() {
    for (const engine::UndoneItem& undone : undone_) {
      if (undone.outcome.Removed()) {
        log_->Write("removed " + ItemText(undone.item));
      } else {
        log_->Write("kept " + ItemText(undone.item) + " (" + engine::KeptText(undone.outcome) + ")");
      }
    }
    // Emptied so that a second call would not write the same lines again.
    undone_.clear();
  }

 private:
  engine::InstallObserver& inner_;
  LogSink* log_;
  const ErrorText& errorText_;
  std::vector<engine::UndoneItem> undone_;
  bool waiting_ = false;
};

std::string Text(const std::u16string& s) { return Utf16ToUtf8(s); }

}  // namespace

SetupUpgrade FindUpgrade(platform::Platform& os, const package::PackageBody& body, bool allowDowngrade,
                         engine::InstallScope scope, bool sideBySide) {
  SetupUpgrade upgrade;
  upgrade.scope = scope;
  const std::optional<engine::PackageProduct> product = engine::ProductOf(body);
  // A body that names no product cannot be matched with an installation, so the result holds only
  // the scope and the run goes on as a first installation.
  if (!product) return upgrade;
  upgrade.version = product->version;
  const bool user = scope == engine::InstallScope::User;
  // A machine-wide run, elevated, reads no log from HKEY_CURRENT_USER, where any program
  // of the user could plant one; nor does a user's run act on HKEY_LOCAL_MACHINE's.
  upgrade.installed = engine::FindInstalledProductIn(
      os, product->id, user ? platform::kHkeyCurrentUser : platform::kHkeyLocalMachine, true);
  // The opposite root is searched only to refuse the run and to name the version and folder found
  // there; this result is not passed to PlanUpgrade and does not become input.earlier.
  upgrade.otherScope = engine::FindInstalledProductIn(
      os, product->id, user ? platform::kHkeyLocalMachine : platform::kHkeyCurrentUser, false);
  // With sideBySide the other installation is still recorded in otherScope, but it no longer stops
  // the run.
  upgrade.otherScopeRefused = upgrade.otherScope.has_value() && !sideBySide;
  upgrade.action =
      engine::PlanUpgrade(upgrade.installed ? &*upgrade.installed : nullptr, upgrade.version, allowDowngrade);
  return upgrade;
}

// Takes the scope from the root key the product is registered under: HKEY_CURRENT_USER means a
// user's run, another root or no product a machine-wide one. Side by side is off, so a copy in the
// other scope refuses the run.
SetupUpgrade FindUpgrade(platform::Platform& os, const package::PackageBody& body, bool allowDowngrade) {
  const std::optional<engine::PackageProduct> product = engine::ProductOf(body);
  const bool user = product && product->root == platform::kHkeyCurrentUser;
  return FindUpgrade(os, body, allowDowngrade, user ? engine::InstallScope::User : engine::InstallScope::Machine,
                     false);
}

bool RefusedOtherScope(const SetupUpgrade& upgrade, LogSink* log) {
  if (!upgrade.otherScopeRefused || !upgrade.otherScope) return false;
  if (log) {
    // upgrade.scope is this run's scope, so the wording is the reverse of it: a user's run has
    // found a copy installed for all users.
    const bool user = upgrade.scope == engine::InstallScope::User;
    log->Write("found version " + Text(upgrade.otherScope->version) +
               (user ? " for all users in " : " for the current user in ") + Text(upgrade.otherScope->folder));
    log->Write(user ? "refused: the product is installed for all users; uninstall it first to install it for "
                      "the current user"
                    : "refused: the product is installed for the current user; uninstall it first to install it "
                      "for all users");
  }
  return true;
}

namespace {

std::string FoundLine(const SetupUpgrade& upgrade) {
  // Dereferences installed without a test, so callers must have checked it; RefusedDowngrade and
  // RunSetup both do.
  return "found version " + Text(upgrade.installed->version) + " in " + Text(upgrade.installed->folder);
}

}  // namespace

bool RefusedDowngrade(const SetupUpgrade& upgrade, LogSink* log) {
  if (!upgrade.installed || upgrade.action != engine::UpgradeAction::Refuse) return false;
  if (log) {
    log->Write(FoundLine(upgrade));
    log->Write("refused: version " + Text(upgrade.installed->version) +
               " is installed, newer than this setup's " + Text(upgrade.version));
  }
  return true;
}

SetupExit RunSetup(platform::Platform& os, engine::InstallInput& input, const SetupUpgrade& upgrade,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText) {
  // Cleared before the refusals, so an input used before does not carry a pointer to an older
  // SetupUpgrade into this run.
  input.earlier = nullptr;
  // The refusals come before the engine is called, so a refused setup has installed nothing. The
  // other scope is tested first and decides the exit code when both would refuse.
  if (RefusedOtherScope(upgrade, log)) return SetupExit::OtherScopeInstalled;
  if (RefusedDowngrade(upgrade, log)) return SetupExit::NewerInstalled;
  if (upgrade.installed) {
    const engine::InstalledProduct& found = *upgrade.installed;
    const std::string was = Text(found.version);
    const std::string now = Text(upgrade.version);
    if (log) {
      log->Write(FoundLine(upgrade));
      if (upgrade.action == engine::UpgradeAction::Repair) {
        log->Write("repairing version " + was);
      } else if (upgrade.action == engine::UpgradeAction::Downgrade) {
        log->Write("going back from version " + was + " to " + now);
      } else {
        log->Write("updating from version " + was + " to " + now);
      }
    }
    // An earlier installation whose log cannot be read leaves input.earlier null: the run still
    // proceeds, but the engine is given no list of earlier items.
    if (found.log) {
      // Points into upgrade, so the caller must keep upgrade alive and unchanged for as long as
      // input is used.
      input.earlier = &found;
    } else if (log) {
      log->Write("the installed log cannot be used: " + found.logProblem + "; what it lists stays");
    }
  }
  return RunSetup(os, input, observer, log, errorText);
}

SetupExit RunSetup(platform::Platform& os, const engine::InstallInput& input,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText) {
  if (log) {
    log->Write("folder " + Utf16ToUtf8(input.installFolder));
    // input.language is set by SetLogLanguage for packages that have languages; for the others the
    // name comes from langIndex, where whatever is not kRussian reads as en.
    log->Write("language " + (!input.language.empty() ? input.language
                                                       : std::string(input.langIndex == kRussian ? "ru" : "en")));
  }
  LoggedRun run(observer, log, errorText);
  switch (engine::Install(os, input, run)) {
    case engine::InstallResult::Done:
      // Both codes mean the installation is complete; RestartNeeded adds that an earlier copy of a
      // file waits to be deleted at the next start.
      return run.Waiting() ? SetupExit::RestartNeeded : SetupExit::Installed;
    case engine::InstallResult::Canceled:
      // Written before the undone items, so the log shows the reason ahead of what was removed or
      // kept. A failure gets its line from InstallFailed instead, while the engine is still
      // running.
      if (log) log->Write("cancelled");
      run.WriteUndone();
      return SetupExit::Canceled;
    case engine::InstallResult::Damaged:
      run.WriteUndone();
      return SetupExit::DamagedData;
    case engine::InstallResult::Failed:
      break;
  }
  // Reached for Failed only; the other results have returned from the switch.
  run.WriteUndone();
  return SetupExit::Failed;
}

}  // namespace instkit
