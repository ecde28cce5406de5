#include "wizard/install_log.h"

#include <string_view>

#include "base/text.h"
#include "base/wide.h"
#include "records/tables.h"
#include "wizard/logic/install_log_text.h"

namespace instkit::wizard {

namespace {

bool PathExists(const std::u16string& path) {
  return GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Opens "ROOT\sub\path" for reading; false when the root is unknown or the key is gone.
bool OpenKeyPath(const std::u16string& path, platform::win32::UniqueHkey& key) {
  for (const RootKey& root : kRootKeys) {
    const std::u16string name = Utf8ToUtf16(root.name);
    if (path.compare(0, name.size(), name) != 0) continue;
    if (path.size() == name.size()) return true;  // a root is always there
    if (path[name.size()] != u'\\') continue;
    const std::u16string sub = path.substr(name.size() + 1);
    // The predefined keys are sign-extended 32-bit values on x64.
    const auto rootKey =
        reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root.handle))));
    return RegOpenKeyExW(rootKey, ToWide(sub).c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
  }
  return false;
}

bool ItemExists(const engine::CreatedItem& item) {
  switch (item.kind) {
    case engine::ItemKind::Folder:
    case engine::ItemKind::File:
    case engine::ItemKind::Shortcut:
      return PathExists(item.path);
    case engine::ItemKind::Key: {
      platform::win32::UniqueHkey key;
      return OpenKeyPath(item.path, key);
    }
    case engine::ItemKind::Value: {
      platform::win32::UniqueHkey key;
      if (!OpenKeyPath(item.path, key)) return false;
      return RegQueryValueExW(key.get(), ToWide(item.valueName).c_str(), nullptr, nullptr, nullptr,
                              nullptr) == ERROR_SUCCESS;
    }
  }
  return false;
}

}  // namespace

void InstallLog::Created(const engine::CreatedItem& item) {
  if (!file_.IsOpen()) return;
  created_.push_back(item);
  Write("created " + ItemText(item));
}

void InstallLog::Failed(const std::string& what) {
  const std::optional<std::uint32_t> error = ErrorNumberIn(what);
  Write("failed: " + what + (error ? ": " + Win32ErrorText(*error) : std::string()));
}

void InstallLog::Undone() {
  for (auto item = created_.rbegin(); item != created_.rend(); ++item) {
    Write((ItemExists(*item) ? "kept " : "removed ") + ItemText(*item));
  }
}

void InstallLog::Finish(ExitCode code) {
  Write("result " + ResultText(code));
  Write("elapsed " + SecondsText(file_.ElapsedMs()) + " s");
  file_.Close();
}

}  // namespace instkit::wizard
