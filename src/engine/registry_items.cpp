/*
 * Puts folders on the Path and file types and URL protocols under Software\Classes, and takes them
 * off again. An install run logs an item before it writes it through the transaction, so the log
 * can name what was made. The undo walks that log directly against the registry and fills results
 * in the order ListRegistryItems gave them. An upgrade works from the earlier log instead: Remove
 * changes values inside the transaction, and AfterCommit deletes the keys left empty. All three
 * sides share the Path text functions, so an entry is recognised by one rule whether it is being
 * added or removed.
 */
#include "engine/registry_items.h"

#include <utility>

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"
#include "engine/removal.h"

namespace instkit::engine {
namespace {

using platform::KeyHandle;
using platform::Platform;

// The Windows registry numbers for REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ and REG_QWORD, which are
// stored as they stand and so must not change.
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegQword = 11;

// Writes each unit low byte first, then a two-byte NUL, after whatever bytes holds already. "A"
// adds 41 00 00 00 and an empty text adds just 00 00, which is how a multi-text gets its closing
// empty text.
void AppendText(std::vector<std::uint8_t>& bytes, std::u16string_view text) {
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

// Registry text as stored: UTF-16LE, the terminating NULs (and an odd last byte) dropped.
std::u16string TextOf(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  // The bound is i + 1 < size, not i < size - 1, because the unsigned subtraction would wrap for
  // an empty value. Five bytes give the pairs at 0 and 2; no bytes give an empty text.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// The types that hold one text. REG_MULTI_SZ is left out because TextOf drops only the NULs at the
// end and would keep those between its texts.
bool IsText(std::uint32_t type) { return type == platform::kRegSz || type == kRegExpandSz; }

// A value's type and bytes; nullopt when it is missing. Another failure is `error`.
std::optional<RegistryData> ReadValue(Platform& os, KeyHandle key, const std::u16string& name, long* error) {
  *error = platform::kErrorSuccess;
  RegistryData data;
  std::uint32_t size = 0;
  // With no buffer this call yields just the size, and the second call fetches the bytes. There is
  // no retry: if the second call fails, for instance because the value grew in between, its status
  // goes out through error.
  long status = os.QueryValue(key, name, &data.type, nullptr, &size);
  if (status == platform::kErrorSuccess) {
    data.bytes.resize(size);
    status = os.QueryValue(key, name, &data.type, data.bytes.data(), &size);
    // The second call may report a smaller size than the first, so the buffer is cut to what was
    // really read.
    data.bytes.resize(size);
  }
  if (status == platform::kErrorSuccess) return data;
  if (status != platform::kErrorFileNotFound) *error = status;
  return std::nullopt;
}

// An open key, closed on every way out.
class OpenedKey {
 public:
  // Takes over the handle: whoever passes it in must not close it as well. A handle of 0 stands
  // for no key and is not closed.
  OpenedKey(Platform& os, KeyHandle key) : os_(os), key_(key) {}
  // A copy would close the same handle a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  ~OpenedKey() {
    if (key_ != 0) os_.CloseKey(key_);
  }
  KeyHandle get() const { return key_; }

 private:
  Platform& os_;
  KeyHandle key_;
};

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string joined(a);
  joined += u'\\';
  joined += b;
  return joined;
}

// Stops at three characters so that a drive root keeps its backslash: "C:\" stays, since "C:"
// alone means the current folder of that drive. "C:\Tools\\" loses both backslashes and becomes
// "C:\Tools".
std::u16string TrimmedEntry(std::u16string_view entry) {
  while (entry.size() > 3 && (entry.back() == u'\\' || entry.back() == u'/')) entry.remove_suffix(1);
  return std::u16string(entry);
}

// The icon of a file type or protocol: the file, its first icon.
std::u16string IconOf(const std::u16string& file) { return u"\"" + file + u"\",0"; }

}  // namespace

// Builds the bytes in memory and touches no registry key, so a throw from here leaves nothing to
// give back.
RegistryData TypedValueData(const package::TypedValue& value, const TFolders& folders) {
  // Folders go through PathEntryOf so that a text adding its own backslash after the folder name
  // does not end up with two.
  const auto folder = [&](std::uint16_t index) { return PathEntryOf(FolderPath(index, folders)); };
  const auto expand = [&](const std::u16string& text) {
    Result<std::u16string> expanded =
        package::ExpandFolders(text, static_cast<std::uint32_t>(folders.size()), folder);
    if (!expanded) throw Failure("typed value \"" + Utf16ToUtf8(value.name) + "\": " + expanded.problem().text);
    return std::move(expanded.value());
  };
  RegistryData data;
  switch (static_cast<package::TypedKind>(value.kind)) {
    case package::TypedKind::ExpandText:
      data.type = kRegExpandSz;
      AppendText(data.bytes, expand(value.text));
      break;
    case package::TypedKind::MultiText:
      data.type = kRegMultiSz;
      // The texts "a" and "b" become 61 00 00 00 62 00 00 00 and then 00 00 from the empty text
      // below. A value without texts is just that closing 00 00.
      for (const std::u16string& text : value.texts) AppendText(data.bytes, expand(text));
      AppendText(data.bytes, u"");
      break;
    case package::TypedKind::Dword:
    case package::TypedKind::Qword: {
      const bool qword = value.kind == static_cast<std::uint8_t>(package::TypedKind::Qword);
      data.type = qword ? kRegQword : platform::kRegDword;
      // Lowest byte first: 0x1234 as a Dword is 34 12 00 00. A Dword takes the low 32 bits and
      // drops the rest; a Qword shifts by up to 56, so number has to be 64 bits wide.
      for (int i = 0; i < (qword ? 8 : 4); ++i) data.bytes.push_back(static_cast<std::uint8_t>(value.number >> (8 * i)));
      break;
    }
    case package::TypedKind::Binary:
      data.type = platform::kRegBinary;
      data.bytes = value.data;
      break;
    // The kind is a plain number cast to the enum, so it can be one that no case handles. Throwing
    // keeps a value without a proper type from being written.
    default:
      throw Failure("a typed value of kind " + std::to_string(value.kind));
  }
  return data;
}

std::u16string PathEntryOf(const std::u16string& folder) { return TrimmedEntry(folder); }

bool SamePathEntry(std::u16string_view a, std::u16string_view b) {
  return SameNameIgnoringCase(TrimmedEntry(a), TrimmedEntry(b));
}

// Asks RemovePathEntry rather than searching on its own, so an entry reported as present is by
// definition one the removal would find.
bool HoldsPathEntry(std::u16string_view path, std::u16string_view entry) {
  return RemovePathEntry(path, entry).has_value();
}

// Puts in a separator only where the Path does not bring one: "A;B" with "C" gives "A;B;C" or,
// prepended, "C;A;B"; "A;" gives "A;C"; an empty Path gives "C". Duplicates are not looked for
// here, so the caller asks HoldsPathEntry first.
std::u16string AddPathEntry(std::u16string_view path, std::u16string_view entry, bool prepend) {
  std::u16string out;
  if (prepend) {
    out = entry;
    if (!path.empty() && path.front() != u';') out += u';';
    out += path;
  } else {
    out = path;
    if (!out.empty() && out.back() != u';') out += u';';
    out += entry;
  }
  return out;
}

// Cuts the Path at each ";" and compares the pieces one by one. Taking "B" from "A;B;C" finds it
// at 2 to 3 and joins "A;" with "C". Taking "A" from "A" returns an empty text, which is not
// nullopt: callers delete the value for the first and do nothing for the second.
std::optional<std::u16string> RemovePathEntry(std::u16string_view path, std::u16string_view entry) {
  std::size_t start = 0;
  // With <= the empty piece after a final ";" is looked at too. After the last piece start becomes
  // size + 1, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find(u';', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (SamePathEntry(path.substr(start, end - start), entry)) {
      // The entry goes with one separator beside it: the one after it, or else the one
      // before it.
      std::u16string out(path.substr(0, start));
      if (end < path.size()) {
        out += path.substr(end + 1);
      } else if (!out.empty()) {
        // The entry was the last one, so the separator before it goes: "A;B;C" without "C" is
        // first "A;B;" and then "A;B".
        out.pop_back();
      }
      return out;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Every scope but User leads to the machine's root. The result is a predefined root key, not an
// opened one, so callers do not wrap it in OpenedKey.
KeyHandle ScopeRoot(InstallScope scope) {
  return scope == InstallScope::User ? platform::kHkeyCurrentUser : platform::kHkeyLocalMachine;
}

const char16_t* EnvironmentKeyPath(InstallScope scope) {
  return scope == InstallScope::User ? u"Environment"
                                     : u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
}

// The quotes keep a program path with spaces in one piece. For a URL protocol the same text is
// also logged, and the undo compares it character by character with the registry.
std::u16string OpenCommand(const std::u16string& program, const std::u16string& arguments) {
  std::u16string command = u"\"" + program + u"\"";
  if (!arguments.empty()) command += u" " + arguments;
  return command;
}

// --- the run ---------------------------------------------------------------------------

KeyHandle RegistryItemSteps::MakeKey(const std::u16string& path) {
  const KeyHandle root = ScopeRoot(scope_);
  // The transaction has to hear of the key before it is created: afterwards a key that was there
  // and a new one look the same, and a rollback could not tell which to take away.
  transaction_.BeforeKey(root, u"", root, path);
  KeyHandle key = 0;
  const long status = os_.CreateKey(root, path, platform::kKeyAllAccess, key);
  if (status != platform::kErrorSuccess) {
    throw Failure("registry key \"" + Utf16ToUtf8(path) + "\" cannot be created (error " + std::to_string(status) +
                  ")");
  }
  return key;
}

// Each write goes in three steps: the key is made through MakeKey, the transaction keeps the
// value's old state, and then the value is replaced. The steps must keep this order for a rollback
// to have something to restore.
void RegistryItemSteps::SetValue(const std::u16string& keyPath, const std::u16string& name, const RegistryData& data) {
  const OpenedKey key(os_, MakeKey(keyPath));
  // Without a kept old state the value is not touched: the throw comes before the write.
  if (!transaction_.BeforeValue(ScopeRoot(scope_), keyPath, key.get(), name)) {
    throw Failure("registry value \"" + Utf16ToUtf8(name) + "\" of \"" + Utf16ToUtf8(keyPath) +
                  "\" cannot be read before it is replaced");
  }
  const long status =
      os_.SetValue(key.get(), name, data.type, data.bytes.data(), static_cast<std::uint32_t>(data.bytes.size()));
  if (status != platform::kErrorSuccess) {
    throw Failure("registry value \"" + Utf16ToUtf8(name) + "\" of \"" + Utf16ToUtf8(keyPath) +
                  "\" cannot be set (error " + std::to_string(status) + ")");
  }
}

void RegistryItemSteps::PathEntries(const std::vector<package::PathEntry>& entries) {
  if (entries.empty()) return;
  const std::u16string keyPath = EnvironmentKeyPath(scope_);
  const auto scope = static_cast<std::uint8_t>(scope_);
  log_.BeginSection(kPathSection);
  bool changed = false;
  // The Path is read afresh for each entry, so the second folder is added to what the first one
  // left, and a folder listed twice is found the second time and not added again.
  for (const package::PathEntry& e : entries) {
    const std::u16string entry = PathEntryOf(FolderPath(e.folder, folders_));
    std::optional<RegistryData> old;
    {
      // This handle is closed at the end of the block, before SetValue opens the key on its own.
      // MakeKey is used for reading as well, so an Environment key that does not exist yet is
      // created here rather than reported as an error.
      const OpenedKey key(os_, MakeKey(keyPath));
      long error = 0;
      old = ReadValue(os_, key.get(), u"Path", &error);
      if (error != platform::kErrorSuccess) {
        throw Failure("the Path cannot be read (error " + std::to_string(error) + ")");
      }
    }
    // A Path of another type stops the run. Treating it as empty would replace whatever it holds
    // with the new entry alone.
    if (old && !IsText(old->type)) throw Failure("the Path is no text (" + platform::RegistryTypeName(old->type) + ")");
    const std::u16string path = old ? TextOf(old->bytes) : std::u16string();
    CreatedItem item{ItemKind::PathEntry, entry};
    if (HoldsPathEntry(path, entry)) {
      // There already: the product's only when the installation it replaces added it.
      bool ours = false;
      // On a first installation there is no earlier log, so a folder already on the Path belongs
      // to someone else: it is neither logged nor reported, and the later undo leaves it there.
      if (earlier_ != nullptr) {
        for (const LogPathEntry& listed : earlier_->pathEntries) {
          ours = ours || (listed.scope == scope && SamePathEntry(listed.entry, entry));
        }
      }
      if (ours) {
        // Logged again although nothing is written, because the undo works from the new log and
        // would otherwise leave the entry behind. changed stays as it is, so this alone causes no
        // broadcast.
        log_.AddPathEntry(scope, entry);
        done_(item);
      }
      continue;
    }
    // The log comes before the write, so an entry that made it onto the Path is also in the log.
    log_.AddPathEntry(scope, entry);
    // An existing Path keeps its type, so entries with %NAME% parts go on being expanded, or not,
    // as before. A new Path gets REG_EXPAND_SZ.
    RegistryData data{old ? old->type : kRegExpandSz, {}};
    AppendText(data.bytes, AddPathEntry(path, entry, e.prepend != 0));
    SetValue(keyPath, u"Path", data);
    changed = true;
    done_(item);
  }
  log_.EndSection();
  if (changed) os_.BroadcastEnvironmentChange();
}

// For each type the extension's present default is judged first, then the item is logged, then the
// ProgID's keys are written and the extension's after them. The decision on the default is logged
// with the item, since the undo takes the default back only when the run set it.
void RegistryItemSteps::FileTypes(const std::vector<package::FileType>& types) {
  if (types.empty()) return;
  associations_ = true;
  log_.BeginSection(kFileTypeSection);
  for (const package::FileType& t : types) {
    const std::u16string classes = kClassesPath;
    const std::u16string extKey = Join(classes, t.extension);
    const std::u16string progKey = Join(classes, t.progId);
    // The extension's default is taken only when nobody has it, or when the installation
    // this one replaces made it (under this ProgID or an earlier one): the upgrade's
    // removal then leaves it alone, as it no longer names the earlier ProgID.
    bool setDefault = true;
    {
      KeyHandle key = 0;
      // Opened for reading and not created: a missing extension key simply means that nobody has
      // the default, and setDefault stays true.
      const long opened = os_.OpenKey(ScopeRoot(scope_), extKey, platform::kKeyQueryValue, key);
      if (opened == platform::kErrorSuccess) {
        const OpenedKey owned(os_, key);
        long error = 0;
        const std::optional<RegistryData> current = ReadValue(os_, key, u"", &error);
        if (error != platform::kErrorSuccess) {
          throw Failure("the default of \"" + Utf16ToUtf8(extKey) + "\" cannot be read (error " +
                        std::to_string(error) + ")");
        }
        const auto madeEarlier = [&](const std::u16string& progId) {
          if (earlier_ == nullptr) return false;
          for (const LogFileType& listed : earlier_->fileTypes) {
            if (listed.scope == static_cast<std::uint8_t>(scope_) && listed.setDefault != 0 &&
                SameNameIgnoringCase(listed.extension, t.extension) && SameNameIgnoringCase(listed.progId, progId)) {
              return true;
            }
          }
          return false;
        };
        // No default, an empty one, this ProgID or one the earlier log set all allow taking it. If
        // the default is "Other.Doc" and no earlier entry for this extension and scope lists it,
        // setDefault is false. A default that is no text belongs to someone else too.
        setDefault = !current || (IsText(current->type) && (TextOf(current->bytes).empty() ||
                                                            SameNameIgnoringCase(TextOf(current->bytes), t.progId) ||
                                                            madeEarlier(TextOf(current->bytes))));
      } else if (opened != platform::kErrorFileNotFound) {
        throw Failure("\"" + Utf16ToUtf8(extKey) + "\" cannot be opened (error " + std::to_string(opened) + ")");
      }
    }
    log_.AddFileType(static_cast<std::uint8_t>(scope_), t.extension, t.progId, setDefault ? 1 : 0);
    SetValue(progKey, u"", TextData(t.description));
    // A type without an icon gets no DefaultIcon key. The undo tries to delete that value
    // regardless, and a missing key counts as no failure there.
    if (t.icon != package::kNoFileNumber) SetValue(Join(progKey, u"DefaultIcon"), u"", TextData(IconOf(FileOf(t.icon))));
    SetValue(Join(progKey, u"shell\\open\\command"), u"", TextData(OpenCommand(FileOf(t.open), t.arguments)));
    // The value's name carries the ProgID and its data is empty, so other programs' names can
    // stand beside it in the same key.
    SetValue(Join(extKey, u"OpenWithProgids"), t.progId, RegistryData{kRegNone, {}});
    // Comes last, so the extension does not point to the ProgID before its open command is in
    // place.
    if (setDefault) SetValue(extKey, u"", TextData(t.progId));
    done_(CreatedItem{ItemKind::FileType, t.extension, t.progId});
  }
  log_.EndSection();
}

void RegistryItemSteps::UrlProtocols(const std::vector<package::UrlProtocol>& protocols) {
  if (protocols.empty()) return;
  associations_ = true;
  log_.BeginSection(kUrlProtocolSection);
  for (const package::UrlProtocol& p : protocols) {
    const std::u16string key = Join(kClassesPath, p.scheme);
    // Built once and used for both the log and the registry. The two must be identical, as the
    // undo takes a scheme with any other command for another program's.
    const std::u16string command = OpenCommand(FileOf(p.open), p.arguments);
    log_.AddUrlProtocol(static_cast<std::uint8_t>(scope_), p.scheme, command);
    SetValue(key, u"", TextData(u"URL:" + p.description));
    // Windows recognises a URL scheme by the presence of this value; its text stays empty.
    SetValue(key, u"URL Protocol", TextData(u""));
    SetValue(Join(key, u"DefaultIcon"), u"", TextData(IconOf(FileOf(p.open))));
    SetValue(Join(key, u"shell\\open\\command"), u"", TextData(command));
    done_(CreatedItem{ItemKind::UrlProtocol, p.scheme});
  }
  log_.EndSection();
}

// Meant to be called after both FileTypes and UrlProtocols, so that one notice covers them.
// Without items of either kind it does nothing.
void RegistryItemSteps::AssociationsDone() {
  if (associations_) os_.NotifyAssociationsChanged();
}

// --- the undo --------------------------------------------------------------------------

std::vector<UndoneItem> ListRegistryItems(const UninstallLog& log) {
  // The order of the three loops below is a contract: UndoRegistryItems finds an entry's item by
  // counting, not by searching, so both must walk the log in the same order.
  std::vector<UndoneItem> items;
  const auto add = [&](ItemKind kind, const std::u16string& path, const std::u16string& name = {}) {
    UndoneItem item;
    item.item.kind = kind;
    item.item.path = path;
    item.item.valueName = name;
    // Holds until the entry's turn comes, so items an interrupted undo did not get to are told
    // apart from those it removed.
    item.outcome.kept = Kept::NotReached;
    items.push_back(std::move(item));
  };
  for (const LogPathEntry& e : log.pathEntries) add(ItemKind::PathEntry, e.entry);
  for (const LogFileType& t : log.fileTypes) add(ItemKind::FileType, t.extension, t.progId);
  for (const LogUrlProtocol& p : log.urlProtocols) add(ItemKind::UrlProtocol, p.scheme);
  return items;
}

namespace {

// The first failure of an item's removal; a missing key or value is no failure.
class Removal {
 public:
  Removal(Platform& os, KeyHandle root) : os_(os), root_(root) {}

  // Deletes the value `name` of the key `path`.
  void Value(const std::u16string& path, const std::u16string& name) {
    KeyHandle key = 0;
    const long opened = os_.OpenKey(root_, path, platform::kKeyAllAccess, key);
    // Note passes over a missing key, so a value whose key has gone counts as removed; any other
    // status becomes the item's error.
    if (opened != platform::kErrorSuccess) return Note(opened);
    const OpenedKey owned(os_, key);
    Note(os_.DeleteValue(key, name));
  }
  // Deletes the keys of `levels` ("a\b\c" goes deepest first to "a") that hold nothing.
  void EmptyKeys(const std::u16string& base, const std::vector<std::u16string>& below) {
    // Walks the list from its end, so below must name parents before their children. With
    // DefaultIcon and kOpenLevels the order is shell\open\command, shell\open, shell, DefaultIcon
    // and then the base. A failed level does not stop the others from being tried.
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      long error = 0;
      if (DeleteKeyIfEmpty(os_, root_, Join(base, *it), &error) == LevelRemoval::Failed) Note(error);
    }
    long error = 0;
    if (DeleteKeyIfEmpty(os_, root_, base, &error) == LevelRemoval::Failed) Note(error);
  }
  Outcome Result() const { return error_ == 0 ? Outcome{} : Outcome{Kept::Error, error_}; }

  // Keeps the first real failure and ignores later ones: file not found, then access denied, then
  // another error leaves access denied as the result.
  void Note(long status) {
    if (status != platform::kErrorSuccess && status != platform::kErrorFileNotFound && error_ == 0) error_ = status;
  }

 private:
  Platform& os_;
  KeyHandle root_;
  long error_ = 0;
};

// The default of a key as text; nullopt when the key or value is missing or no text. A
// failure to look (other than a missing key or value) goes to *error.
std::optional<std::u16string> DefaultText(Platform& os, KeyHandle root, const std::u16string& path, long* error) {
  *error = platform::kErrorSuccess;
  KeyHandle key = 0;
  const long opened = os.OpenKey(root, path, platform::kKeyQueryValue, key);
  if (opened != platform::kErrorSuccess) {
    if (opened != platform::kErrorFileNotFound) *error = opened;
    return std::nullopt;
  }
  const OpenedKey owned(os, key);
  const std::optional<RegistryData> data = ReadValue(os, key, u"", error);
  if (!data || !IsText(data->type)) return std::nullopt;
  return TextOf(data->bytes);
}

// Any failure to open counts as no key here, not just a missing one.
bool KeyExistsAt(Platform& os, KeyHandle root, const std::u16string& path) {
  KeyHandle key = 0;
  if (os.OpenKey(root, path, platform::kKeyQueryValue, key) != platform::kErrorSuccess) return false;
  os.CloseKey(key);
  return true;
}

// Parents first, as EmptyKeys needs it. Callers put DefaultIcon in front; being a sibling of
// shell, it could stand anywhere in the list.
const std::vector<std::u16string> kOpenLevels = {u"shell", u"shell\\open", u"shell\\open\\command"};

// Works on the Path as it is now, not on a saved copy, so entries added since the installation
// survive. A missing key, a missing or non-text Path and an entry already taken out all count as
// undone. changed is set but not cleared, so one flag can gather the result of several entries.
Outcome UndoPathEntry(Platform& os, const LogPathEntry& e, bool& changed) {
  const auto scope = static_cast<InstallScope>(e.scope);
  KeyHandle key = 0;
  const long opened = os.OpenKey(ScopeRoot(scope), EnvironmentKeyPath(scope), platform::kKeyAllAccess, key);
  if (opened == platform::kErrorFileNotFound) return {};
  if (opened != platform::kErrorSuccess) return {Kept::KeyNotOpened, opened};
  const OpenedKey owned(os, key);
  long error = 0;
  const std::optional<RegistryData> path = ReadValue(os, key, u"Path", &error);
  if (error != platform::kErrorSuccess) return {Kept::Error, error};
  if (!path || !IsText(path->type)) return {};
  const std::optional<std::u16string> left = RemovePathEntry(TextOf(path->bytes), e.entry);
  if (!left) return {};  // the user took it out already
  if (left->empty()) {
    // Nothing else was on it: the Path goes as it came (a user's Path is made by the first
    // entry added to it).
    const long removed = os.DeleteValue(key, u"Path");
    if (removed != platform::kErrorSuccess) return {Kept::Error, removed};
    changed = true;
    return {};
  }
  // The type that was read is written back: as plain REG_SZ, a Path with %NAME% parts would no
  // longer be expanded.
  RegistryData data{path->type, {}};
  AppendText(data.bytes, *left);
  const long set = os.SetValue(key, u"Path", data.type, data.bytes.data(), static_cast<std::uint32_t>(data.bytes.size()));
  if (set != platform::kErrorSuccess) return {Kept::Error, set};
  changed = true;
  return {};
}

// Tries every step even after a failure, and the outcome carries the first error. Values go before
// keys, because a key that still holds its own value is not empty. A key to which someone has
// added something else therefore stays.
Outcome UndoFileType(Platform& os, const LogFileType& t) {
  const KeyHandle root = ScopeRoot(static_cast<InstallScope>(t.scope));
  const std::u16string progKey = Join(kClassesPath, t.progId);
  const std::u16string extKey = Join(kClassesPath, t.extension);
  Removal removal(os, root);
  removal.Value(Join(progKey, u"shell\\open\\command"), u"");
  removal.Value(Join(progKey, u"DefaultIcon"), u"");
  removal.Value(progKey, u"");
  std::vector<std::u16string> levels = kOpenLevels;
  levels.insert(levels.begin(), u"DefaultIcon");
  removal.EmptyKeys(progKey, levels);
  removal.Value(Join(extKey, u"OpenWithProgids"), t.progId);
  if (t.setDefault != 0) {
    long error = 0;
    const std::optional<std::u16string> current = DefaultText(os, root, extKey, &error);
    removal.Note(error);
    // The default may have passed to another program since. If it now reads "Other.Doc", it is
    // left alone although the log says the run set it.
    if (current && SameNameIgnoringCase(*current, t.progId)) removal.Value(extKey, u"");
  }
  // Other programs may have their names in OpenWithProgids, so it and the extension's key go only
  // when nothing is left in them.
  removal.EmptyKeys(extKey, {u"OpenWithProgids"});
  return removal.Result();
}

// The open command decides whose scheme it is. Equal to the logged one, the values and empty keys
// go; different, nothing is touched; missing, only empty keys are cleared.
Outcome UndoUrlProtocol(Platform& os, const LogUrlProtocol& p) {
  const KeyHandle root = ScopeRoot(static_cast<InstallScope>(p.scope));
  const std::u16string key = Join(kClassesPath, p.scheme);
  KeyHandle probe = 0;
  // Opened just to learn whether the key is there. DefaultText returns nullopt both for a missing
  // key and for a missing command, and the two need different outcomes here.
  const long opened = os.OpenKey(root, key, platform::kKeyQueryValue, probe);
  if (opened == platform::kErrorFileNotFound) return {};
  if (opened != platform::kErrorSuccess) return {Kept::KeyNotOpened, opened};
  os.CloseKey(probe);
  // Another program has taken the scheme over since: it is theirs now.
  long error = 0;
  const std::optional<std::u16string> command = DefaultText(os, root, Join(key, u"shell\\open\\command"), &error);
  if (error != platform::kErrorSuccess) return {Kept::Error, error};
  std::vector<std::u16string> levels = kOpenLevels;
  levels.insert(levels.begin(), u"DefaultIcon");
  // Compared exactly, case included: any edit to the command makes the scheme count as foreign.
  if (command && *command != p.command) return {Kept::HoldsForeign};
  if (!command) {
    // Without its command the scheme is nobody's: the keys that hold nothing go (an undo
    // that failed there before left them), anything else stays.
    Removal empty(os, root);
    empty.EmptyKeys(key, levels);
    if (!empty.Result().Removed()) return empty.Result();
    return KeyExistsAt(os, root, key) ? Outcome{Kept::HoldsForeign} : Outcome{};
  }
  // The command, which tells the scheme is the product's, goes last and only once the
  // rest has gone: an undo that fails before it can be made again.
  Removal removal(os, root);
  removal.Value(Join(key, u"DefaultIcon"), u"");
  removal.Value(key, u"URL Protocol");
  removal.Value(key, u"");
  if (!removal.Result().Removed()) return removal.Result();
  removal.Value(Join(key, u"shell\\open\\command"), u"");
  removal.EmptyKeys(key, levels);
  return removal.Result();
}

}  // namespace

// The items from first on must be the ones ListRegistryItems made from this same log, since they
// are filled by position without a check. A failed entry does not stop the rest; its error is kept
// in its own outcome.
void UndoRegistryItems(Platform& os, const UninstallLog& log, std::vector<UndoneItem>& items, std::size_t first,
                       const std::function<void()>& step) {
  std::size_t at = first;
  bool pathChanged = false;
  for (const LogPathEntry& e : log.pathEntries) {
    items[at++].outcome = UndoPathEntry(os, e, pathChanged);
    step();
  }
  // Sent once for all Path entries and only if one of them changed the value. The shell's notice
  // at the end depends instead on the log listing such items, whatever their outcomes.
  if (pathChanged) os.BroadcastEnvironmentChange();
  for (const LogFileType& t : log.fileTypes) {
    items[at++].outcome = UndoFileType(os, t);
    step();
  }
  for (const LogUrlProtocol& p : log.urlProtocols) {
    items[at++].outcome = UndoUrlProtocol(os, p);
    step();
  }
  if (!log.fileTypes.empty() || !log.urlProtocols.empty()) os.NotifyAssociationsChanged();
}

// --- an upgrade's removal of the earlier version's items --------------------------------

void EarlierRegistryItems::DeleteValue(KeyHandle root, const std::u16string& path, const std::u16string& name) {
  KeyHandle key = 0;
  const long opened = os_.OpenKey(root, path, platform::kKeyAllAccess, key);
  if (opened == platform::kErrorFileNotFound) return;
  if (opened != platform::kErrorSuccess) {
    throw Failure("the earlier version's key \"" + Utf16ToUtf8(path) + "\" cannot be opened (error " +
                  std::to_string(opened) + ")");
  }
  const OpenedKey owned(os_, key);
  // Stands in as the status when the transaction cannot keep the old value. The deletion is then
  // skipped, and the check below throws with this error number.
  long deleted = platform::kErrorAccessDenied;
  if (transaction_.BeforeValue(root, path, key, name)) deleted = os_.DeleteValue(key, name);
  if (deleted != platform::kErrorSuccess && deleted != platform::kErrorFileNotFound) {
    throw Failure("the earlier version's value \"" + Utf16ToUtf8(name) + "\" of \"" + Utf16ToUtf8(path) +
                  "\" cannot be deleted (error " + std::to_string(deleted) + ")");
  }
}

// Must run while the transaction is still open. Unlike the undo, a failure throws instead of
// landing in an outcome, so the whole upgrade can be rolled back. Keys are only queued in
// emptyKeys_, and AfterCommit deletes them.
void EarlierRegistryItems::Remove(const MadePlaces& made, std::vector<UndoneItem>& items,
                                  const std::function<void()>& itemEnd) {
  const auto item = [](ItemKind kind, const std::u16string& path, const std::u16string& name = {}) {
    UndoneItem undone;
    undone.item.kind = kind;
    undone.item.path = path;
    undone.item.valueName = name;
    return undone;
  };
  for (const LogPathEntry& e : log_.pathEntries) {
    // The new run has this entry too, so it stays on the Path. It is not listed as removed, and
    // itemEnd is not called for it.
    if (made.HasPathEntry(e.scope, e.entry)) continue;
    const auto scope = static_cast<InstallScope>(e.scope);
    const KeyHandle root = ScopeRoot(scope);
    const std::u16string keyPath = EnvironmentKeyPath(scope);
    KeyHandle key = 0;
    const long opened = os_.OpenKey(root, keyPath, platform::kKeyAllAccess, key);
    if (opened != platform::kErrorSuccess && opened != platform::kErrorFileNotFound)
      throw Failure("the Path cannot be opened (error " + std::to_string(opened) + ")");
    if (opened == platform::kErrorSuccess) {
      const OpenedKey owned(os_, key);
      long error = 0;
      const std::optional<RegistryData> path = ReadValue(os_, key, u"Path", &error);
      if (error != platform::kErrorSuccess) throw Failure("the Path cannot be read (error " + std::to_string(error) + ")");
      // Gone already (the user took it out) or no text: nothing of the product's is left.
      const std::optional<std::u16string> left =
          path && IsText(path->type) ? RemovePathEntry(TextOf(path->bytes), e.entry) : std::nullopt;
      // An entry that is no longer on the Path needs no write and no broadcast, but is still
      // listed as removed below.
      if (left) {
        if (!transaction_.BeforeValue(root, keyPath, key, u"Path"))
          throw Failure("the Path cannot be read before it is changed");
        long status = platform::kErrorSuccess;
        if (left->empty()) {
          status = os_.DeleteValue(key, u"Path");
        } else {
          RegistryData data{path->type, {}};
          AppendText(data.bytes, *left);
          status = os_.SetValue(key, u"Path", data.type, data.bytes.data(), static_cast<std::uint32_t>(data.bytes.size()));
        }
        if (status != platform::kErrorSuccess)
          throw Failure("the Path cannot be changed (error " + std::to_string(status) + ")");
        pathChanged_ = true;
      }
    }
    items.push_back(item(ItemKind::PathEntry, e.entry));
    itemEnd();
  }
  for (const LogFileType& t : log_.fileTypes) {
    // The ProgID and the extension are judged apart. If the new version keeps the ProgID but moves
    // from .abc to .abd, the ProgID's values stay and just the .abc side is removed; if it keeps
    // both, the entry is skipped.
    const bool progIdStays = made.HasProgId(t.scope, t.progId);
    if (progIdStays && made.HasFileType(t.scope, t.extension, t.progId)) continue;
    const KeyHandle root = ScopeRoot(static_cast<InstallScope>(t.scope));
    const std::u16string progKey = Join(kClassesPath, t.progId);
    const std::u16string extKey = Join(kClassesPath, t.extension);
    if (!progIdStays) {
      DeleteValue(root, Join(progKey, u"shell\\open\\command"), u"");
      DeleteValue(root, Join(progKey, u"DefaultIcon"), u"");
      DeleteValue(root, progKey, u"");
      std::vector<std::u16string> levels = kOpenLevels;
      levels.insert(levels.begin(), u"DefaultIcon");
      // The keys wait for the commit: until then a rollback may have to put the values back into
      // them.
      emptyKeys_.push_back({root, progKey, std::move(levels)});
    }
    if (!made.HasFileType(t.scope, t.extension, t.progId)) {
      DeleteValue(root, Join(extKey, u"OpenWithProgids"), t.progId);
      if (t.setDefault != 0) {
        long error = 0;
        const std::optional<std::u16string> current = DefaultText(os_, root, extKey, &error);
        if (error != platform::kErrorSuccess) {
          throw Failure("the default of \"" + Utf16ToUtf8(extKey) + "\" cannot be read (error " +
                        std::to_string(error) + ")");
        }
        if (current && SameNameIgnoringCase(*current, t.progId)) DeleteValue(root, extKey, u"");
      }
      emptyKeys_.push_back({root, extKey, {u"OpenWithProgids"}});
    }
    associations_ = true;
    items.push_back(item(ItemKind::FileType, t.extension, t.progId));
    itemEnd();
  }
  for (const LogUrlProtocol& p : log_.urlProtocols) {
    // Matched by scope and scheme alone. When the new run makes the scheme, its command has
    // replaced the earlier one, and comparing with the earlier log would take it for foreign.
    if (made.HasUrlProtocol(p.scope, p.scheme)) continue;
    const KeyHandle root = ScopeRoot(static_cast<InstallScope>(p.scope));
    const std::u16string key = Join(kClassesPath, p.scheme);
    long error = 0;
    const std::optional<std::u16string> command = DefaultText(os_, root, Join(key, u"shell\\open\\command"), &error);
    if (error != platform::kErrorSuccess)
      throw Failure("the open command of \"" + Utf16ToUtf8(key) + "\" cannot be read (error " + std::to_string(error) + ")");
    UndoneItem undone = item(ItemKind::UrlProtocol, p.scheme);
    std::vector<std::u16string> levels = kOpenLevels;
    levels.insert(levels.begin(), u"DefaultIcon");
    if (command && *command != p.command) {
      undone.outcome = {Kept::HoldsForeign};  // another program has taken the scheme over
    } else {
      // Without a command nothing proves that the remaining values are the product's, so they stay
      // and only keys that hold nothing are queued.
      if (command) {
        DeleteValue(root, Join(key, u"DefaultIcon"), u"");
        DeleteValue(root, key, u"URL Protocol");
        DeleteValue(root, key, u"");
        DeleteValue(root, Join(key, u"shell\\open\\command"), u"");
      }
      emptyKeys_.push_back({root, key, std::move(levels)});
      associations_ = true;
    }
    items.push_back(std::move(undone));
    itemEnd();
  }
}

// Called once the transaction is committed, when nothing can be rolled back any more. Problems are
// therefore reported and passed over, and the next key is still tried.
void EarlierRegistryItems::AfterCommit(const std::function<void(const std::string&)>& report) {
  try {
    for (const EmptyKeys& keys : emptyKeys_) {
      // A fresh Removal for each queued base, so that one base's error is not reported again for
      // the next.
      Removal removal(os_, keys.root);
      removal.EmptyKeys(keys.base, keys.below);
      if (!removal.Result().Removed())
        report("key \"" + Utf16ToUtf8(keys.base) + "\" cannot be deleted (error " +
               std::to_string(removal.Result().error) + ")");
    }
  } catch (const std::exception& e) {
    report(std::string("the earlier version's registry items: ") + e.what());
  } catch (...) {
  }
  // Outside the try block, so the system hears of the changed values even when clearing the keys
  // failed.
  if (pathChanged_) os_.BroadcastEnvironmentChange();
  if (associations_) os_.NotifyAssociationsChanged();
}

}  // namespace instkit::engine
