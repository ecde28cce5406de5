#include "records/uninstall_log.h"

#include <algorithm>
#include <set>

#include "base/failure.h"
#include "base/name_rules.h"
#include "records/counted_string.h"
#include "records/places.h"
#include "records/log_language.h"
#include "records/tables.h"

namespace instkit {

void UninstallLogWriter::BeginFolders(const std::u16string& title, std::uint16_t packageFolders,
                                      const std::u16string& installFolder) {
  if (form_ == LogForm::Sectioned) {
    out_.Write(kLogOpening, sizeof kLogOpening);
    out_.Write(kLogMark, sizeof kLogMark);
    WriteU16(out_, kLogLayout);
  }
  WriteStreamString(title, out_);
  WriteU16(out_, static_cast<std::uint16_t>(packageFolders + 1));
  AddFolder(installFolder, 0);
}

void UninstallLogWriter::AddFolder(const std::u16string& name, std::uint16_t parent) {
  WriteStreamString(name, out_);
  WriteU16(out_, parent);
}

void WriteKeyViewSection(UninstallLogWriter& writer, const std::vector<std::uint16_t>& keys) {
  writer.BeginSection(kKeyViewSection);
  MemoryWriter payload;
  for (const std::uint16_t index : keys) WriteU16(payload, index);
  writer.AddSectionBytes(payload.Bytes());
  writer.EndSection();
}

void WriteScopeSection(UninstallLogWriter& writer, const LogScope& scope) {
  writer.BeginSection(kScopeSection);
  MemoryWriter payload;
  WriteU8(payload, scope.scope);
  WriteU8(payload, scope.madeLevels);
  WriteU16(payload, static_cast<std::uint16_t>(scope.places.size()));
  for (const LogPlace& p : scope.places) {
    WriteU16(payload, p.folder);
    WriteU8(payload, p.place);
    WriteU8(payload, p.made ? 1 : 0);
  }
  writer.WriteRaw(payload.Bytes());
  writer.EndSection();
}

void UninstallLogWriter::WriteRaw(std::span<const std::uint8_t> bytes) { out_.Write(bytes.data(), bytes.size()); }

bool IsLogPlaceRoot(const UninstallLog& log, std::size_t k) {
  return log.layout && k >= 1 && k < log.folders.size() && static_cast<bool>(CheckInstallFolder(log.folders[k].name));
}

void UninstallLogWriter::BeginFiles(std::uint16_t count) { WriteU16(out_, count); }

void UninstallLogWriter::AddFile(const std::u16string& name, std::uint16_t folder) {
  WriteStreamString(name, out_);
  WriteU16(out_, folder);
}

void UninstallLogWriter::BeginKeys(std::uint16_t count) { WriteU16(out_, count); }

void UninstallLogWriter::AddKey(const std::u16string& name, std::uint16_t parent, std::uint8_t removeOnUndo) {
  WriteStreamString(name, out_);
  WriteU16(out_, parent);
  WriteU8(out_, removeOnUndo);
}

void UninstallLogWriter::BeginValues(std::uint16_t count) { WriteU16(out_, count); }

void UninstallLogWriter::AddValue(const std::u16string& name, std::uint16_t key) {
  WriteStreamString(name, out_);
  WriteU16(out_, key);
}

void UninstallLogWriter::BeginShortcuts(std::uint16_t count) { WriteU16(out_, count); }

void UninstallLogWriter::AddShortcut(const std::u16string& name, std::uint16_t folder) {
  WriteStreamString(name, out_);
  WriteU16(out_, folder);
}

void UninstallLogWriter::BeginSection(std::uint16_t type) {
  if (form_ != LogForm::Sectioned) throw Failure("a plain uninstall log has no sections");
  if (openLength_ != 0) throw Failure("an uninstall log section begins inside another");
  WriteU16(out_, type);
  openLength_ = out_.Bytes().size();
  WriteU32(out_, kOpenSectionLength);
}

void UninstallLogWriter::AddSectionBytes(std::span<const std::uint8_t> bytes) {
  if (openLength_ == 0) throw Failure("no uninstall log section is open");
  WriteBytes(out_, bytes);
}

void UninstallLogWriter::EndSection() {
  if (openLength_ == 0) throw Failure("no uninstall log section is open");
  const std::size_t length = out_.Bytes().size() - openLength_ - 4;
  if (length >= kOpenSectionLength) throw Failure("an uninstall log section is too long");
  out_.PatchU32(openLength_, static_cast<std::uint32_t>(length));
  openLength_ = 0;
}

void UninstallLogWriter::AddPathEntry(std::uint8_t scope, const std::u16string& entry) {
  WriteU8(out_, scope);
  WriteStreamString(entry, out_);
}

void UninstallLogWriter::AddFileType(std::uint8_t scope, const std::u16string& extension,
                                     const std::u16string& progId, std::uint8_t setDefault) {
  WriteU8(out_, scope);
  WriteStreamString(extension, out_);
  WriteStreamString(progId, out_);
  WriteU8(out_, setDefault);
}

void UninstallLogWriter::AddUrlProtocol(std::uint8_t scope, const std::u16string& scheme,
                                        const std::u16string& command) {
  WriteU8(out_, scope);
  WriteStreamString(scheme, out_);
  WriteStreamString(command, out_);
}

void UninstallLogWriter::Finish() {
  if (form_ == LogForm::Plain) return;
  if (openLength_ != 0) throw Failure("an uninstall log section is still open");
  WriteU16(out_, kEndSection);
  WriteU32(out_, 0);
}

namespace {

// The log's folder section starts at the installation folder, so its entries take the
// table from kInstallFolder on.
constexpr std::uint32_t kMaxLogFolders = 0xFFFF - kInstallFolder;  // 65,533
constexpr std::uint32_t kMaxLogKeys = kMaxPackageKeys;

[[noreturn]] void Damaged(const std::string& what) { throw DamagedData("damaged uninstall log: " + what); }

std::string N(std::size_t n) { return std::to_string(n); }

// Folder indices that name a place: 0 and 1 always; 2 and up as far as the log lists
// folders (entry k of the log's folder section is table index k + 2).
void CheckFolderIndex(const UninstallLog& log, std::uint16_t index, const std::string& where) {
  if (index >= kInstallFolder + log.folders.size()) {
    Damaged(where + " names folder " + N(index) + ", but the log lists folders up to " +
            N(log.folders.size() + 1));
  }
}

void ReadEntries(MemoryReader& in, std::uint16_t count, std::vector<LogEntry>& out) {
  for (std::uint16_t i = 0; i < count; ++i) {
    LogEntry e;
    e.name = ReadStreamString(in);
    e.index = ReadU16(in);
    out.push_back(std::move(e));
  }
}

// The scope section's bytes; nullopt when they do not decode whole.
// The key view section's indices: ascending, each a key of a table of keyCount keys
// after the roots. nullopt for a section cut short or one that does not read so.
std::optional<std::vector<std::uint16_t>> DecodeKeyViews(const LogSection& section, std::size_t keyCount) {
  if (section.bytes.size() != section.length || section.length % 2 != 0) return std::nullopt;
  std::vector<std::uint16_t> keys;
  for (std::size_t at = 0; at < section.bytes.size(); at += 2) {
    const auto index = static_cast<std::uint16_t>(section.bytes[at] | section.bytes[at + 1] << 8);
    if (index < kRootKeyCount || static_cast<std::size_t>(index - kRootKeyCount) >= keyCount || (!keys.empty() && index <= keys.back()))
      return std::nullopt;
    keys.push_back(index);
  }
  return keys;
}

std::optional<LogScope> DecodeScope(const LogSection& section) {
  if (section.bytes.size() != section.length || section.length < 4) return std::nullopt;
  MemoryReader in(section.bytes);
  LogScope scope;
  try {
    scope.scope = ReadU8(in);
    scope.madeLevels = ReadU8(in);
    const std::uint16_t count = ReadU16(in);
    if (section.length != 4 + std::size_t{4} * count) return std::nullopt;
    for (std::uint16_t k = 0; k < count; ++k) {
      LogPlace p;
      p.folder = ReadU16(in);
      p.place = ReadU8(in);
      const std::uint8_t made = ReadU8(in);
      if (made > 1) return std::nullopt;
      p.made = made == 1;
      scope.places.push_back(p);
    }
  } catch (const StreamReadError&) {
    return std::nullopt;
  }
  return scope;
}

// The scope section against the folder entries: a scope it knows, and exactly the
// entries that are places' roots listed, each once, with a place it knows.
void CheckScope(const UninstallLog& log) {
  if (!log.scope) return;
  const LogScope& s = *log.scope;
  if (s.scope > 1) Damaged("scope " + N(s.scope) + ", which this program does not know");
  std::vector<bool> listed(log.folders.size(), false);
  for (const LogPlace& p : s.places) {
    if (p.place == 0 || p.place > kLastPlace) Damaged("place " + N(p.place) + ", which this program does not know");
    const std::size_t k = p.folder - kInstallFolder;
    if (p.folder <= kInstallFolder || k >= log.folders.size() || !IsLogPlaceRoot(log, k) || listed[k])
      Damaged("the scope section names folder " + N(p.folder) + ", which is no place's own entry");
    listed[k] = true;
  }
  if (!log.complete) return;
  for (std::size_t k = 1; k < log.folders.size(); ++k) {
    if (IsLogPlaceRoot(log, k) && !listed[k])
      Damaged("folder " + N(k + kInstallFolder) + " is absolute but no place the scope section lists");
  }
}

// Names that would lead the undo outside the installation's own folders and keys.
void CheckNames(const UninstallLog& log) {
  const auto refuse = [](const std::string& what, const Result<>& checked) {
    if (!checked) Damaged(what + ": " + checked.problem().text);
  };
  if (!log.folders.empty()) refuse("the installation folder", CheckInstallFolder(log.folders.front().name));
  for (std::size_t k = 1; k < log.folders.size(); ++k) {
    if (IsLogPlaceRoot(log, k)) {
      if (log.folders[k].index != 0) Damaged("place folder " + N(k + kInstallFolder) + " has a parent");
      continue;
    }
    refuse("folder " + N(k + kInstallFolder), CheckRelativeName(log.folders[k].name));
  }
  for (std::size_t j = 0; j < log.files.size(); ++j) {
    const std::u16string& name = log.files[j].name;
    refuse("file " + N(j), CheckRelativeName(name));
    if (name.back() == u'\\' || name.back() == u'/')
      refuse("file " + N(j), Problem{"a name ending with a separator"});
  }
  for (std::size_t k = 0; k < log.keys.size(); ++k)
    refuse("key " + N(k + kRootKeyCount), CheckKeyName(log.keys[k].name));
  for (std::size_t j = 0; j < log.shortcuts.size(); ++j) {
    refuse("shortcut " + N(j), CheckRelativeName(log.shortcuts[j].name));
  }
}

// What follows the shortcut section: nothing, or the mark and sections this reader
// knows: the registry items' (in ascending order) and the end section.
void CheckSections(const UninstallLog& log) {
  if (log.strayBytes) Damaged("bytes that neither form of the log has in their place");
  if (log.layout && *log.layout != kLogLayout) {
    Damaged("sections of layout " + N(*log.layout) + ", which this program does not know");
  }
  // Each kind's section comes at most once, in any order (a kind's entries are written
  // as its items are made, the scope and language at the end); a section cut short is
  // judged by the entries it holds whole.
  std::set<std::uint16_t> seen;
  for (std::size_t k = 0; k < log.sections.size(); ++k) {
    const LogSection& section = log.sections[k];
    if (section.type != kEndSection && !seen.insert(section.type).second) {
      Damaged("section " + N(k) + " repeats type " + N(section.type));
    }
    if (section.type == kScopeSection) {
      if (section.bytes.size() == section.length && !DecodeScope(section))
        Damaged("the scope section does not read whole");
      continue;
    }
    if (section.type == kKeyViewSection) {
      if (section.bytes.size() == section.length && !DecodeKeyViews(section, log.keys.size()))
        Damaged("the key view section does not list the log's keys in ascending order");
      continue;
    }
    if (section.type == kLanguageSection) {
      // Judged whole only: a cut one leaves the log incomplete, which its readers refuse.
      if (section.bytes.size() == section.length) (void)DecodeLogLanguages(section.bytes);
      continue;
    }
    if (section.type == kPathSection || section.type == kFileTypeSection || section.type == kUrlProtocolSection) {
      continue;
    }
    if (section.type != kEndSection) {
      Damaged("section " + N(k) + " has type " + N(section.type) + ", which this program does not know");
    }
    if (section.length != 0) Damaged("the end section has length " + N(section.length));
    if (k + 1 != log.sections.size()) Damaged("a section follows the end section");
  }
  if (log.leftover) Damaged("a section holds bytes after its last entry");
  const auto scope = [](std::uint8_t s, const std::string& what) {
    if (s > 1) Damaged(what + " has scope " + N(s));
  };
  const auto level = [](const std::u16string& name, const std::string& what) {
    const Result<> checked = CheckKeyName(name);
    if (!checked) Damaged(what + ": " + checked.problem().text);
    if (name.find(u'\\') != std::u16string::npos) Damaged(what + " is more than one key level");
  };
  for (std::size_t k = 0; k < log.pathEntries.size(); ++k) {
    scope(log.pathEntries[k].scope, "Path entry " + N(k));
    if (log.pathEntries[k].entry.empty() || log.pathEntries[k].entry.find(u';') != std::u16string::npos)
      Damaged("Path entry " + N(k) + " is empty or holds a \";\"");
  }
  for (std::size_t k = 0; k < log.fileTypes.size(); ++k) {
    const LogFileType& t = log.fileTypes[k];
    scope(t.scope, "file type " + N(k));
    level(t.extension, "the extension of file type " + N(k));
    level(t.progId, "the ProgID of file type " + N(k));
    if (t.extension.front() != u'.') Damaged("the extension of file type " + N(k) + " does not start with \".\"");
    if (t.setDefault > 1) Damaged("file type " + N(k) + " has default flag " + N(t.setDefault));
  }
  for (std::size_t k = 0; k < log.urlProtocols.size(); ++k) {
    scope(log.urlProtocols[k].scope, "URL protocol " + N(k));
    level(log.urlProtocols[k].scheme, "the scheme of URL protocol " + N(k));
  }
}

// The entries of a registry item section, as far as its bytes hold them whole; true when
// bytes were left that hold no whole entry.
bool DecodeItems(const LogSection& section, UninstallLog& log) {
  MemoryReader in(section.bytes);
  std::uint64_t whole = 0;
  try {
    while (!in.AtEnd()) {
      const std::uint8_t scope = ReadU8(in);
      if (section.type == kPathSection) {
        LogPathEntry e{scope, ReadStreamString(in)};
        log.pathEntries.push_back(std::move(e));
      } else if (section.type == kFileTypeSection) {
        LogFileType t;
        t.scope = scope;
        t.extension = ReadStreamString(in);
        t.progId = ReadStreamString(in);
        t.setDefault = ReadU8(in);
        log.fileTypes.push_back(std::move(t));
      } else {
        LogUrlProtocol p;
        p.scope = scope;
        p.scheme = ReadStreamString(in);
        p.command = ReadStreamString(in);
        log.urlProtocols.push_back(std::move(p));
      }
      whole = in.Position();
    }
  } catch (const StreamReadError&) {
    // An entry cut: a section whose length was written must hold no such thing.
  }
  return whole != section.bytes.size();
}

// Reads the sectioned form's opening when the log starts with it: true when it does (the
// mark, when it is not there, makes strayBytes). A log shorter than the opening is read
// as the plain form, cut short.
bool ReadOpening(MemoryReader& in, std::span<const std::uint8_t> bytes, UninstallLog& log) {
  if (bytes.size() < sizeof kLogOpening ||
      !std::equal(kLogOpening, kLogOpening + sizeof kLogOpening, bytes.begin()))
    return false;
  in.Seek(sizeof kLogOpening);
  std::uint8_t mark[sizeof kLogMark];
  ReadExact(in, mark, sizeof mark);
  if (!std::equal(mark, mark + sizeof mark, kLogMark)) {
    log.strayBytes = true;
    return true;
  }
  log.layout = ReadU16(in);
  return true;
}

// Reads what follows the shortcut section into log: true when the log ends as its form
// says (the plain form there, the sectioned form with its end section). A cut inside a
// section throws StreamReadError; the sections read stay, the one cut with the bytes it
// has.
bool ReadSections(MemoryReader& in, UninstallLog& log) {
  if (!log.layout) {
    if (in.AtEnd()) return true;
    log.strayBytes = true;
    return false;
  }
  // Sections are framed whatever their type; CheckSections says which are known.
  while (true) {
    const std::uint16_t type = ReadU16(in);
    const std::uint32_t length = ReadU32(in);
    LogSection& section = log.sections.emplace_back();
    section.type = type;
    section.length = length;
    const std::uint64_t available = in.Size() - in.Position();
    section.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(section.length, available)));
    ReadExact(in, section.bytes.data(), section.bytes.size());
    if (section.bytes.size() < section.length) {
      if (section.type == kPathSection || section.type == kFileTypeSection || section.type == kUrlProtocolSection)
        DecodeItems(section, log);
      throw StreamReadError();
    }
    if (section.type == kPathSection || section.type == kFileTypeSection || section.type == kUrlProtocolSection) {
      // Written whole, a section holds whole entries; cut (or still open when the log was
      // handed over), it holds the entries written whole.
      const bool cut = DecodeItems(section, log);
      if (cut && section.length != kOpenSectionLength) log.leftover = true;
    }
    if (section.type == kEndSection) break;
  }
  if (!in.AtEnd()) {
    log.strayBytes = true;
    return false;
  }
  return true;
}

}  // namespace

void CheckUninstallLog(const UninstallLog& log) {
  CheckSections(log);
  if (log.folderCount && *log.folderCount > kMaxLogFolders) {
    Damaged("folder count " + N(*log.folderCount) + " is more than a folder table can hold");
  }
  for (std::size_t k = 1; k < log.folders.size(); ++k) {
    const std::size_t own = k + kInstallFolder;
    if (log.folders[k].index >= own) {
      Damaged("folder " + N(own) + " has parent " + N(log.folders[k].index) + ", not an earlier folder");
    }
  }
  for (std::size_t j = 0; j < log.files.size(); ++j)
    CheckFolderIndex(log, log.files[j].index, "file " + N(j));
  if (log.keyCount && *log.keyCount > kMaxLogKeys) {
    Damaged("key count " + N(*log.keyCount) + " is more than a key table can hold");
  }
  for (std::size_t k = 0; k < log.keys.size(); ++k) {
    const std::size_t own = k + kRootKeyCount;
    if (log.keys[k].parent >= own) {
      Damaged("key " + N(own) + " has parent " + N(log.keys[k].parent) + ", not an earlier key");
    }
  }
  for (std::size_t k = 0; k < log.keys.size(); ++k) {
    const LogKey& key = log.keys[k];
    if (key.parent >= kRootKeyCount && log.keys[key.parent - kRootKeyCount].view32 != key.view32)
      Damaged("key " + N(k + kRootKeyCount) + " is in another registry view than its parent key");
  }
  for (std::size_t j = 0; j < log.values.size(); ++j) {
    if (log.values[j].index >= kRootKeyCount + log.keys.size()) {
      Damaged("value " + N(j) + " names key " + N(log.values[j].index) + ", outside the key table");
    }
  }
  for (std::size_t j = 0; j < log.shortcuts.size(); ++j) {
    CheckFolderIndex(log, log.shortcuts[j].index, "shortcut " + N(j));
  }
  CheckNames(log);
  CheckScope(log);
}

UninstallLog ReadUninstallLogUnchecked(std::span<const std::uint8_t> bytes) {
  UninstallLog log;
  MemoryReader in(bytes);
  try {
    // An opening without its mark is no log of either form: nothing more is read.
    // Nor is one of a layout this reader does not know.
    if (ReadOpening(in, bytes, log) && (log.strayBytes || log.layout != kLogLayout)) return log;
    log.title = ReadStreamString(in);
    log.folderCount = ReadU16(in);
    ReadEntries(in, *log.folderCount, log.folders);
    log.fileCount = ReadU16(in);
    ReadEntries(in, *log.fileCount, log.files);
    log.keyCount = ReadU16(in);
    for (std::uint16_t i = 0; i < *log.keyCount; ++i) {
      LogKey k;
      k.name = ReadStreamString(in);
      k.parent = ReadU16(in);
      k.removeOnUndo = ReadU8(in);
      log.keys.push_back(std::move(k));
    }
    log.valueCount = ReadU16(in);
    ReadEntries(in, *log.valueCount, log.values);
    log.shortcutCount = ReadU16(in);
    ReadEntries(in, *log.shortcutCount, log.shortcuts);
    log.complete = ReadSections(in, log);
  } catch (const StreamReadError&) {
    // Cut short: keep what was read whole.
  }
  for (const LogSection& section : log.sections) {
    if (section.type == kScopeSection) {
      log.scope = DecodeScope(section);
      break;
    }
  }
  for (const LogSection& section : log.sections) {
    if (section.type != kKeyViewSection) continue;
    if (const auto views = DecodeKeyViews(section, log.keys.size())) {
      for (const std::uint16_t index : *views) log.keys[index - kRootKeyCount].view32 = 1;
    }
    break;
  }
  return log;
}

UninstallLog ReadUninstallLog(std::span<const std::uint8_t> bytes) {
  UninstallLog log = ReadUninstallLogUnchecked(bytes);
  CheckUninstallLog(log);
  return log;
}

}  // namespace instkit
