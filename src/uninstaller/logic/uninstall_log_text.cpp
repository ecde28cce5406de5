#include "uninstaller/logic/uninstall_log_text.h"

#include "base/text.h"
#include "engine/install.h"
#include "records/tables.h"
#include "program/log_text.h"

namespace instkit::uninstaller {

std::vector<UndoneEntry> UndoneEntries(platform::Platform& os, const UninstallLog& log) {
  using engine::ItemKind;
  std::vector<UndoneEntry> entries;
  auto add = [&](ItemKind kind, const std::u16string& path, bool gone, const std::u16string& valueName = {}) {
    entries.push_back({EntryText(kind, path, valueName), gone});
  };
  auto missing = [&](const std::u16string& path) {
    return os.GetAttributes(path) == platform::kInvalidFileAttributes;
  };

  TFolders folders;
  InitFolders(os, folders, u"");
  folders.resize(kInstallFolder);
  for (const LogEntry& f : log.folders) folders.push_back({f.name, f.index});

  // Each key is opened from its parent as far as the chain exists; its place is named
  // from the root's name down, as the install log names it.
  TKeys keys;
  InitRootKeys(keys);
  std::vector<std::u16string> keyPaths;
  for (const RootKey& root : kRootKeys) keyPaths.push_back(Utf8ToUtf16(root.name));
  for (const LogKey& k : log.keys) {
    keys.push_back({k.name, k.parent, 0, k.removeOnUndo});
    keyPaths.push_back(keyPaths[k.parent] + u"\\" + k.name);
    TKey& key = keys.back();
    platform::KeyHandle handle = 0;
    if (keys[k.parent].Handle != 0 && os.OpenKey(keys[k.parent].Handle, k.name, platform::kKeyQueryValue,
                                                 handle) == platform::kErrorSuccess) {
      key.Handle = handle;
    }
  }

  for (const LogEntry& f : log.files) {
    const std::u16string path = FolderPath(f.index, folders) + f.name;
    add(ItemKind::File, path, missing(path));
  }
  for (const LogEntry& v : log.values) {
    const platform::KeyHandle key = keys[v.index].Handle;
    std::uint32_t size = 0;
    const bool there =
        key != 0 && os.QueryValue(key, v.name, nullptr, nullptr, &size) == platform::kErrorSuccess;
    add(ItemKind::Value, keyPaths[v.index], !there, v.name);
  }
  for (const LogEntry& s : log.shortcuts) {
    const std::u16string path = FolderPath(s.index, folders) + s.name;
    add(ItemKind::Shortcut, path, missing(path));
  }
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i)
    add(ItemKind::Key, keyPaths[i], keys[i].Handle == 0);
  for (std::size_t i = kInstallFolder; i < folders.size(); ++i) {
    const std::u16string path = FolderPath(static_cast<std::uint16_t>(i), folders);
    add(ItemKind::Folder, path, !os.FolderExists(path));
  }

  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    if (keys[i].Handle != 0) os.CloseKey(keys[i].Handle);
  }
  return entries;
}

std::string UndoneLine(const UndoneEntry& entry) { return (entry.gone ? "removed " : "kept ") + entry.text; }

}  // namespace instkit::uninstaller
