/*
 * Builds the text of log events from items, paths and times; it writes nothing itself and keeps no
 * state. EntryText names an item by kind and place, the more specific texts append their details
 * to that, and LogLine frames a finished event with its time and line break. ErrorNumberIn works
 * the other way and reads a number back out of a failure text.
 */
#include "program/log_text.h"

#include "base/text.h"
#include "platform/platform.h"

namespace instkit {

// Digits by hand rather than through the printf family: its formatter (floating point
// included) would be most of the C library that setup.exe and uninstall.exe link.
std::string SecondsText(std::uint64_t elapsedMs) {
  const auto ms = static_cast<unsigned>(elapsedMs % 1000);
  std::string text = std::to_string(elapsedMs / 1000);
  text += '.';
  // One digit at a time keeps the leading zeros: 12045 leaves ms at 45, whose digits 0, 4 and 5
  // give "12.045".
  text += static_cast<char>('0' + ms / 100);
  text += static_cast<char>('0' + ms / 10 % 10);
  text += static_cast<char>('0' + ms % 10);
  return text;
}

std::string LogLine(std::uint64_t elapsedMs, std::string_view text) {
  const std::string seconds = SecondsText(elapsedMs);
  std::string line = "[";
  // Pads the time to eight characters; from 10000 seconds on it is longer and is written unpadded.
  if (seconds.size() < 8) line.append(8 - seconds.size(), ' ');
  line += seconds;
  line += "] ";
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
  // be blanked as control characters.
  for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  line += "\r\n";
  return line;
}

std::string EntryText(engine::ItemKind kind, std::u16string_view path, std::u16string_view valueName) {
  const std::string text = Utf16ToUtf8(path);
  switch (kind) {
    case engine::ItemKind::Folder:
      return "folder " + text;
    case engine::ItemKind::File:
      return "file " + text;
    case engine::ItemKind::Key:
      return "key " + text;
    case engine::ItemKind::Value:
      // A key's default value has no name.
      return "value " + text + (valueName.empty() ? " [default]" : "\\" + Utf16ToUtf8(valueName));
    case engine::ItemKind::Shortcut:
      return "shortcut " + text;
    case engine::ItemKind::PathEntry:
      return "Path entry " + text;
    case engine::ItemKind::FileType:
      return "file type " + text + (valueName.empty() ? "" : " (" + Utf16ToUtf8(valueName) + ")");
    case engine::ItemKind::UrlProtocol:
      return "URL protocol " + text;
  }
  return "item " + text;
}

std::string ItemText(const engine::CreatedItem& item) {
  std::string text = EntryText(item.kind, item.path, item.valueName);
  if (item.kind == engine::ItemKind::File) text += " (" + std::to_string(item.size) + " bytes)";
  if (item.kind == engine::ItemKind::Value) text += " (" + platform::RegistryTypeName(item.valueType) + ")";
  return text;
}

std::string ProtectedFolderText(std::u16string_view folder) {
  return EntryText(engine::ItemKind::Folder, folder) +
         " (Administrators and SYSTEM full control, Users read and execute, inherited below: as Program "
         "Files)";
}

std::string WaitingFileText(std::u16string_view file, std::u16string_view aside) {
  return EntryText(engine::ItemKind::File, file) + " (the earlier copy, in use, is " + Utf16ToUtf8(aside) +
         ", deleted at the next start)";
}

std::optional<std::uint32_t> ErrorNumberIn(std::string_view what) {
  constexpr std::string_view kMark = "(error ";
  // The last mark counts, so the same words earlier in the text, as in a path, do not hide the
  // number.
  const std::size_t at = what.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + kMark.size();
  std::uint64_t number = 0;
  const std::size_t first = i;
  for (; i < what.size() && what[i] >= '0' && what[i] <= '9'; ++i) {
    number = number * 10 + static_cast<std::uint64_t>(what[i] - '0');
    // Checked after each digit, so the 64-bit number cannot overflow: 4294967295 passes,
    // 4294967296 gives no number.
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  if (i == first || i >= what.size() || what[i] != ')') return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

}  // namespace instkit
