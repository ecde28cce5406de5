#pragma once
// The uninstall log: the record of one installation, written section by section in
// step with it, and read back for the undo (engine/undo.h).
//
// Layout (integers little-endian, strings counted): title; folder count (package
// folders + 1) then entries {name, parent u16}, the first the installation folder;
// file count then {name, folder u16}; key count then {name, parent u16, remove u8};
// value count then {name, key u16}; shortcut count then {name with ".lnk", folder u16}.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/byte_stream.h"

namespace instkit {

// Appends log entries to a memory buffer. The caller keeps the order above; each
// Begin* writes its section's count.
class UninstallLogWriter {
 public:
  // Title, folder count (packageFolders + 1, modulo 65536) and the installation
  // folder's entry with parent 0.
  void BeginFolders(const std::u16string& title, std::uint16_t packageFolders,
                    const std::u16string& installFolder);
  void AddFolder(const std::u16string& name, std::uint16_t parent);
  void BeginFiles(std::uint16_t count);
  void AddFile(const std::u16string& name, std::uint16_t folder);
  void BeginKeys(std::uint16_t count);
  void AddKey(const std::u16string& name, std::uint16_t parent, std::uint8_t removeOnUndo);
  void BeginValues(std::uint16_t count);
  void AddValue(const std::u16string& name, std::uint16_t key);
  void BeginShortcuts(std::uint16_t count);
  void AddShortcut(const std::u16string& name, std::uint16_t folder);

  const std::vector<std::uint8_t>& Bytes() const { return out_.Bytes(); }

 private:
  MemoryWriter out_;
};

// One entry: a name and the index it is relative to (a folder's parent, a file's or
// shortcut's folder, a value's key).
struct LogEntry {
  std::u16string name;
  std::uint16_t index = 0;
};

struct LogKey {
  std::u16string name;
  std::uint16_t parent = 0;
  std::uint8_t removeOnUndo = 0;
};

// A log read back as far as it goes. A section's count is present only when it was
// read; its entries are those read whole.
struct UninstallLog {
  std::u16string title;
  std::optional<std::uint16_t> folderCount, fileCount, keyCount, valueCount, shortcutCount;
  std::vector<LogEntry> folders;  // the first is the installation folder (table index 2)
  std::vector<LogEntry> files;
  std::vector<LogKey> keys;  // table index 5 and up
  std::vector<LogEntry> values;
  std::vector<LogEntry> shortcuts;
  bool complete = false;  // every section was read whole
};

// Reads a log, complete or cut short (at or inside an entry: the entries read whole are
// kept and complete is false). Throws DamagedData, naming the fault, for a log that no
// installation can have written: a folder count above 65533 or a key count above 65530
// (the table length would wrap), a folder or key parent not lower than its entry, or a
// file, shortcut or value index outside the table the log builds (folder 0 and 1 always
// exist, folder 2 and up only as far as the log lists them; keys 0..4 always), and a
// log whose names would lead outside the installation (base/name_rules.h): an installation
// folder that is not absolute, a folder, file or shortcut name that leaves its folder,
// a key name that is empty or has an empty level.
UninstallLog ReadUninstallLog(std::span<const std::uint8_t> bytes);

// The check ReadUninstallLog makes on what it read, on its own: throws DamagedData, naming
// the fault, for a log no installation can have written (see above). The undo makes it
// again on the log it is handed, so that nothing is removed for a log built elsewhere.
void CheckUninstallLog(const UninstallLog& log);

// ReadUninstallLog without the check: the fuzzer's way to hand the undo logs the reader
// would refuse. Everything else reads with ReadUninstallLog.
UninstallLog ReadUninstallLogUnchecked(std::span<const std::uint8_t> bytes);

}  // namespace instkit
