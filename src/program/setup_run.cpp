#include "program/setup_run.h"

#include <string_view>
#include <vector>

#include "base/text.h"
#include "program/language.h"
#include "program/log_text.h"
#include "records/tables.h"

namespace instkit {
namespace {

// Opens "ROOT\sub\path" for reading; false when the root is unknown or the key is gone.
// A root alone is always there and gives no handle to close.
bool OpenKeyPath(platform::Platform& os, const std::u16string& path, platform::KeyHandle& key) {
  key = 0;
  for (const RootKey& root : kRootKeys) {
    const std::u16string name = Utf8ToUtf16(root.name);
    if (path.compare(0, name.size(), name) != 0) continue;
    if (path.size() == name.size()) {
      key = root.handle;
      return true;
    }
    if (path[name.size()] != u'\\') continue;
    const std::u16string sub = path.substr(name.size() + 1);
    return os.OpenKey(root.handle, sub, platform::kKeyQueryValue, key) == platform::kErrorSuccess;
  }
  return false;
}

bool ItemExists(platform::Platform& os, const engine::CreatedItem& item) {
  switch (item.kind) {
    case engine::ItemKind::Folder:
    case engine::ItemKind::File:
    case engine::ItemKind::Shortcut:
      return os.GetAttributes(item.path) != platform::kInvalidFileAttributes;
    case engine::ItemKind::Key:
    case engine::ItemKind::Value: {
      platform::KeyHandle key = 0;
      if (!OpenKeyPath(os, item.path, key)) return false;
      std::uint32_t size = 0;
      const bool there =
          item.kind == engine::ItemKind::Key ||
          os.QueryValue(key, item.valueName, nullptr, nullptr, &size) == platform::kErrorSuccess;
      if (key != 0 && item.path.find(u'\\') != std::u16string::npos) os.CloseKey(key);
      return there;
    }
  }
  return false;
}

// Passes every report on to the caller's observer and writes the run's lines to the log.
class LoggedRun : public engine::InstallObserver {
 public:
  LoggedRun(engine::InstallObserver& inner, LogSink* log, const ErrorText& errorText)
      : inner_(inner), log_(log), errorText_(errorText) {}

  void SetStep(const std::u16string& text) override { inner_.SetStep(text); }
  void SetProgress(std::uint32_t position) override { inner_.SetProgress(position); }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  bool CancelRequested() override { return inner_.CancelRequested(); }
  void RollbackFailed(const std::string& what) override { inner_.RollbackFailed(what); }

  void InstallFailed(const std::string& what) override {
    inner_.InstallFailed(what);
    if (!log_) return;
    const std::optional<std::uint32_t> error = ErrorNumberIn(what);
    const std::string text = error && errorText_ ? errorText_(*error) : std::string();
    log_->Write("failed: " + what + (text.empty() ? std::string() : ": " + text));
  }

  void ItemCreated(const engine::CreatedItem& item) override {
    inner_.ItemCreated(item);
    if (!log_) return;
    created_.push_back(item);
    log_->Write("created " + ItemText(item));
  }

  // What became of each item the run made, last made first.
  void WriteUndone(platform::Platform& os) {
    if (!log_) return;
    for (auto item = created_.rbegin(); item != created_.rend(); ++item) {
      log_->Write((ItemExists(os, *item) ? "kept " : "removed ") + ItemText(*item));
    }
  }

 private:
  engine::InstallObserver& inner_;
  LogSink* log_;
  const ErrorText& errorText_;
  std::vector<engine::CreatedItem> created_;
};

}  // namespace

SetupExit RunSetup(platform::Platform& os, const engine::InstallInput& input,
                   engine::InstallObserver& observer, LogSink* log, const ErrorText& errorText) {
  if (log) {
    log->Write("folder " + Utf16ToUtf8(input.installFolder));
    log->Write(std::string("language ") + (input.langIndex == kRussian ? "ru" : "en"));
  }
  LoggedRun run(observer, log, errorText);
  switch (engine::Install(os, input, run)) {
    case engine::InstallResult::Done:
      return SetupExit::Installed;
    case engine::InstallResult::Canceled:
      if (log) log->Write("cancelled");
      run.WriteUndone(os);
      return SetupExit::Canceled;
    case engine::InstallResult::Failed:
      break;
  }
  run.WriteUndone(os);
  return SetupExit::Failed;
}

}  // namespace instkit
