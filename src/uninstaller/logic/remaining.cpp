/*
 * Probes the machine for what a log lists by rebuilding the folder and key tables that the log's
 * indexes point into. Files and shortcuts are tested by path. Keys are opened from parent to
 * child, and values are then queried through the handles this leaves, so the handles stay open
 * until the values are done.
 */
#include "uninstaller/logic/remaining.h"

#include "records/tables.h"

namespace instkit::uninstaller {
namespace {

bool Exists(platform::Platform& os, const std::u16string& path) {
  return os.GetAttributes(path) != platform::kInvalidFileAttributes;
}

}  // namespace

std::size_t CountRemaining(platform::Platform& os, const UninstallLog& log) {
  std::size_t remaining = 0;
  TFolders folders;
  InitFolders(os, folders, u"");
  // Whatever InitFolders put at this index, the log's first folder now lands on kInstallFolder and
  // the others follow in log order.
  folders.resize(kInstallFolder);
  for (const LogEntry& f : log.folders) folders.push_back({f.name, f.index});
  for (const LogEntry& f : log.files) remaining += Exists(os, FolderPath(f.index, folders) + f.name) ? 1 : 0;
  for (const LogEntry& s : log.shortcuts) remaining += Exists(os, FolderPath(s.index, folders) + s.name) ? 1 : 0;

  // Each key is opened from its parent as far as the chain exists; what cannot be
  // opened is gone.
  TKeys keys;
  InitRootKeys(keys);
  for (const LogKey& k : log.keys) keys.push_back({k.name, k.parent, 0, k.removeOnUndo});
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    TKey& key = keys[i];
    // A parent has to stand earlier in the table: one not yet opened still has handle 0, and its
    // child would count as gone.
    const platform::KeyHandle parent = keys[key.Parent].Handle;
    platform::KeyHandle handle = 0;
    if (parent != 0 && os.OpenKey(parent, key.Name, platform::kKeyQueryValue, handle) == platform::kErrorSuccess) {
      key.Handle = handle;
      remaining += key.RemoveOnUndo != 0 ? 1 : 0;
    }
  }
  for (const LogEntry& v : log.values) {
    const platform::KeyHandle key = keys[v.index].Handle;
    std::uint32_t size = 0;
    // Only the size is asked for, as success alone shows that the value exists.
    if (key != 0 && os.QueryValue(key, v.name, nullptr, nullptr, &size) == platform::kErrorSuccess) ++remaining;
  }
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    if (keys[i].Handle != 0) os.CloseKey(keys[i].Handle);
  }
  return remaining;
}

}  // namespace instkit::uninstaller
