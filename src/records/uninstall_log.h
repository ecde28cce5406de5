#pragma once
// The uninstall log: the record of one installation, written section by section in
// step with it, and read back for the undo (engine/undo.h).
//
// Layout (integers little-endian, strings counted): title; folder count (package
// folders + 1) then entries {name, parent u16}, the first the installation folder;
// file count then {name, folder u16}; key count then {name, parent u16, remove u8};
// value count then {name, key u16}; shortcut count then {name with ".lnk", folder u16}.
//
// That is the whole log of the plain form. The sectioned form, which later item kinds
// grow, puts an opening before it and typed sections after it:
//   opening: u16 0, u16 0xFFFF, the four bytes "IKLS", the layout number u16 (1);
//   the plain form's log, byte for byte;
//   typed sections {type u16, length u32, that many bytes}, the end section (type 0,
//   length 0) last.
// The opening reads, to a reader of the plain form alone, as an empty title and a folder
// count no table can hold, which it refuses as damaged: no reader removes by a log it
// cannot name whole. A reader refuses a layout, a section type or bytes it does not
// know. The sections in use: kPathSection, kFileTypeSection, kUrlProtocolSection. docs/uninstall-log.md has the rules and how a new item kind takes a section.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/byte_stream.h"

namespace instkit {

// Which form a log is written in: the plain form (the five sections alone), or the
// sectioned form that later item kinds add their sections to.
enum class LogForm : std::uint8_t { Plain, Sectioned };

// The sectioned form's opening: an empty title and an impossible folder count, then the
// mark and the layout number.
inline constexpr std::uint8_t kLogOpening[4] = {0x00, 0x00, 0xFF, 0xFF};
inline constexpr std::uint8_t kLogMark[4] = {'I', 'K', 'L', 'S'};
inline constexpr std::uint16_t kLogLayout = 1;
// Section types. Each later item kind takes the next number; a reader knows those up
// to the number it was built with.
inline constexpr std::uint16_t kEndSection = 0;
// Whom the installation was for and which of its folder entries are known places:
// scope u8 (0 every user, 1 the user who installed), made levels u8 (how many levels
// above the installation folder the run made: the undo removes them when they hold
// nothing), place count u16, then {folder index u16, place u8, made u8 (1: the run made
// the place's folder)} (records/places.h). Written once, after the shortcut section. A
// log without it is a machine-wide installation without places.
inline constexpr std::uint16_t kScopeSection = 1;
// A folder added to the Path: {scope u8 (0 machine, 1 user), the entry as written}.
inline constexpr std::uint16_t kPathSection = 4;
// A file type: {scope u8, extension, ProgID, u8 1 when the run set the extension's
// default to the ProgID}.
inline constexpr std::uint16_t kFileTypeSection = 5;
// A URL protocol: {scope u8, scheme, the open command as written}.
inline constexpr std::uint16_t kUrlProtocolSection = 6;
// The keys in the 32-bit registry view: their key table indices (5 and up), u16 each,
// ascending; a key below a listed key is listed too. Written whole, once, right after the
// shortcut section. A log without it has every key in the 64-bit view.
inline constexpr std::uint16_t kKeyViewSection = 7;
// The length a section has while it is being written: it runs to the end of the log.
// EndSection writes the real one.
inline constexpr std::uint32_t kOpenSectionLength = 0xFFFFFFFF;

// Appends log entries to a memory buffer. The caller keeps the order above; each
// Begin* writes its section's count (BeginFolders in the sectioned form the opening
// first). In the sectioned form, the typed sections follow the shortcut section
// (BeginSection ... EndSection each), and Finish ends the log.
class UninstallLogWriter {
 public:
  explicit UninstallLogWriter(LogForm form = LogForm::Plain) : form_(form) {}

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

  // Sectioned form only, after the shortcut section: the section's type and
  // kOpenSectionLength; the section's entries follow, and EndSection writes its length.
  // A log cut while a section is open keeps the entries written whole, as a cut section
  // of the five does.
  void BeginSection(std::uint16_t type);
  // Appends bytes to the open section (a whole payload encoded elsewhere).
  void AddSectionBytes(std::span<const std::uint8_t> bytes);
  void EndSection();
  // Bytes of the open section's entries, as they are.
  void WriteRaw(std::span<const std::uint8_t> bytes);
  // The entries of the sections above, inside their own section.
  void AddPathEntry(std::uint8_t scope, const std::u16string& entry);
  void AddFileType(std::uint8_t scope, const std::u16string& extension, const std::u16string& progId,
                   std::uint8_t setDefault);
  void AddUrlProtocol(std::uint8_t scope, const std::u16string& scheme, const std::u16string& command);
  // The end of a complete log: the end section in the sectioned form, nothing in the
  // plain form.
  void Finish();

  const std::vector<std::uint8_t>& Bytes() const { return out_.Bytes(); }

 private:
  LogForm form_;
  std::size_t openLength_ = 0;  // where the open section's length lies; 0: none open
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
  std::uint8_t view32 = 0;  // from the key view section: 1 in the 32-bit registry view
};

// A typed section of the sectioned form as read: its type, the length it gives, and its
// bytes as far as the log holds them (fewer than the length: the log is cut inside it).
struct LogSection {
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> bytes;
};

// The scope section, read.
struct LogPlace {
  std::uint16_t folder = 0;  // folder table index (3 and up)
  std::uint8_t place = 0;
  bool made = false;  // the run made the place's folder: the undo removes it when empty
  bool operator==(const LogPlace&) const = default;
};
struct LogScope {
  std::uint8_t scope = 0;       // 0 every user, 1 the user who installed
  std::uint8_t madeLevels = 0;  // levels above the installation folder the run made
  std::vector<LogPlace> places;
  bool operator==(const LogScope&) const = default;
};

// Writes the scope section (sectioned form only, after the shortcut section).
void WriteScopeSection(UninstallLogWriter& writer, const LogScope& scope);
// Writes the key view section: the key table indices of the keys in the 32-bit view,
// ascending (sectioned form only, after the shortcut section).
void WriteKeyViewSection(UninstallLogWriter& writer, const std::vector<std::uint16_t>& keys);
struct LogPathEntry {
  std::uint8_t scope = 0;  // engine::InstallScope: 0 machine, 1 user
  std::u16string entry;    // the folder as the run wrote it into the Path
  bool operator==(const LogPathEntry&) const = default;
};

struct LogFileType {
  std::uint8_t scope = 0;
  std::u16string extension, progId;
  std::uint8_t setDefault = 0;  // the run made the ProgID the extension's default
  bool operator==(const LogFileType&) const = default;
};

struct LogUrlProtocol {
  std::uint8_t scope = 0;
  std::u16string scheme;
  std::u16string command;  // shell\open\command as the run wrote it
  bool operator==(const LogUrlProtocol&) const = default;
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
  // The sectioned form: the layout number of its opening, and the typed sections read
  // after the shortcut section (the end section last, when it was reached). strayBytes:
  // bytes no form places (after a plain log's shortcut section or after the end section,
  // or an opening without the mark).
  std::optional<std::uint16_t> layout;
  std::vector<LogSection> sections;
  bool strayBytes = false;
  // The scope section when it was read whole and decoded (CheckUninstallLog refuses one
  // that does not decode).
  std::optional<LogScope> scope;
  bool leftover = false;  // a closed section of entries held bytes no whole entry takes
  // The entries of the sections kPathSection, kFileTypeSection and kUrlProtocolSection,
  // those read whole.
  std::vector<LogPathEntry> pathEntries;
  std::vector<LogFileType> fileTypes;
  std::vector<LogUrlProtocol> urlProtocols;
  bool complete = false;  // every section was read whole, the end section too when sectioned
};

// Reads a log, complete or cut short (at or inside an entry: the entries read whole are
// kept and complete is false). Throws DamagedData, naming the fault, for a log that no
// installation can have written: a folder count above 65533 or a key count above 65530
// (the table length would wrap), a folder or key parent not lower than its entry, or a
// file, shortcut or value index outside the table the log builds (folder 0 and 1 always
// exist, folder 2 and up only as far as the log lists them; keys 0..4 always), and a
// log whose names would lead outside the installation (base/name_rules.h): an installation
// folder that is not absolute, a folder, file or shortcut name that leaves its folder,
// a key name that is empty or has an empty level. Of the sectioned form it refuses an
// opening without the mark, a layout number other than kLogLayout, a section type it
// does not know, an end section with a length, and bytes after the end section; of the
// registry item sections, one out of ascending order, one whose length was written that
// holds bytes no whole entry takes, a scope other than 0 or 1, an empty Path entry or one
// holding ";", an extension, ProgID or scheme that is not one key level (an extension
// starting with "."), a default flag other than 0 or 1; of the key view section, one that
// does not read as ascending indices of the log's keys, or a key in another view than its
// parent key; of the plain form, bytes after
// the shortcut section.
UninstallLog ReadUninstallLog(std::span<const std::uint8_t> bytes);

// The check ReadUninstallLog makes on what it read, on its own: throws DamagedData, naming
// the fault, for a log no installation can have written (see above). The undo makes it
// again on the log it is handed, so that nothing is removed for a log built elsewhere.
void CheckUninstallLog(const UninstallLog& log);

// Whether folder entry k of the log (0 the installation folder) is a known place's
// root: in the sectioned form only, an entry after the installation folder whose name is
// an absolute folder (the path the place resolved to, ending with a backslash). Such an
// entry has parent 0 and is listed in the scope section.
bool IsLogPlaceRoot(const UninstallLog& log, std::size_t k);

// ReadUninstallLog without the check: the fuzzer's way to hand the undo logs the reader
// would refuse. Everything else reads with ReadUninstallLog.
UninstallLog ReadUninstallLogUnchecked(std::span<const std::uint8_t> bytes);

}  // namespace instkit
