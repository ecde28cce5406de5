/*
 * Simulates a Windows machine in memory: a registry, drives with files and links, known folders
 * and programs that hold files. A platform call typically passes through Enter, which counts it
 * and may inject a fault, then works on the key or node trees, then hands its arguments and result
 * to Log. Names are looked up by FoldCase but kept as written. Seeding and inspection methods work
 * on the same trees without being counted, logged or failed. Writers and restart sessions hold a
 * reference to the platform, so it must outlive them.
 */
#include "platform/memory/memory_platform.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "base/name_rules.h"
#include "base/text.h"

namespace instkit::platform {

namespace {

constexpr long kErrorNoAccess = 998;  // ERROR_NOACCESS: a null buffer with a size
constexpr int kMaxLinkHops = 31;      // links followed on one path before it leads nowhere

std::string Quote(const std::u16string& s) { return "\"" + Utf16ToUtf8(s) + "\""; }

// The system reads the descriptor's text; this machine only asks that it starts as one
// does (an owner, group, DACL or SACL part), which is enough to tell a text that is none.
bool LooksLikeDescriptor(const std::u16string& text) {
  // The letter must be upper case and the rest is not looked at: "D:" alone passes, while "D" and
  // "d:" fail.
  return text.size() >= 2 && text[1] == u':' &&
         (text[0] == u'O' || text[0] == u'G' || text[0] == u'D' || text[0] == u'S');
}

std::string Hex(std::uint64_t v) {
  // The longest text is "0x", 16 digits and the terminator, 19 bytes in all.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string HexBytes(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Exactly fits the longest piece: a space, two digits and the terminator.
  char buf[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", data[i]);
    out += buf;
  }
  return out;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& data) {
  // The 64-bit FNV-1a hash: each byte is XORed in before the multiplication, which wraps modulo
  // 2^64. Empty data gives this starting value. Snapshot uses it to show file contents in a short
  // form.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto b : data) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Splits a subkey path into its levels: "" gives none; a leading "\" is refused; empty
// levels (repeated or trailing separators) are skipped.
long SplitKeyPath(const std::u16string& sub, std::vector<std::u16string>& parts) {
  parts.clear();
  if (!sub.empty() && sub[0] == u'\\') return kErrorBadPathname;
  std::size_t start = 0;
  // The bound is <= so that the text after the last separator gets its turn even when it is empty.
  // "A\\B\" (five characters) gives A at 0 to 1, an empty level at 2, B at 3 to 4 and an empty one
  // at 5, so parts ends as A, B.
  while (start <= sub.size()) {
    std::size_t end = sub.find(u'\\', start);
    if (end == std::u16string::npos) end = sub.size();
    if (end > start) parts.push_back(sub.substr(start, end - start));
    start = end + 1;
  }
  return kErrorSuccess;
}

bool IsRoot(KeyHandle h) {
  return h == kHkeyClassesRoot || h == kHkeyCurrentUser || h == kHkeyLocalMachine || h == kHkeyUsers ||
         h == kHkeyCurrentConfig;
}

const char* RootName(KeyHandle h) {
  switch (h) {
    case kHkeyClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case kHkeyCurrentUser:
      return "HKEY_CURRENT_USER";
    case kHkeyLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case kHkeyUsers:
      return "HKEY_USERS";
    case kHkeyCurrentConfig:
      return "HKEY_CURRENT_CONFIG";
    default:
      return "?";
  }
}

char16_t UpperDrive(char16_t c) {
  // Only ASCII letters count. Anything else gives 0, which AddDrive refuses, so no drive is ever
  // stored under 0 and a lookup with it finds nothing.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= u'A' && c <= u'Z') return c;
  return 0;
}

const char* KnownFolderName(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::CommonPrograms:
      return "CommonPrograms";
    case KnownFolder::PublicDesktop:
      return "PublicDesktop";
    case KnownFolder::ProgramFiles:
      return "ProgramFiles";
    case KnownFolder::ProgramFilesX86:
      return "ProgramFilesX86";
    case KnownFolder::Programs:
      return "Programs";
    case KnownFolder::Desktop:
      return "Desktop";
    case KnownFolder::UserProgramFiles:
      return "UserProgramFiles";
    case KnownFolder::RoamingAppData:
      return "RoamingAppData";
    case KnownFolder::LocalAppData:
      return "LocalAppData";
    case KnownFolder::ProgramData:
      return "ProgramData";
  }
  return "?";
}

}  // namespace

const char* CallName(Call call) {
  // Each name stands at the index of its Call value, so a new Call needs its name at the same
  // position here. Too many names do not compile; too few leave null pointers at the end, which
  // Log would pass to std::string.
  static const char* const kNames[kCallKinds] = {
      "OpenKey",
      "CreateKey",
      "QueryValue",
      "SetValue",
      "DeleteValue",
      "DeleteKey",
      "CloseKey",
      "GetAttributes",
      "ReadAttributes",
      "RemoveFile",
      "RemoveFolder",
      "FolderExists",
      "CreateFolders",
      "CreateProtectedFolder",
      "OpenFileForWriting",
      "FileWrite",
      "FileClose",
      "FreeSpace",
      "KnownFolderPath",
      "Today",
      "SaveShellLink",
      "QueryKeyCounts",
      "RenameFile",
      "DeleteAtReboot",
      "ReadFileBytes",
      "StartRestartSession",
      "RegisterFiles",
      "ListHolders",
      "CloseHolders",
      "RestartClosed",
      "RunAndWait",
      "BroadcastEnvironmentChange",
      "NotifyAssociationsChanged",
      "RunsElevated",
      "StartProgram",
  };
  int i = static_cast<int>(call);
  return i >= 0 && i < kCallKinds ? kNames[i] : "?";
}

// A key is shared by its parent's map and by the handles open on it, so a deleted key lives on
// until its last handle is closed. The parent pointer is weak because a strong one would form a
// cycle and leak the tree; it is empty for a root, which is how DeleteKey recognises one.
struct MemoryPlatform::Key {
  std::u16string name;
  std::weak_ptr<Key> parent;
  std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name
  struct Named {
    std::u16string name;
    RegistryValue value;
  };
  std::map<std::u16string, Named> values;  // by folded name
  bool deleted = false;
};

// Each node is owned by its parent's children map, and parent is null only for a drive's root. A
// junction or symbolic link has a folder flag of its own and stores where it leads as a path,
// looked up again at each use, so its target may be missing, or be created later.
struct MemoryPlatform::Node {
  std::u16string name;
  bool folder = false;
  bool readOnly = false;
  bool locked = false;
  int writers = 0;
  Node* parent = nullptr;
  std::vector<std::uint8_t> data;
  std::optional<ShellLinkRecord> link;
  std::optional<std::u16string> descriptor;                  // given by CreateProtectedFolder
  std::optional<Path> linkTo;                                // a junction or symbolic link: where it leads
  std::map<std::u16string, std::unique_ptr<Node>> children;  // by folded name

  // locked is set by SetLocked and HoldFiles, writers by open Writer objects. Removing, renaming
  // and opening for writing refuse either one, whereas ReadFileBytes minds only the writers.
  bool InUse() const { return locked || writers > 0; }
};

struct MemoryPlatform::Drive {
  // A figure set by AddDrive or SetFreeSpace; writing files does not lower it.
  std::uint64_t freeBytes = 0;
  Node root;
};

// Holds a plain pointer to the file's node and raises its writers count for as long as it is open.
// RemoveFile and RenameFile refuse a node in use, so neither can take the node away under an open
// writer.
class MemoryPlatform::Writer : public FileWriter {
 public:
  Writer(MemoryPlatform& os, Node* node, std::u16string path) : os_(os), node_(node), path_(std::move(path)) {
    ++node_->writers;
    ++os_.openWriters_;
  }
  ~Writer() override { Release(); }

  // Appends to the node, which OpenFileForWriting has emptied. A write after Close throws like an
  // injected fault, and both are still counted and logged; in neither case does the file change.
  void Write(const std::uint8_t* data, std::size_t size) override {
    bool fail = os_.Enter(Call::FileWrite);
    std::string args = Quote(path_) + ", " + std::to_string(size);
    if (fail || !node_) {
      os_.Log(Call::FileWrite, args, "throws");
      throw Failure("Cannot write file " + Quote(path_));
    }
    node_->data.insert(node_->data.end(), data, data + size);
    os_.Log(Call::FileWrite, args, "ok");
  }

  void Close() override {
    bool fail = os_.Enter(Call::FileClose);
    // Read before Release, which clears node_. The release happens even when a fault is injected,
    // so a failed Close still leaves the file free for others. Closing twice does not throw; the
    // second call is only logged as already closed.
    bool wasOpen = node_ != nullptr;
    Release();
    if (fail) {
      os_.Log(Call::FileClose, Quote(path_), "throws");
      throw Failure("Cannot close file " + Quote(path_));
    }
    os_.Log(Call::FileClose, Quote(path_), wasOpen ? "ok" : "already closed");
  }

 private:
  // Called by Close and again by the destructor, so it must do nothing the second time or the
  // counts would drop twice. A writer destroyed without Close is released silently, with no
  // FileClose counted or logged.
  void Release() {
    if (!node_) return;
    --node_->writers;
    --os_.openWriters_;
    node_ = nullptr;
  }

  MemoryPlatform& os_;
  Node* node_;
  std::u16string path_;
};

MemoryPlatform::MemoryPlatform()
    : knownFolders_{
          {KnownFolder::CommonPrograms, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
          {KnownFolder::PublicDesktop, u"C:\\Users\\Public\\Desktop"},
          {KnownFolder::ProgramFiles, u"C:\\Program Files"},
          {KnownFolder::ProgramFilesX86, u"C:\\Program Files (x86)"},
          {KnownFolder::Programs, u"C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
          {KnownFolder::Desktop, u"C:\\Users\\User\\Desktop"},
          {KnownFolder::UserProgramFiles, u"C:\\Users\\User\\AppData\\Local\\Programs"},
          {KnownFolder::RoamingAppData, u"C:\\Users\\User\\AppData\\Roaming"},
          {KnownFolder::LocalAppData, u"C:\\Users\\User\\AppData\\Local"},
          {KnownFolder::ProgramData, u"C:\\ProgramData"}} {
  for (KeyHandle root :
       {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers, kHkeyCurrentConfig}) {
    auto key = std::make_shared<Key>();
    key->name = Utf8ToUtf16(RootName(root));
    roots_[root] = key;
  }
  // 100 GiB free. The known folders listed above are only paths at this point: no folder exists on
  // the drive until one is seeded or created.
  AddDrive(u'C', 100ull << 30);
  currentFolder_.drive = u'C';
}

MemoryPlatform::~MemoryPlatform() = default;

// --- Bookkeeping ------------------------------------------------------------------------

bool MemoryPlatform::Enter(Call call, long* error) {
  // Counted before the faults are looked at, so a call that is made to fail counts too and the
  // first call of a kind is number 1.
  std::uint64_t count = ++counts_[static_cast<int>(call)];
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // at 0 matches every call of the kind; any other number matches just that call and is erased
    // once used. The first matching entry in the list wins. error is written only on a match,
    // which is why callers set their success code beforehand.
    if (it->call != call || (it->at != 0 && it->at != count)) continue;
    if (error) *error = it->error;
    if (it->at != 0) faults_.erase(it);
    return true;
  }
  return false;
}

void MemoryPlatform::Log(Call call, const std::string& args, const std::string& result) {
  if (logging_) callLog_.push_back(std::string(CallName(call)) + "(" + args + ") -> " + result);
}

void MemoryPlatform::FailCall(Call call, std::uint32_t n, long error) {
  // Today() has no way to report an error and drops what Enter answers, so a fault for it would
  // have no effect. It is refused here instead.
  if (call == Call::Today) throw std::invalid_argument("Today cannot fail");
  if (n == 0) throw std::invalid_argument("FailCall counts from 1");
  // n counts from now, but the stored position counts from the start: after 3 OpenKey calls, n = 2
  // stores 5, so the next call succeeds and the one after it fails.
  faults_.push_back({call, counts_[static_cast<int>(call)] + n, error});
}

void MemoryPlatform::FailEveryCall(Call call, long error) {
  if (call == Call::Today) throw std::invalid_argument("Today cannot fail");
  faults_.push_back({call, 0, error});
}

void MemoryPlatform::ClearFaults() {
  // The call counts stay as they are, so positions given to later FailCall calls still work out
  // from the calls made so far.
  faults_.clear();
  shellLinkUnavailable_ = false;
}

void MemoryPlatform::SetShellLinkUnavailable(bool unavailable) { shellLinkUnavailable_ = unavailable; }

std::uint64_t MemoryPlatform::CallCount(Call call) const { return counts_[static_cast<int>(call)]; }

void MemoryPlatform::EnableCallLog(bool enabled) { logging_ = enabled; }

std::size_t MemoryPlatform::OpenKeyCount() const { return handles_.size(); }

// --- Registry ---------------------------------------------------------------------------

std::shared_ptr<MemoryPlatform::Key> MemoryPlatform::Root(KeyHandle root) const {
  auto it = roots_.find(root);
  return it == roots_.end() ? nullptr : it->second;
}

// Turns a root or an open handle into its key. A root carries full access; an open handle carries
// the access it was opened with, and the caller has to test the bits it needs. On failure the
// result is null and error is set; on success error is left alone, so it must already hold
// success.
std::shared_ptr<MemoryPlatform::Key> MemoryPlatform::Resolve(KeyHandle handle, long* error,
                                                             std::uint32_t* access) const {
  std::shared_ptr<Key> key;
  std::uint32_t granted = kKeyAllAccess;
  if (auto root = Root(handle)) {
    key = root;
  } else if (auto it = handles_.find(handle); it != handles_.end()) {
    key = it->second.key;
    granted = it->second.access;
  } else {
    *error = kErrorInvalidHandle;
    return nullptr;
  }
  if (key->deleted) {
    *error = kErrorKeyDeleted;
    return nullptr;
  }
  if (access) *access = granted;
  return key;
}

// Numbers only go up and a closed one is not handed out again, so using a handle after CloseKey
// gives kErrorInvalidHandle rather than reaching some other key.
KeyHandle MemoryPlatform::NewHandle(std::shared_ptr<Key> key, std::uint32_t access) {
  KeyHandle h = nextHandle_;
  nextHandle_ += 4;
  handles_[h] = {std::move(key), access};
  return h;
}

// Follows sub down from key, level by level; an empty sub gives key itself. Callers pass the same
// variable as key and out, which works because key is taken by value before out is cleared. A bad
// path is refused before anything is created, and out stays null on any error.
long MemoryPlatform::WalkKey(std::shared_ptr<Key> key, const std::u16string& sub, Missing missing,
                             std::shared_ptr<Key>& out) {
  out = nullptr;
  std::vector<std::u16string> parts;
  if (long error = SplitKeyPath(sub, parts); error != kErrorSuccess) return error;
  for (const auto& part : parts) {
    std::u16string folded = FoldCase(part);
    auto it = key->subkeys.find(folded);
    if (it == key->subkeys.end()) {
      if (missing == Missing::kFail) return kErrorFileNotFound;
      auto fresh = std::make_shared<Key>();
      fresh->name = part;
      fresh->parent = key;
      it = key->subkeys.emplace(std::move(folded), std::move(fresh)).first;
    }
    key = it->second;
  }
  out = std::move(key);
  return kErrorSuccess;
}

// Applies the 32-bit registry view: under HKEY_LOCAL_MACHINE, "Software\App" becomes
// "Software\Wow6432Node\App", and "Software" alone becomes "Software\Wow6432Node". The first level
// is compared whole, so "SoftwareX\App" stays as it is. The flag is cleared in the caller's
// handle, because Resolve knows the roots only without it.
std::u16string MemoryPlatform::InView(KeyHandle& parent, const std::u16string& sub) {
  if ((parent & kKeyView32) == 0) return sub;
  parent &= ~kKeyView32;
  if (parent != kHkeyLocalMachine) return sub;
  // Leading separators are skipped just for the comparison. They stay in the returned text, so
  // WalkKey still refuses such a path.
  std::size_t first = sub.find_first_not_of(u'\\');
  if (first == std::u16string::npos) return sub;
  const std::size_t end = std::min(sub.find(u'\\', first), sub.size());
  if (FoldCase(sub.substr(first, end - first)) != FoldCase(u"Software")) return sub;
  return sub.substr(0, end) + u"\\Wow6432Node" + sub.substr(end);
}

long MemoryPlatform::OpenOrCreateKey(Call call, Missing missing, KeyHandle parent, const std::u16string& sub,
                                     std::uint32_t access, KeyHandle& out) {
  out = 0;
  long error = kErrorSuccess;
  // Built before InView changes parent, so the log shows the handle and path as the caller gave
  // them.
  std::string args = Hex(parent) + ", " + Quote(sub) + ", " + Hex(access);
  std::shared_ptr<Key> key;
  const std::u16string viewed = InView(parent, sub);
  // Each condition does one step and sets error if it fails; an empty branch then ends the chain,
  // so that the code at the bottom logs every outcome in one place. Enter comes first, so an
  // injected fault stops the call before it touches the registry. Other registry calls here are
  // built the same way.
  if (Enter(call, &error)) {
  } else if (!(key = Resolve(parent, &error))) {
  } else if ((error = WalkKey(key, viewed, missing, key)) == kErrorSuccess) {
    // The requested access is granted as asked and kept with the handle; it is later calls such as
    // QueryValue and SetValue that test it.
    out = NewHandle(key, access);
  }
  Log(call, args, std::to_string(error) + (out ? " [key " + Hex(out) + "]" : ""));
  return error;
}

long MemoryPlatform::OpenKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                             KeyHandle& out) {
  return OpenOrCreateKey(Call::OpenKey, Missing::kFail, parent, sub, access, out);
}

long MemoryPlatform::CreateKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                               KeyHandle& out) {
  return OpenOrCreateKey(Call::CreateKey, Missing::kCreate, parent, sub, access, out);
}

long MemoryPlatform::QueryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* size) {
  long error = kErrorSuccess;
  std::string args = Hex(key) + ", " + Quote(name);
  std::uint32_t access = 0;
  std::shared_ptr<Key> k;
  if (Enter(Call::QueryValue, &error)) {
  } else if (!(k = Resolve(key, &error, &access))) {
  } else if (!(access & kKeyQueryValue)) {
    error = kErrorAccessDenied;
  } else if (data && !size) {
    error = kErrorInvalidParameter;
  } else if (auto it = k->values.find(FoldCase(name)); it == k->values.end()) {
    error = kErrorFileNotFound;
  } else {
    const RegistryValue& v = it->second.value;
    auto needed = static_cast<std::uint32_t>(v.data.size());
    if (type) *type = v.type;
    // With data null this only reports the size. With a buffer that is too small nothing is
    // copied, but size still receives what is needed: a 6-byte value read with *size 4 gives
    // kErrorMoreData and *size 6. type is filled in either way.
    if (size) {
      if (data && *size < needed) {
        error = kErrorMoreData;
      } else if (data && needed) {
        std::copy(v.data.begin(), v.data.end(), data);
      }
      *size = needed;
    }
  }
  Log(Call::QueryValue, args, std::to_string(error));
  return error;
}

long MemoryPlatform::SetValue(KeyHandle key, const std::u16string& name, std::uint32_t type,
                              const std::uint8_t* data, std::uint32_t size) {
  long error = kErrorSuccess;
  // The log shows at most the first 64 bytes; the full size follows them. A null pointer is logged
  // as such rather than read.
  std::string args = Hex(key) + ", " + Quote(name) + ", " + std::to_string(type) + ", " +
                     (data ? HexBytes(data, std::min<std::size_t>(size, 64)) : "null") + ", " +
                     std::to_string(size);
  std::uint32_t access = 0;
  std::shared_ptr<Key> k;
  if (Enter(Call::SetValue, &error)) {
  } else if (!(k = Resolve(key, &error, &access))) {
  } else if (!(access & kKeySetValue)) {
    error = kErrorAccessDenied;
  } else if (!data && size) {
    // Null data is an error only together with a size. Null with size 0 goes on and stores an
    // empty value.
    error = kErrorNoAccess;
  } else {
    auto& slot = k->values[FoldCase(name)];
    // An existing value takes the new spelling too: setting "PATH" over "Path" keeps one value,
    // now named "PATH".
    slot.name = name;
    slot.value.type = type;
    slot.value.data.assign(data, data + size);
  }
  Log(Call::SetValue, args, std::to_string(error));
  return error;
}

long MemoryPlatform::DeleteValue(KeyHandle key, const std::u16string& name) {
  long error = kErrorSuccess;
  std::string args = Hex(key) + ", " + Quote(name);
  std::uint32_t access = 0;
  std::shared_ptr<Key> k;
  if (Enter(Call::DeleteValue, &error)) {
  } else if (!(k = Resolve(key, &error, &access))) {
  } else if (!(access & kKeySetValue)) {
    error = kErrorAccessDenied;
  } else if (k->values.erase(FoldCase(name)) == 0) {
    error = kErrorFileNotFound;
  }
  Log(Call::DeleteValue, args, std::to_string(error));
  return error;
}

long MemoryPlatform::DeleteKey(KeyHandle parent, const std::u16string& sub) {
  long error = kErrorSuccess;
  std::string args = Hex(parent) + ", " + Quote(sub);
  std::shared_ptr<Key> key;
  const std::u16string viewed = InView(parent, sub);
  if (Enter(Call::DeleteKey, &error)) {
  } else if (!(key = Resolve(parent, &error))) {
  } else if ((error = WalkKey(key, viewed, Missing::kFail, key)) != kErrorSuccess) {
  } else if (auto above = key->parent.lock(); !above || !key->subkeys.empty()) {
    error = kErrorAccessDenied;  // a root, or a key that still has subkeys
  } else {
    // Unlinking alone is not enough, since open handles still share the key. The mark makes
    // Resolve answer kErrorKeyDeleted for them, while a key created at this path later is a new
    // object that those handles do not see. An empty sub deletes the key that parent itself names,
    // unless it is a root.
    above->subkeys.erase(FoldCase(key->name));
    key->deleted = true;
  }
  Log(Call::DeleteKey, args, std::to_string(error));
  return error;
}

long MemoryPlatform::QueryKeyCounts(KeyHandle key, std::uint32_t* subkeys, std::uint32_t* values) {
  long error = kErrorSuccess;
  std::shared_ptr<Key> k;
  std::string result;
  if (Enter(Call::QueryKeyCounts, &error)) {
  } else if (!(k = Resolve(key, &error))) {
  } else {
    // Either pointer may be null. No access bit is tested, so any open handle will do.
    if (subkeys) *subkeys = static_cast<std::uint32_t>(k->subkeys.size());
    if (values) *values = static_cast<std::uint32_t>(k->values.size());
    result = " [" + std::to_string(k->subkeys.size()) + " subkeys, " + std::to_string(k->values.size()) +
             " values]";
  }
  Log(Call::QueryKeyCounts, Hex(key), std::to_string(error) + result);
  return error;
}

long MemoryPlatform::CloseKey(KeyHandle key) {
  long error = kErrorSuccess;
  // Closing a root succeeds and changes nothing, so it can be used again afterwards. Resolve is
  // not involved, which lets a handle to a deleted key still be closed; closing an ordinary handle
  // twice gives kErrorInvalidHandle.
  if (Enter(Call::CloseKey, &error)) {
  } else if (IsRoot(key)) {
  } else if (handles_.erase(key) == 0) {
    error = kErrorInvalidHandle;
  }
  Log(Call::CloseKey, Hex(key), std::to_string(error));
  return error;
}

// --- File system ------------------------------------------------------------------------

std::optional<MemoryPlatform::Path> MemoryPlatform::Parse(const std::u16string& raw) const {
  // Works on the text alone: nothing has to exist, and a ".." drops the name before it even if
  // that name is a link. With the current folder C:\Work, "a\..\b/c\" pushes a, drops it, then
  // adds b and c, giving C: with Work, b, c and folderOnly set.
  if (raw.empty()) return std::nullopt;
  std::u16string s = raw;
  std::replace(s.begin(), s.end(), u'/', u'\\');
  const PathRoot root = RootOf(s);
  Path path;
  std::size_t pos = root.length;
  switch (root.kind) {
    case RootKind::kShare:
    case RootKind::kDevice:
      return std::nullopt;  // UNC and device paths: not modelled
    case RootKind::kDrive:
    case RootKind::kDriveRelative:
      path.drive = UpperDrive(s[0]);
      // "C:Apps": relative to the drive's current folder
      if (root.kind == RootKind::kDriveRelative && path.drive == currentFolder_.drive) {
        // Only one current folder is kept, so a drive-relative path on another drive starts at
        // that drive's root: "D:Apps" means D:\Apps while the current folder is on C:.
        path.parts = currentFolder_.parts;
      }
      break;
    case RootKind::kRooted:
      path.drive = currentFolder_.drive;
      break;
    case RootKind::kRelative:
      path = currentFolder_;
      break;
  }
  while (pos <= s.size()) {
    std::size_t end = s.find(u'\\', pos);
    if (end == std::u16string::npos) end = s.size();
    std::u16string part = s.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // At the root there is nothing to drop, so "C:\..\x" is C:\x.
      if (!path.parts.empty()) path.parts.pop_back();
      continue;
    }
    if (std::any_of(part.begin(), part.end(), IsForbiddenInNames)) return std::nullopt;
    path.parts.push_back(std::move(part));
  }
  // A relative path has copied this flag from currentFolder_, so it is set here in every case. A
  // trailing separator asks for a folder: Find then gives null if a file has that name.
  path.folderOnly = s.back() == u'\\';
  return path;
}

// Walks the names from the drive's root, following links on the way. followLast decides only about
// the last name: false gives the link itself, which calls that remove, rename or describe an entry
// need; true gives what it leads to. Null stands for a missing drive, a missing name, a file in
// the middle of the path or a link that leads nowhere.
MemoryPlatform::Node* MemoryPlatform::Find(const Path& path, bool followLast, int hops) const {
  auto drive = drives_.find(path.drive);
  if (drive == drives_.end()) return nullptr;
  Node* node = &drive->second->root;
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    if (!node->folder) return nullptr;
    auto it = node->children.find(FoldCase(path.parts[i]));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
    if (node->linkTo && (followLast || i + 1 < path.parts.size())) {
      // Windows gives up after a bounded number of links too; a circle ends here.
      if (hops == kMaxLinkHops) return nullptr;
      // hops counts nesting: a link met while looking up another link's target is one deeper,
      // while two links in a row on the same path are at equal depth. A link that leads to itself
      // goes down to depth 31 and ends as null instead of recursing for ever.
      node = Find(*node->linkTo, true, hops + 1);
      if (!node) return nullptr;
    }
  }
  return path.folderOnly && !node->folder ? nullptr : node;
}

MemoryPlatform::Node* MemoryPlatform::Find(const std::u16string& path, bool followLast) const {
  auto parsed = Parse(path);
  return parsed ? Find(*parsed, followLast) : nullptr;
}

// Gives a plain node back unchanged and a link's final target, or null if that is missing. Null in
// gives null out.
MemoryPlatform::Node* MemoryPlatform::Followed(Node* node) const {
  return node && node->linkTo ? Find(*node->linkTo) : node;
}

// Finds the entry or adds an empty file under that name. An existing folder or link is returned as
// it is, so callers pass the result through Followed and check what they got. A fresh entry passes
// those checks, so a refused call leaves no stray file behind.
MemoryPlatform::Node* MemoryPlatform::Entry(Node& folder, const std::u16string& name) {
  auto& slot = folder.children[FoldCase(name)];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->name = name;
    slot->parent = &folder;
  }
  return slot.get();
}

// Makes every missing level and returns the last one; folders already there are accepted. It can
// fail only on a missing drive or at an entry that existed before, such as a file or a dead link.
// Everything below a newly made folder is new as well, so a failure leaves nothing half made.
MemoryPlatform::Node* MemoryPlatform::MakeFolders(const Path& path) {
  auto drive = drives_.find(path.drive);
  if (drive == drives_.end()) return nullptr;
  Node* node = &drive->second->root;
  for (const auto& part : path.parts) {
    auto& slot = node->children[FoldCase(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = part;
      slot->folder = true;
      slot->parent = node;
    }
    node = Followed(slot.get());
    if (!node || !node->folder) return nullptr;
  }
  return node;
}

std::uint32_t MemoryPlatform::GetAttributes(const std::u16string& path) {
  std::uint32_t result = kInvalidFileAttributes;
  if (!Enter(Call::GetAttributes)) {
    // Looks at a link itself, not at its target: a folder link shows the directory and reparse
    // point bits even when it leads nowhere.
    if (Node* node = Find(path, false)) {
      result = (node->folder ? kFileAttributeDirectory : kFileAttributeArchive) |
               (node->readOnly ? kFileAttributeReadOnly : 0) |
               (node->linkTo ? kFileAttributeReparsePoint : 0);
    }
  }
  Log(Call::GetAttributes, Quote(path), Hex(result));
  return result;
}

long MemoryPlatform::ReadAttributes(const std::u16string& path, std::uint32_t& attributes) {
  long error = kErrorSuccess;
  attributes = kInvalidFileAttributes;
  if (!Enter(Call::ReadAttributes, &error)) {
    const auto parsed = Parse(path);
    if (!parsed) {
      error = kErrorInvalidParameter;
    } else if (Node* node = Find(*parsed, false)) {
      attributes = (node->folder ? kFileAttributeDirectory : kFileAttributeArchive) |
                   (node->readOnly ? kFileAttributeReadOnly : 0) | (node->linkTo ? kFileAttributeReparsePoint : 0);
    } else {
      // Tells a missing name from a missing folder. For "C:\Apps\x.txt" the answer is
      // kErrorFileNotFound if C:\Apps is a folder, and kErrorPathNotFound otherwise.
      Path up = *parsed;
      // A bare root has no name to drop. "Q:\" on a machine without that drive looks up the same
      // root again, finds nothing and ends as kErrorPathNotFound.
      if (!up.parts.empty()) up.parts.pop_back();
      up.folderOnly = false;
      const Node* above = Find(up);
      error = above && above->folder ? kErrorFileNotFound : kErrorPathNotFound;
    }
  }
  Log(Call::ReadAttributes, Quote(path), std::to_string(error) + ", " + Hex(attributes));
  return error;
}

bool MemoryPlatform::RemoveFile(const std::u16string& path) {
  bool ok = false;
  if (!Enter(Call::RemoveFile)) {
    Node* node = Find(path, false);
    // A link to a file is removed itself and its target stays; a link to a folder counts as a
    // folder and is refused. The parent needs no check here, as the only nodes without one are
    // drive roots, which are folders.
    if (node && !node->folder && !node->readOnly && !node->InUse()) {
      node->parent->children.erase(FoldCase(node->name));
      ok = true;
    }
  }
  Log(Call::RemoveFile, Quote(path), ok ? "true" : "false");
  return ok;
}

bool MemoryPlatform::RemoveFolder(const std::u16string& path) {
  bool ok = false;
  if (!Enter(Call::RemoveFolder)) {
    Node* node = Find(path, false);
    // The parent test protects a drive's root. A folder link has no children of its own, so it can
    // be removed while the folder it leads to is full, and that folder is not touched.
    if (node && node->folder && node->parent && node->children.empty() && !node->readOnly && !node->InUse()) {
      node->parent->children.erase(FoldCase(node->name));
      ok = true;
    }
  }
  Log(Call::RemoveFolder, Quote(path), ok ? "true" : "false");
  return ok;
}

bool MemoryPlatform::FolderExists(const std::u16string& path) {
  bool ok = false;
  if (!Enter(Call::FolderExists)) {
    // Does not follow a link at the end of the path, so a folder link counts as a folder even if
    // its target is gone. FileExists does follow it.
    Node* node = Find(path, false);
    ok = node && node->folder;
  }
  Log(Call::FolderExists, Quote(path), ok ? "true" : "false");
  return ok;
}

bool MemoryPlatform::CreateFolders(const std::u16string& path) {
  bool ok = false;
  if (!Enter(Call::CreateFolders)) {
    if (auto parsed = Parse(path)) ok = MakeFolders(*parsed) != nullptr;
  }
  Log(Call::CreateFolders, Quote(path), ok ? "true" : "false");
  return ok;
}

long MemoryPlatform::CreateProtectedFolder(const std::u16string& path, const std::u16string& descriptor) {
  long error = kErrorSuccess;
  if (!Enter(Call::CreateProtectedFolder, &error)) {
    auto parsed = Parse(path);
    if (!parsed || parsed->parts.empty()) {
      error = kErrorInvalidParameter;
    } else if (Find(*parsed, false) != nullptr) {
      // The last name is not followed, so even a link that leads nowhere counts as taken. This is
      // tested before the descriptor, so a bad descriptor on an existing folder also gives
      // kErrorAlreadyExists.
      error = kErrorAlreadyExists;
    } else if (!LooksLikeDescriptor(descriptor)) {
      error = kErrorInvalidParameter;
    } else {
      Path parentPath = *parsed;
      parentPath.parts.pop_back();
      Node* parent = Find(parentPath);
      if (!parent || !parent->folder) {
        error = kErrorPathNotFound;
      } else {
        // The parent is known to exist, so at most the last level is made. made can still be null:
        // for "C:\x\" where x is a file, the Find above reports nothing because of the trailing
        // separator, and MakeFolders then stops at the file.
        Node* made = MakeFolders(*parsed);
        if (made) made->descriptor = descriptor;
        error = made ? kErrorSuccess : kErrorPathNotFound;
      }
    }
  }
  Log(Call::CreateProtectedFolder, Quote(path) + ", " + Quote(descriptor), std::to_string(error));
  return error;
}

std::unique_ptr<FileWriter> MemoryPlatform::OpenFileForWriting(const std::u16string& path) {
  std::string why;
  Node* node = nullptr;
  auto parsed = Parse(path);
  if (Enter(Call::OpenFileForWriting)) {
    why = "injected fault";
  } else if (!parsed || parsed->parts.empty() || parsed->folderOnly) {
    why = "invalid file name";
  } else {
    Path folderPath = *parsed;
    folderPath.parts.pop_back();
    Node* folder = Find(folderPath);
    if (!folder || !folder->folder) {
      why = "the folder does not exist";
    } else {
      // Called only once the folder is known to exist, because Entry adds the file if it is
      // missing. A link is followed, so the target gets the bytes and must itself be writable.
      node = Followed(Entry(*folder, parsed->parts.back()));
      if (!node) {
        why = "the link leads nowhere";
      } else if (node->folder) {
        why = "a folder has that name";
      } else if (node->readOnly) {
        why = "the file is read-only";
      } else if (node->InUse()) {
        why = "the file is in use";
      } else {
        // The old contents go at opening, before the first Write, and a shell link saved under
        // this name stops being one. The Writer made below counts itself on the node, so a second
        // open fails as in use until it is closed.
        node->data.clear();
        node->link.reset();
      }
    }
  }
  if (!why.empty()) {
    Log(Call::OpenFileForWriting, Quote(path), "throws (" + why + ")");
    throw Failure("Cannot create file " + Quote(path) + ": " + why);
  }
  Log(Call::OpenFileForWriting, Quote(path), "ok");
  return std::make_unique<Writer>(*this, node, path);
}

long MemoryPlatform::RenameFile(const std::u16string& from, const std::u16string& to) {
  long error = kErrorSuccess;
  const std::string args = Quote(from) + ", " + Quote(to);
  const auto source = Parse(from);
  const auto target = Parse(to);
  Node* node = nullptr;
  Node* folder = nullptr;
  // The checks run from the paths to the source to the target, and the first that fails gives the
  // error. The source is looked up without following it, so renaming a link moves the link and
  // leaves its target alone.
  if (Enter(Call::RenameFile, &error)) {
  } else if (!source || source->parts.empty() || !target || target->parts.empty() || target->folderOnly) {
    error = kErrorInvalidParameter;
  } else if (!(node = Find(*source, false))) {
    Path up = *source;
    up.parts.pop_back();
    Node* above = Find(up);
    error = above && above->folder ? kErrorFileNotFound : kErrorPathNotFound;
  } else if (node->folder) {
    error = kErrorAccessDenied;
  } else if (node->InUse()) {
    error = kErrorSharingViolation;
  } else if (target->drive != source->drive) {
    error = 17;  // ERROR_NOT_SAME_DEVICE: RenameFile never copies
  } else if (Find(*target, false)) {
    // A name held by a dead link counts as taken. So does the file's own name in other letters:
    // renaming a.txt to A.txt finds the source itself and ends here.
    error = kErrorAlreadyExists;
  } else {
    Path up = *target;
    up.parts.pop_back();
    folder = Find(up);
    if (!folder || !folder->folder) {
      error = kErrorPathNotFound;
    } else {
      // The node leaves the old map before its slot is erased, so it survives at the same address
      // with its data. The erase must also come before the new name is set, since it looks up the
      // slot by the old name.
      std::unique_ptr<Node> moved = std::move(node->parent->children[FoldCase(node->name)]);
      node->parent->children.erase(FoldCase(node->name));
      moved->name = target->parts.back();
      moved->parent = folder;
      folder->children[FoldCase(moved->name)] = std::move(moved);
    }
  }
  Log(Call::RenameFile, args, std::to_string(error));
  return error;
}

bool MemoryPlatform::DeleteAtReboot(const std::u16string& path) {
  const bool ok = !Enter(Call::DeleteAtReboot);
  // Only recorded, as the text given: the path is neither parsed nor checked, and the file stays
  // where it is.
  if (ok) rebootDeletions_.push_back(path);
  Log(Call::DeleteAtReboot, Quote(path), ok ? "true" : "false");
  return ok;
}

long MemoryPlatform::ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes,
                                   std::vector<std::uint8_t>& out) {
  // Cleared first, so the caller never sees old bytes after a failure. Links are followed, a file
  // of exactly maxBytes is still read, and a file that is merely locked can be read too.
  out.clear();
  long result = kErrorSuccess;
  const auto parsed = Parse(path);
  Node* node = nullptr;
  if (Enter(Call::ReadFileBytes, &result)) {
  } else if (!parsed || parsed->parts.empty()) {
    result = kErrorPathNotFound;
  } else if (!(node = Find(*parsed))) {
    Path up = *parsed;
    up.parts.pop_back();
    Node* above = Find(up);
    result = above && above->folder ? kErrorFileNotFound : kErrorPathNotFound;
  } else if (node->folder) {
    result = kErrorAccessDenied;
  } else if (parsed->folderOnly) {
    result = kErrorPathNotFound;
  } else if (node->writers > 0) {
    result = kErrorSharingViolation;  // a writer shares nothing
  } else if (node->data.size() > maxBytes) {
    result = kErrorFileTooLarge;
  } else {
    out = node->data;
  }
  Log(Call::ReadFileBytes, Quote(path) + ", " + std::to_string(maxBytes),
      result == kErrorSuccess ? "0 [" + std::to_string(out.size()) + " bytes]" : std::to_string(result));
  return result;
}

bool MemoryPlatform::FreeSpace(const std::u16string& dir, std::uint64_t& freeToCaller) {
  bool ok = false;
  if (!Enter(Call::FreeSpace)) {
    if (auto parsed = Parse(dir)) {
      Node* node = Find(*parsed);
      if (node && node->folder) {
        // The drive is taken from the path as written, so a folder reached through a link to
        // another drive reports the space of the drive that holds the link. The lookup cannot
        // throw, since Find has just found a node there. On failure freeToCaller keeps its old
        // value.
        freeToCaller = drives_.at(parsed->drive)->freeBytes;
        ok = true;
      }
    }
  }
  Log(Call::FreeSpace, Quote(dir), ok ? std::to_string(freeToCaller) : "false");
  return ok;
}

std::u16string MemoryPlatform::KnownFolderPath(KnownFolder folder) {
  // Stays empty on an injected fault, and also when SetKnownFolderPath has given the folder an
  // empty path, so a caller cannot tell the two apart.
  std::u16string result;
  if (!Enter(Call::KnownFolderPath)) {
    result = knownFolders_[folder];
  }
  Log(Call::KnownFolderPath, KnownFolderName(folder), Quote(result));
  return result;
}

LocalDate MemoryPlatform::Today() {
  // Called for the count alone.
  Enter(Call::Today);
  Log(Call::Today, "",
      std::to_string(today_.year) + "-" + std::to_string(today_.month) + "-" + std::to_string(today_.day));
  return today_;
}

bool MemoryPlatform::BroadcastEnvironmentChange() {
  const bool fail = Enter(Call::BroadcastEnvironmentChange);
  Log(Call::BroadcastEnvironmentChange, "", fail ? "false" : "true");
  return !fail;
}

void MemoryPlatform::NotifyAssociationsChanged() {
  // With no result to return, an injected fault changes nothing here but is still used up.
  Enter(Call::NotifyAssociationsChanged);
  Log(Call::NotifyAssociationsChanged, "", "");
}
namespace {

// A link's properties as the call log shows them: only those set.
std::string PropertiesText(const LinkProperties& p) {
  std::string text;
  if (!p.arguments.empty()) text += ", arguments " + Quote(p.arguments);
  if (!p.iconFile.empty()) text += ", icon " + Quote(p.iconFile) + "," + std::to_string(p.iconIndex);
  if (!p.description.empty()) text += ", description " + Quote(p.description);
  if (p.showCommand != 1) text += ", show " + std::to_string(p.showCommand);
  if (!p.appId.empty()) text += ", app id " + Quote(p.appId);
  return text;
}

}  // namespace

bool MemoryPlatform::SaveShellLink(const std::u16string& target, const std::u16string& workingDir,
                                   const std::u16string& linkFile, const LinkProperties& properties) {
  std::string args =
      Quote(target) + ", " + Quote(workingDir) + ", " + Quote(linkFile) + PropertiesText(properties);
  bool fail = Enter(Call::SaveShellLink);
  // Tested after Enter, so the call is counted, and a fault waiting for it is used up, even when
  // it throws for this reason.
  if (shellLinkUnavailable_) {
    Log(Call::SaveShellLink, args, "throws");
    throw Failure("The shell link object is not available");
  }
  bool ok = false;
  auto parsed = Parse(linkFile);
  if (!fail && parsed && !parsed->parts.empty() && !parsed->folderOnly) {
    Path folderPath = *parsed;
    folderPath.parts.pop_back();
    Node* folder = Find(folderPath);
    if (folder && folder->folder) {
      Node* file = Followed(Entry(*folder, parsed->parts.back()));
      if (file && !file->folder && !file->readOnly && !file->InUse()) {
        // A saved shell link is an ordinary file with no bytes and a record beside it. Opening the
        // file for writing or seeding it with AddFile drops the record again.
        file->data.clear();
        file->link = ShellLinkRecord{target, workingDir, properties};
        ok = true;
      }
    }
  }
  Log(Call::SaveShellLink, args, ok ? "true" : "false");
  return ok;
}

bool MemoryPlatform::RunsElevated() {
  // A fault reads as not elevated. Enter stands first in the condition so that the call is counted
  // whatever elevated_ says.
  const bool result = !Enter(Call::RunsElevated) && elevated_;
  Log(Call::RunsElevated, "", result ? "true" : "false");
  return result;
}

long MemoryPlatform::StartProgram(const std::u16string& file, const std::u16string& arguments,
                                  const std::u16string& workingDir, StartAs as) {
  const std::string args = Quote(file) + ", " + Quote(arguments) + ", " + Quote(workingDir) + ", " +
                           (as == StartAs::DesktopUser ? "as the desktop's user" : "as the caller");
  long error = kErrorSuccess;
  if (!Enter(Call::StartProgram, &error)) {
    // The missing desktop is reported before the missing file, so a call with both problems gives
    // kErrorNotFound.
    if (as == StartAs::DesktopUser && !desktopShell_) {
      error = kErrorNotFound;
    } else if (!FileExists(file)) {
      error = kErrorFileNotFound;
    } else {
      // Nothing is run; the request is kept as a record. A failed start leaves none, unlike
      // RunAndWait, which records before it can fail.
      started_.push_back({file, arguments, workingDir, as});
    }
  }
  Log(Call::StartProgram, args, std::to_string(error));
  return error;
}

// --- Programs holding files -------------------------------------------------------------

class MemoryPlatform::Session : public RestartSession {
 public:
  // The id is how a session knows its own work: CloseHolders writes it into stoppedBy of the
  // programs it stops, and RestartClosed starts only those, so one session does not restart what
  // another has closed.
  Session(MemoryPlatform& os, std::uint64_t id) : os_(os), id_(id) {}

  long RegisterFiles(const std::vector<std::u16string>& files) override {
    long error = 0;
    const std::string args = std::to_string(files.size()) + " files";
    if (os_.Enter(Call::RegisterFiles, &error)) {
      os_.Log(Call::RegisterFiles, args, std::to_string(error));
      return error;
    }
    // Paths add up over several calls and need not exist. A bad path ends the call at once, but
    // those before it in the list stay registered.
    for (const std::u16string& file : files) {
      const std::optional<Path> path = os_.Parse(file);
      if (!path) {
        os_.Log(Call::RegisterFiles, args, std::to_string(kErrorInvalidParameter));
        return kErrorInvalidParameter;
      }
      registered_.push_back(*path);
    }
    os_.Log(Call::RegisterFiles, args, "0");
    return kErrorSuccess;
  }

  long ListHolders(std::vector<FileHolder>& out) override {
    out.clear();
    long error = 0;
    if (os_.Enter(Call::ListHolders, &error)) {
      os_.Log(Call::ListHolders, "", std::to_string(error));
      return error;
    }
    for (std::size_t i = 0; i < os_.holders_.size(); ++i) {
      const Holder& h = os_.holders_[i];
      // Shows running programs and those this session has stopped, the latter with running false.
      // A program stopped by another session is left out.
      if (!Concerns(h) || (!h.running && h.stoppedBy != id_)) continue;
      out.push_back({h.processId, h.name, h.options.service, h.options.critical, h.options.restartable, h.running});
    }
    os_.Log(Call::ListHolders, "", "0 [" + std::to_string(out.size()) + " programs]");
    return kErrorSuccess;
  }

  long CloseHolders() override {
    long error = 0;
    if (os_.Enter(Call::CloseHolders, &error)) {
      os_.Log(Call::CloseHolders, "", std::to_string(error));
      return error;
    }
    // Set even if some program then refuses, so that RestartClosed may bring back the ones that
    // did close. An injected fault returns before this point, and RestartClosed then still counts
    // as out of order.
    closed_ = true;
    long result = kErrorSuccess;
    for (std::size_t i = 0; i < os_.holders_.size(); ++i) {
      Holder& h = os_.holders_[i];
      if (!h.running || !Concerns(h)) continue;
      // A refusal does not end the loop. With three holders of which the second refuses, the first
      // and third are stopped and the result is kErrorFailShutdown.
      if (h.options.refusesToClose || h.options.critical) {
        result = kErrorFailShutdown;
        continue;
      }
      h.running = false;
      h.stoppedBy = id_;
      os_.HoldFiles(i, false);
    }
    os_.Log(Call::CloseHolders, "", std::to_string(result));
    return result;
  }

  long RestartClosed() override {
    long error = 0;
    if (os_.Enter(Call::RestartClosed, &error)) {
      os_.Log(Call::RestartClosed, "", std::to_string(error));
      return error;
    }
    if (!closed_) {
      os_.Log(Call::RestartClosed, "", "776");
      return 776;  // ERROR_REQUEST_OUT_OF_SEQUENCE
    }
    for (std::size_t i = 0; i < os_.holders_.size(); ++i) {
      Holder& h = os_.holders_[i];
      // A program that cannot be restarted stays stopped and keeps its stoppedBy, so ListHolders
      // goes on showing it. Those started again are reset to 0, so a second call finds nothing to
      // do and still succeeds.
      if (h.running || h.stoppedBy != id_ || !h.options.restartable) continue;
      h.running = true;
      h.stoppedBy = 0;
      ++h.restarts;
      os_.HoldFiles(i, true);
    }
    os_.Log(Call::RestartClosed, "", "0");
    return kErrorSuccess;
  }

 private:
  // Compares paths, not nodes: a file registered through a link does not match a program that
  // holds it under its real path, and registering a folder does not cover the files in it.
  bool Concerns(const Holder& h) const {
    for (const Path& held : h.files)
      for (const Path& file : registered_)
        if (SamePlace(held, file)) return true;
    return false;
  }

  MemoryPlatform& os_;
  std::uint64_t id_;
  std::vector<Path> registered_;
  bool closed_ = false;
};

long MemoryPlatform::StartRestartSession(std::unique_ptr<RestartSession>& out) {
  // Emptied first, so the caller holds no session after a failure.
  out.reset();
  long error = 0;
  if (Enter(Call::StartRestartSession, &error)) {
    Log(Call::StartRestartSession, "", std::to_string(error));
    return error;
  }
  if (restartManagerUnavailable_) {
    Log(Call::StartRestartSession, "", std::to_string(kErrorModNotFound));
    return kErrorModNotFound;
  }
  const std::uint64_t id = nextSession_++;
  out = std::make_unique<Session>(*this, id);
  Log(Call::StartRestartSession, "", "0 [session " + std::to_string(id) + "]");
  return kErrorSuccess;
}

long MemoryPlatform::RunAndWait(const std::u16string& verb, const std::u16string& file,
                                const std::u16string& parameters, std::uint32_t& exitCode) {
  exitCode = 0;
  // Recorded before Enter, so programStarts_ also lists attempts that an injected fault then
  // fails. No program runs: the exit code is the preset one.
  programStarts_.push_back({verb, file, parameters});
  const std::string args = Quote(verb) + ", " + Quote(file) + ", " + Quote(parameters);
  long error = 0;
  if (Enter(Call::RunAndWait, &error)) {
    Log(Call::RunAndWait, args, std::to_string(error));
    return error;
  }
  exitCode = programExitCode_;
  Log(Call::RunAndWait, args, "0 [exit " + std::to_string(exitCode) + "]");
  return kErrorSuccess;
}

bool MemoryPlatform::SamePlace(const Path& a, const Path& b) {
  if (a.drive != b.drive || a.parts.size() != b.parts.size()) return false;
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (!SameNameIgnoringCase(a.parts[i], b.parts[i])) return false;
  return true;
}

std::uint32_t MemoryPlatform::AddFileHolder(const std::u16string& name, const std::vector<std::u16string>& files,
                                            HolderOptions options) {
  Holder holder;
  // Ids follow the position in holders_: the first program is 1000, the third 1002. They stay
  // unique only because holders are added and not removed.
  holder.processId = static_cast<std::uint32_t>(1000 + holders_.size());
  holder.name = name;
  holder.options = options;
  for (const std::u16string& file : files) {
    // Throws unless something is already at the path, so files must be seeded before their
    // holders. The holder joins the list after all its files have passed, so a bad one leaves no
    // half-added program. It also means that the Parse below has a value.
    Node* node = SeedNode(file);
    if (node->folder) throw std::invalid_argument("a folder is at " + Quote(file));
    holder.files.push_back(*Parse(file));
  }
  holders_.push_back(std::move(holder));
  HoldFiles(holders_.size() - 1, true);
  return holders_.back().processId;
}

// Locks or unlocks the files of one program. If two running programs hold the same file, closing
// the first leaves it locked because the second is found below; closing the second unlocks it.
// Files that are gone by now are skipped.
void MemoryPlatform::HoldFiles(std::size_t at, bool hold) {
  for (const Path& file : holders_[at].files) {
    Node* node = Find(file);
    if (!node || node->folder) continue;
    bool heldElsewhere = false;
    // The search matters only when letting go; with hold true the loop ends before its first step.
    // The program itself is passed over, as it is the one releasing.
    for (std::size_t i = 0; i < holders_.size() && !hold && !heldElsewhere; ++i) {
      if (i == at || !holders_[i].running) continue;
      for (const Path& other : holders_[i].files) heldElsewhere = heldElsewhere || SamePlace(other, file);
    }
    // There is one flag for both kinds of lock, so letting go also ends a lock put on the file
    // with SetLocked.
    if (!heldElsewhere) node->locked = hold;
  }
}

const MemoryPlatform::Holder& MemoryPlatform::HolderOf(std::uint32_t processId) const {
  for (const Holder& h : holders_)
    if (h.processId == processId) return h;
  throw std::invalid_argument("no program has process id " + std::to_string(processId));
}

bool MemoryPlatform::HolderRunning(std::uint32_t processId) const { return HolderOf(processId).running; }

int MemoryPlatform::HolderRestarts(std::uint32_t processId) const { return HolderOf(processId).restarts; }

// --- Seeding ----------------------------------------------------------------------------

void MemoryPlatform::AddKey(KeyHandle root, const std::u16string& path) {
  // The path is taken as it stands, without InView: seeding and inspection name the 32-bit keys in
  // full, as in "Software\Wow6432Node\App". A root that carries the view flag is not found and is
  // refused.
  auto key = Root(root);
  if (!key || WalkKey(key, path, Missing::kCreate, key) != kErrorSuccess) {
    throw std::invalid_argument("AddKey: bad root or path " + Quote(path));
  }
}

void MemoryPlatform::AddValue(KeyHandle root, const std::u16string& path, const std::u16string& name,
                              std::uint32_t type, const std::vector<std::uint8_t>& data) {
  auto key = Root(root);
  if (!key || WalkKey(key, path, Missing::kCreate, key) != kErrorSuccess) {
    throw std::invalid_argument("AddValue: bad root or path " + Quote(path));
  }
  key->values[FoldCase(name)] = {name, {type, data}};
}

void MemoryPlatform::AddTextValue(KeyHandle root, const std::u16string& path, const std::u16string& name,
                                  const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    // Stored as UTF-16, low byte first, and closed with a two-byte zero: "A" becomes 41 00 00 00.
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  AddValue(root, path, name, kRegSz, bytes);
}

void MemoryPlatform::AddDwordValue(KeyHandle root, const std::u16string& path, const std::u16string& name,
                                   std::uint32_t value) {
  // Low byte first: 0x12345678 is stored as 78 56 34 12.
  AddValue(root, path, name, kRegDword,
           {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void MemoryPlatform::AddFolder(const std::u16string& path) {
  auto parsed = Parse(path);
  if (!parsed || !MakeFolders(*parsed)) throw std::invalid_argument("AddFolder: cannot make " + Quote(path));
}

void MemoryPlatform::AddFile(const std::u16string& path, const std::vector<std::uint8_t>& contents) {
  // Missing folders are made on the way. The checks of the platform calls do not apply, so the
  // contents of a read-only or locked file are replaced as well, and a link at the path passes
  // them on to its target.
  auto parsed = Parse(path);
  if (!parsed || parsed->parts.empty() || parsed->folderOnly) {
    throw std::invalid_argument("AddFile: bad path " + Quote(path));
  }
  Path folderPath = *parsed;
  folderPath.parts.pop_back();
  Node* folder = MakeFolders(folderPath);
  if (!folder) throw std::invalid_argument("AddFile: cannot make the folder of " + Quote(path));
  Node* file = Followed(Entry(*folder, parsed->parts.back()));
  if (!file || file->folder) throw std::invalid_argument("AddFile: no file can be at " + Quote(path));
  file->data = contents;
  file->link.reset();
}

void MemoryPlatform::AddLink(const std::u16string& path, const std::u16string& target, bool folder) {
  auto at = Parse(path);
  auto to = Parse(target);
  if (!at || at->parts.empty() || !to)
    throw std::invalid_argument("AddLink: bad path or target " + Quote(path));
  Path up = *at;
  up.parts.pop_back();
  up.folderOnly = false;
  Node* parent = MakeFolders(up);
  if (!parent) throw std::invalid_argument("AddLink: cannot make the folder of " + Quote(path));
  auto link = std::make_unique<Node>();
  link->name = at->parts.back();
  // The link has to say itself whether it stands for a folder, because its target may not exist.
  // That flag is what attributes and removal go by.
  link->folder = folder;
  link->parent = parent;
  to->folderOnly = false;  // a trailing separator on the target says nothing of the link
  link->linkTo = std::move(*to);
  // An entry already under that name is replaced, along with everything below it.
  parent->children[FoldCase(link->name)] = std::move(link);
}

void MemoryPlatform::AddFolderLink(const std::u16string& path, const std::u16string& target) {
  AddLink(path, target, true);
}

void MemoryPlatform::AddFileLink(const std::u16string& path, const std::u16string& target) {
  AddLink(path, target, false);
}

MemoryPlatform::Node* MemoryPlatform::SeedNode(const std::u16string& path) {
  // Follows links, so SetReadOnly and SetLocked on a link change its target and not the link.
  Node* node = Find(path);
  if (!node) throw std::invalid_argument("nothing is at " + Quote(path));
  return node;
}

void MemoryPlatform::SetReadOnly(const std::u16string& path, bool readOnly) {
  SeedNode(path)->readOnly = readOnly;
}

void MemoryPlatform::SetLocked(const std::u16string& path, bool locked) { SeedNode(path)->locked = locked; }

void MemoryPlatform::AddDrive(char16_t letter, std::uint64_t freeBytes) {
  char16_t drive = UpperDrive(letter);
  if (!drive) throw std::invalid_argument("AddDrive: not a drive letter");
  auto& slot = drives_[drive];
  // For a drive that is already there only the free space changes; its files stay.
  if (!slot) {
    slot = std::make_unique<Drive>();
    slot->root.folder = true;
    slot->root.name = std::u16string(1, drive) + u":";
  }
  slot->freeBytes = freeBytes;
}

void MemoryPlatform::SetFreeSpace(char16_t letter, std::uint64_t freeBytes) {
  auto it = drives_.find(UpperDrive(letter));
  if (it == drives_.end()) throw std::invalid_argument("SetFreeSpace: no such drive");
  it->second->freeBytes = freeBytes;
}

void MemoryPlatform::SetCurrentFolder(const std::u16string& path) {
  // Checked before Parse, which would resolve "Apps" or "C:Apps" against the very folder being
  // replaced. "C:" is refused as too short. The folder itself need not exist.
  if (path.size() < 3 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) {
    throw std::invalid_argument("SetCurrentFolder: not an absolute path");
  }
  auto parsed = Parse(path);
  if (!parsed) throw std::invalid_argument("SetCurrentFolder: bad path");
  currentFolder_ = *parsed;
}

void MemoryPlatform::SetToday(LocalDate date) { today_ = date; }

void MemoryPlatform::SetKnownFolderPath(KnownFolder folder, const std::u16string& path) {
  knownFolders_[folder] = path;
}

void MemoryPlatform::SeedStandardMachine() {
  static const std::u16string kShellFolders =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // The paths are read as they are now, so any SetKnownFolderPath has to come before this call. An
  // empty path skips that folder, with its registry value if it has one here.
  const std::u16string& commonPrograms = knownFolders_[KnownFolder::CommonPrograms];
  const std::u16string& publicDesktop = knownFolders_[KnownFolder::PublicDesktop];
  if (!commonPrograms.empty()) {
    AddFolder(commonPrograms);
    AddTextValue(kHkeyLocalMachine, kShellFolders, u"Common Programs", commonPrograms);
  }
  if (!publicDesktop.empty()) {
    AddFolder(publicDesktop);
    AddTextValue(kHkeyLocalMachine, kShellFolders, u"Common Desktop", publicDesktop);
  }
  // These get a folder but no registry value. The Program Files folders are not in the list, so
  // they do not exist until something creates them.
  for (const KnownFolder folder : {KnownFolder::Programs, KnownFolder::Desktop, KnownFolder::RoamingAppData,
                                   KnownFolder::LocalAppData, KnownFolder::ProgramData}) {
    if (!knownFolders_[folder].empty()) AddFolder(knownFolders_[folder]);
  }
}

// --- Inspection -------------------------------------------------------------------------

std::shared_ptr<MemoryPlatform::Key> MemoryPlatform::FindKey(KeyHandle root,
                                                             const std::u16string& path) const {
  auto key = Root(root);
  if (!key || WalkKey(key, path, Missing::kFail, key) != kErrorSuccess) return nullptr;
  return key;
}

bool MemoryPlatform::KeyExists(KeyHandle root, const std::u16string& path) const {
  return FindKey(root, path) != nullptr;
}

std::optional<RegistryValue> MemoryPlatform::GetValue(KeyHandle root, const std::u16string& path,
                                                      const std::u16string& name) const {
  auto key = FindKey(root, path);
  if (!key) return std::nullopt;
  auto it = key->values.find(FoldCase(name));
  if (it == key->values.end()) return std::nullopt;
  return it->second.value;
}

std::vector<std::u16string> MemoryPlatform::SubkeyNames(KeyHandle root, const std::u16string& path) const {
  std::vector<std::u16string> names;
  if (auto key = FindKey(root, path)) {
    // Lists the names as written but in the order of their folded form, whatever the order of
    // creation.
    for (const auto& [folded, sub] : key->subkeys) names.push_back(sub->name);
  }
  return names;
}

std::vector<std::u16string> MemoryPlatform::ValueNames(KeyHandle root, const std::u16string& path) const {
  std::vector<std::u16string> names;
  if (auto key = FindKey(root, path)) {
    for (const auto& [folded, value] : key->values) names.push_back(value.name);
  }
  return names;
}

bool MemoryPlatform::FileExists(const std::u16string& path) const {
  // Follows links: a link to a folder, or one that leads nowhere, gives false. StartProgram uses
  // this too, so its check adds no line of its own to the log.
  Node* node = Find(path);
  return node && !node->folder;
}

std::optional<std::vector<std::uint8_t>> MemoryPlatform::FileContents(const std::u16string& path) const {
  Node* node = Find(path);
  // No value means that no file is there; an empty file gives an empty vector.
  if (!node || node->folder) return std::nullopt;
  return node->data;
}

std::vector<std::u16string> MemoryPlatform::FolderEntries(const std::u16string& path) const {
  std::vector<std::u16string> names;
  Node* node = Find(path);
  if (node && node->folder) {
    for (const auto& [folded, child] : node->children) names.push_back(child->name);
  }
  return names;
}

std::optional<std::u16string> MemoryPlatform::FolderDescriptor(const std::u16string& path) const {
  Node* node = Find(path);
  if (!node || !node->folder) return std::nullopt;
  // Empty too for a folder made without CreateProtectedFolder, so no value does not prove that the
  // folder is missing.
  return node->descriptor;
}

std::optional<ShellLinkRecord> MemoryPlatform::LinkAt(const std::u16string& path) const {
  Node* node = Find(path);
  if (!node || node->folder) return std::nullopt;
  return node->link;
}

std::map<std::u16string, ShellLinkRecord> MemoryPlatform::Links() const {
  std::map<std::u16string, ShellLinkRecord> links;
  // The lambda takes itself as an argument because it cannot name itself while its own type is
  // still being deduced. Snapshot does the same.
  auto walk = [&](auto& self, const Node& node, const std::u16string& path) -> void {
    for (const auto& [folded, child] : node.children) {
      std::u16string full = path + u"\\" + child->name;
      if (child->link) links[full] = *child->link;
      // A folder link has no children of its own, so the walk ends there: a shell link is listed
      // once, under its real path, and a circle of links cannot trap the walk.
      if (child->folder) self(self, *child, full);
    }
  };
  for (const auto& [letter, drive] : drives_) walk(walk, drive->root, drive->root.name);
  return links;
}

// Writes the machine as text for comparing. The maps run by folded name and the roots in a fixed
// order, so the order of creation makes no difference. Free space, locks, folder descriptors and
// open handles do not appear, so a change in those alone leaves the text equal.
std::string MemoryPlatform::Snapshot() const {
  std::string out = "[registry]\n";
  auto walkKey = [&](auto& self, const Key& key, const std::string& path) -> void {
    out += path + "\n";
    for (const auto& [folded, named] : key.values) {
      const auto& v = named.value;
      // A value with an empty name is shown as @, without quotes, which keeps it apart from a
      // value really named "@".
      out += "  " + (named.name.empty() ? std::string("@") : Quote(named.name)) + " " +
             RegistryTypeName(v.type) + " [" + HexBytes(v.data.data(), v.data.size()) + "]\n";
    }
    for (const auto& [folded, sub] : key.subkeys) self(self, *sub, path + "\\" + Utf16ToUtf8(sub->name));
  };
  for (KeyHandle root :
       {kHkeyClassesRoot, kHkeyCurrentConfig, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers}) {
    walkKey(walkKey, *roots_.at(root), RootName(root));
  }
  out += "[files]\n";
  auto walkNode = [&](auto& self, const Node& node, const std::string& path) -> void {
    for (const auto& [folded, child] : node.children) {
      std::string full = path + "\\" + Utf16ToUtf8(child->name);
      std::string flags = child->readOnly ? " read-only" : "";
      // Tested before folder, since a folder link has both. It is printed as an arrow to its
      // target and not entered, so the target's files appear once, under their own path.
      if (child->linkTo) {
        std::string target = std::string(1, static_cast<char>(child->linkTo->drive)) + ":";
        for (const auto& part : child->linkTo->parts) target += "\\" + Utf16ToUtf8(part);
        out += full + (child->folder ? "\\" : "") + " -> " + target + flags + "\n";
      } else if (child->folder) {
        out += full + "\\" + flags + "\n";
        self(self, *child, full);
      } else {
        out +=
            full + " " + std::to_string(child->data.size()) + " bytes fnv " + Hex(Fnv1a(child->data)) + flags;
        if (child->link) {
          // Only target and working folder are shown; arguments, icon and the other properties are
          // not, and have to be compared through LinkAt or Links.
          out += " link " + Quote(child->link->target) + " in " + Quote(child->link->workingDir);
        }
        out += "\n";
      }
    }
  };
  for (const auto& [letter, drive] : drives_) {
    std::string root = Utf16ToUtf8(drive->root.name);
    out += root + "\\\n";
    walkNode(walkNode, drive->root, root);
  }
  return out;
}

}  // namespace instkit::platform
