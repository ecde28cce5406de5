#include "records/undo.h"

#include "base/failure.h"
#include "records/tables.h"
#include "records/uninstall_log.h"

namespace instkit {
namespace {

using platform::Platform;

bool IsFile(Platform& os, const std::u16string& path) {
  const std::uint32_t attributes = os.GetAttributes(path);
  return attributes != platform::kInvalidFileAttributes &&
         (attributes & platform::kFileAttributeDirectory) == 0;
}

void DeleteListedFile(Platform& os, const std::u16string& path) {
  if (IsFile(os, path)) os.RemoveFile(path);
}

// Opens every listed key whose parent is open, pass after pass, so the order of the
// entries does not matter; a key that does not exist stays closed with all below it.
void OpenKeys(Platform& os, TKeys& keys) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
      TKey& key = keys[i];
      if (key.Handle != 0) continue;
      platform::KeyHandle handle = 0;
      if (os.OpenKey(keys[key.Parent].Handle, key.Name, platform::kKeyAllAccess, handle) ==
          platform::kErrorSuccess) {
        key.Handle = handle;
        changed = true;
      }
    }
  }
}

// Deletes the flagged keys leaves first: a key with subkeys cannot be deleted, so each
// pass removes those that have become leaves.
void DeleteFlaggedKeys(Platform& os, const TKeys& keys) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
      const TKey& key = keys[i];
      if (key.RemoveOnUndo != 0 &&
          os.DeleteKey(keys[key.Parent].Handle, key.Name) == platform::kErrorSuccess) {
        changed = true;
      }
    }
  }
}

void CloseKeys(Platform& os, TKeys& keys) {
  for (std::size_t i = kRootKeyCount; i < keys.size(); ++i) {
    if (keys[i].Handle != 0) os.CloseKey(keys[i].Handle);
    keys[i].Handle = 0;
  }
}

// Removes the listed folders that are empty, pass after pass, so children go before
// their parents; folders 0 and 1 are never removed.
void RemoveEmptyFolders(Platform& os, const TFolders& folders) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = kInstallFolder; i < folders.size(); ++i) {
      if (os.RemoveFolder(FolderPath(static_cast<std::uint16_t>(i), folders))) changed = true;
    }
  }
}

void Undo(Platform& os, const UninstallLog& log, const std::u16string& logFileName) {
  TFolders folders;
  InitFolders(os, folders, u"");
  // The log's first folder entry is the installation folder itself.
  folders.resize(kInstallFolder);
  for (const LogEntry& f : log.folders) folders.push_back({f.name, f.index});

  for (const LogEntry& f : log.files) DeleteListedFile(os, FolderPath(f.index, folders) + f.name);

  TKeys keys;
  InitRootKeys(keys);
  for (const LogKey& k : log.keys) keys.push_back({k.name, k.parent, 0, k.removeOnUndo});
  // Keys read so far are opened even when the key section was cut short, so nested
  // flagged keys can still be deleted.
  if (!log.keys.empty()) OpenKeys(os, keys);
  for (const LogEntry& v : log.values) os.DeleteValue(keys[v.index].Handle, v.name);
  for (const LogEntry& s : log.shortcuts) DeleteListedFile(os, FolderPath(s.index, folders) + s.name);

  DeleteFlaggedKeys(os, keys);
  CloseKeys(os, keys);
  if (!logFileName.empty()) os.RemoveFile(logFileName);
  RemoveEmptyFolders(os, folders);
}

}  // namespace

bool UndoInstall(Platform& os, std::span<const std::uint8_t> log, const std::u16string& logFileName) {
  try {
    const UninstallLog parsed = ReadUninstallLog(log);
    Undo(os, parsed, logFileName);
    return parsed.complete;
  } catch (const std::exception&) {
    // A damaged log is refused before anything is removed; any other failure ends the
    // undo where it stood. Either way the caller sees false, never an exception.
    return false;
  }
}

}  // namespace instkit
