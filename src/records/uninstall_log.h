#pragma once
// The uninstall log: the record of one installation, written section by section in
// step with it, and read back by UndoInstall.
//
// Layout (integers little-endian, strings counted): title; folder count (package
// folders + 1) then entries {name, parent u16}, the first the installation folder;
// file count then {name, folder u16}; key count then {name, parent u16, remove u8};
// value count then {name, key u16}; shortcut count then {name with ".lnk", folder u16}.

#include <cstdint>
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
  void BeginFolders(const std::u16string& title, std::uint16_t packageFolders, const std::u16string& installFolder);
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

}  // namespace instkit
