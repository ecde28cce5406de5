/*
 * Carries out the platform's registry, file, folder, shell link and Restart Manager operations by
 * direct Win32 calls. Registry keys travel as KeyHandle numbers: OpenKey and CreateKey copy the
 * parent's kKeyView32 bit onto the handle they give out, and ToHkey strips it again before a call.
 * File and folder calls take their paths through ExtendedPath, while SaveShellLink gives the link
 * object plain ones where it can. Most methods answer with a Win32 error code or a bool; the file
 * writer and the creation of the shell link object throw Failure instead. OpenFileForWriting and
 * StartRestartSession hand the caller an object that owns its file or session.
 */
#include "platform/win32/win32_platform.h"

#include <objbase.h>
#include <objidl.h>
#include <propsys.h>
#include <restartmanager.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "base/wide.h"
#include "platform/win32/extended_path.h"
#include "platform/win32/handles.h"

namespace instkit::platform::win32 {

namespace {

// KnownFolderPath and SaveShellLink cast between wchar_t and char16_t pointers without converting
// anything, which needs both to have the same width; a 32-bit wchar_t has to stop the build here.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 texts are UTF-16");

// The few GUIDs used here are defined here: libuuid keeps nearly all of its GUIDs in one
// object, so taking a single one from it would bring some 40 KB into every program.
constexpr CLSID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidPropertyStore = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
// System.AppUserModel.ID
constexpr PROPERTYKEY kKeyAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
// KnownFolderId maps the enumerators to these constants; a new KnownFolder needs both a constant
// here and a case there.
constexpr KNOWNFOLDERID kFolderCommonPrograms = {
    0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
constexpr KNOWNFOLDERID kFolderPublicDesktop = {
    0xC4AA340D, 0xF20F, 0x4863, {0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25}};
constexpr KNOWNFOLDERID kFolderProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
constexpr KNOWNFOLDERID kFolderProgramFilesX86 = {
    0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
constexpr KNOWNFOLDERID kFolderPrograms = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr KNOWNFOLDERID kFolderDesktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr KNOWNFOLDERID kFolderUserProgramFiles = {
    0x5CD7AEE2, 0x2219, 0x4A67, {0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB}};
constexpr KNOWNFOLDERID kFolderRoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr KNOWNFOLDERID kFolderLocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr KNOWNFOLDERID kFolderProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
// SHGetKnownFolderPath's flag: the path, whether the folder exists or not.
constexpr DWORD kKnownFolderDontVerify = 0x00004000;

// ProgramData leaves the switch and is returned below it, so every path returns something. An
// enumerator added without a case would therefore also come out as ProgramData.
const KNOWNFOLDERID& KnownFolderId(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::CommonPrograms:
      return kFolderCommonPrograms;
    case KnownFolder::PublicDesktop:
      return kFolderPublicDesktop;
    case KnownFolder::ProgramFiles:
      return kFolderProgramFiles;
    case KnownFolder::ProgramFilesX86:
      return kFolderProgramFilesX86;
    case KnownFolder::Programs:
      return kFolderPrograms;
    case KnownFolder::Desktop:
      return kFolderDesktop;
    case KnownFolder::UserProgramFiles:
      return kFolderUserProgramFiles;
    case KnownFolder::RoamingAppData:
      return kFolderRoamingAppData;
    case KnownFolder::LocalAppData:
      return kFolderLocalAppData;
    case KnownFolder::ProgramData:
      break;
  }
  return kFolderProgramData;
}

// The predefined roots run from HKEY_CLASSES_ROOT (0x80000000) to HKEY_DYN_DATA (0x80000006). The
// value is compared as it stands, so callers strip kKeyView32 first.
bool IsRootValue(KeyHandle key) { return key >= 0x80000000u && key <= 0x80000006u; }

// The error comes in as a parameter so that the caller reads GetLastError before the conversion
// and the string building here can change it. Error 5 on C:\a.txt gives "C:\a.txt" (error 5),
// quotes included.
std::string Describe(const std::u16string& path, DWORD error) {
  return "\"" + Utf16ToUtf8(path) + "\" (error " + std::to_string(error) + ")";
}

// The short (8.3) form of an existing path, in the normal form; empty when the system
// has none.
std::u16string ShortForm(const std::u16string& path) {
  // The extended form lets the system accept a path longer than MAX_PATH, which is the case
  // SaveShellLink calls this for.
  const std::u16string extended = ExtendedPath(path);
  // The 8 extra characters are the length of the longest prefix removed below, \\?\UNC\.
  std::wstring shortPath(MAX_PATH + 8, L'\0');
  const DWORD length =
      GetShortPathNameW(WidePtr(extended), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  // On success the length excludes the terminator and is smaller than the buffer; a larger value
  // is the size that would have been needed. Both that and 0 count as having no short form.
  if (length == 0 || length >= shortPath.size()) return {};
  shortPath.resize(length);
  std::u16string result = ToU16(shortPath);
  // The UNC prefix has to be tested first, since it also begins with \\?\. \\?\UNC\srv\share
  // becomes \\srv\share, whereas the second test alone would leave UNC\srv\share; \\?\C:\PROGRA~1
  // becomes C:\PROGRA~1.
  if (result.starts_with(u"\\\\?\\UNC\\")) return u"\\\\" + result.substr(8);
  if (result.starts_with(u"\\\\?\\")) return result.substr(4);
  return result;
}

// Owns the open file; the path is kept only for messages. Closing can fail, and Close is where
// that is reported, so a caller that must know the file is complete calls it before dropping the
// writer.
class Win32FileWriter : public FileWriter {
 public:
  Win32FileWriter(UniqueHandle file, std::u16string path) : file_(std::move(file)), path_(std::move(path)) {}

  void Write(const std::uint8_t* data, std::size_t size) override {
    if (!file_) throw Failure("Cannot write file \"" + Utf16ToUtf8(path_) + "\": it is closed");
    // Blocks are at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. A size of 0 writes nothing and
    // succeeds.
    while (size > 0) {
      // WriteFile takes a 32-bit count; write large blocks in pieces.
      const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      // A short count is a failure too, so data and size move on only past a block that was
      // written whole.
      if (!WriteFile(file_.get(), data, chunk, &written, nullptr) || written != chunk) {
        throw Failure("Cannot write file " + Describe(path_, GetLastError()));
      }
      data += chunk;
      size -= chunk;
    }
  }

  // Meant to be called before the first Write: it asks for disk space without lengthening the
  // file, but an allocation smaller than what is already written would cut the file off.
  void Reserve(std::uint64_t size) override {
    if (!file_) return;
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    SetFileInformationByHandle(file_.get(), FileAllocationInfo, &room, sizeof(room));  // a hint only
  }

  // Does nothing when no handle is held, so a second call is harmless.
  void Close() override {
    if (file_ && !file_.Close()) throw Failure("Cannot close file " + Describe(path_, GetLastError()));
  }

 private:
  UniqueHandle file_;
  std::u16string path_;
};

}  // namespace

// The view bit is the program's own mark and no part of a real handle, so it goes before the value
// reaches Windows.
HKEY ToHkey(KeyHandle key) {
  key &= ~kKeyView32;
  if (IsRootValue(key)) {
    // The detour through the signed LONG extends the sign, because that is how the predefined
    // roots are defined on 64-bit Windows: 0x80000002 becomes 0xFFFFFFFF80000002,
    // HKEY_LOCAL_MACHINE. Widened without the sign it would not be that root.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(key))));
  }
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(key));
}

// The reverse of ToHkey: a root is cut back to its low 32 bits, so 0xFFFFFFFF80000002 becomes
// 0x80000002 and IsRootValue recognises it. Other handles keep their full value.
KeyHandle FromHkey(HKEY key) {
  if (IsPredefinedKey(key)) return static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(key));
  return static_cast<KeyHandle>(reinterpret_cast<ULONG_PTR>(key));
}

// A parent carrying kKeyView32 is opened in the 32-bit registry view, and the result carries the
// bit too, so the whole chain of keys below it stays in that view.
long Win32Platform::OpenKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                            KeyHandle& out) {
  HKEY key = nullptr;
  const KeyHandle view = parent & kKeyView32;
  const LONG result =
      RegOpenKeyExW(ToHkey(parent), WidePtr(sub), 0, access | (view != 0 ? KEY_WOW64_32KEY : 0), &key);
  // On failure out is 0, so no stale handle is left for the caller to use or close.
  out = result == ERROR_SUCCESS ? FromHkey(key) | view : 0;
  return result;
}

// Opens the key when it exists already and creates it otherwise; which of the two happened is not
// passed on. The 32-bit view is inherited as in OpenKey, and a created key outlives a restart
// (REG_OPTION_NON_VOLATILE).
long Win32Platform::CreateKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                              KeyHandle& out) {
  HKEY key = nullptr;
  const KeyHandle view = parent & kKeyView32;
  const LONG result = RegCreateKeyExW(ToHkey(parent), WidePtr(sub), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      access | (view != 0 ? KEY_WOW64_32KEY : 0), nullptr, &key, nullptr);
  out = result == ERROR_SUCCESS ? FromHkey(key) | view : 0;
  return result;
}

// type, data and size may each be null. With data null and size given, the call only reports the
// bytes needed; the usual order is to ask for the size, make the buffer and call again.
long Win32Platform::QueryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type,
                               std::uint8_t* data, std::uint32_t* size) {
  DWORD t = 0;
  // Goes in as the capacity of data in bytes and comes back as the size of the value, which with
  // ERROR_MORE_DATA is larger than the buffer.
  DWORD n = size ? *size : 0;
  const LONG result =
      RegQueryValueExW(ToHkey(key), WidePtr(name), nullptr, type ? &t : nullptr, data, size ? &n : nullptr);
  if (type) *type = t;
  if (size) *size = n;
  return result;
}

// The size is in bytes and goes through unchanged, so for a text it has to include the terminator:
// "abc" as REG_SZ is 8 bytes. The view needs no flag here, since the open handle already settles
// it.
long Win32Platform::SetValue(KeyHandle key, const std::u16string& name, std::uint32_t type,
                             const std::uint8_t* data, std::uint32_t size) {
  return RegSetValueExW(ToHkey(key), WidePtr(name), 0, type, data, size);
}

long Win32Platform::DeleteValue(KeyHandle key, const std::u16string& name) {
  return RegDeleteValueW(ToHkey(key), WidePtr(name));
}

// The subkey is looked up by name, so the view matters again, and RegDeleteKeyW has no parameter
// for it. Either call refuses a key that still has subkeys: callers delete from the deepest level
// up.
long Win32Platform::DeleteKey(KeyHandle parent, const std::u16string& sub) {
  if ((parent & kKeyView32) != 0) return RegDeleteKeyExW(ToHkey(parent), WidePtr(sub), KEY_WOW64_32KEY, 0);
  return RegDeleteKeyW(ToHkey(parent), WidePtr(sub));
}

// Each handle from OpenKey or CreateKey is closed here. The view bit is taken off before the test,
// so a root marked for the 32-bit view still counts as a root.
long Win32Platform::CloseKey(KeyHandle key) {
  if (IsRootValue(key & ~kKeyView32)) return ERROR_SUCCESS;  // the roots stay open for the whole process
  return RegCloseKey(ToHkey(key));
}

// Either pointer may be null, and on failure neither target is written. Only direct subkeys are
// counted, not those further down.
long Win32Platform::QueryKeyCounts(KeyHandle key, std::uint32_t* subkeys, std::uint32_t* values) {
  DWORD keys = 0;
  DWORD named = 0;
  const LONG result = RegQueryInfoKeyW(ToHkey(key), nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                                       &named, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) {
    if (subkeys) *subkeys = keys;
    if (values) *values = named;
  }
  return result;
}

// A failure gives INVALID_FILE_ATTRIBUTES without the reason; ReadAttributes returns the error as
// well.
std::uint32_t Win32Platform::GetAttributes(const std::u16string& path) {
  return GetFileAttributesW(WidePtr(ExtendedPath(path)));
}

long Win32Platform::ReadAttributes(const std::u16string& path, std::uint32_t& attributes) {
  attributes = GetFileAttributesW(WidePtr(ExtendedPath(path)));
  if (attributes != INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  // The query has failed at this point, so an error of 0 is replaced: passed on, it would read as
  // ERROR_SUCCESS.
  return error != ERROR_SUCCESS ? static_cast<long>(error) : ERROR_INVALID_FUNCTION;
}

// Windows refuses to delete a file marked read-only, so that attribute has to be cleared
// beforehand.
bool Win32Platform::RemoveFile(const std::u16string& path) {
  return DeleteFileW(WidePtr(ExtendedPath(path))) != FALSE;
}

// Succeeds only for an empty folder; the contents have to be removed first.
bool Win32Platform::RemoveFolder(const std::u16string& path) {
  return RemoveDirectoryW(WidePtr(ExtendedPath(path))) != FALSE;
}

bool Win32Platform::FolderExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(WidePtr(ExtendedPath(path)));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the folder with all its missing parents; true when the folder is there at the end, whether
// made now or earlier. Slashes are turned into backslashes first, because the search for levels
// below looks only for those.
bool Win32Platform::CreateFolders(const std::u16string& path) {
  std::u16string p = path;
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  // Skip the part that cannot be created: "C:\", "\", or "\\server\share\".
  std::size_t start = 0;
  // "C:\a" starts at 3 and the drive-relative "C:a" at 2, so the drive itself is not taken for a
  // level to create.
  if (p.size() >= 2 && p[1] == u':') {
    start = p.size() >= 3 && p[2] == u'\\' ? 3 : 2;
  } else if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    const std::size_t server = p.find(u'\\', 2);
    // For \\srv\share\x the separators are found at 5 and 11, so start is 12, at the x. Without a
    // server separator the search is skipped, as npos + 1 would wrap to 0 and search from the
    // front. A bare \\srv\share leaves start at the end and nothing to create.
    const std::size_t share = server == std::u16string::npos ? server : p.find(u'\\', server + 1);
    start = share == std::u16string::npos ? p.size() : share + 1;
  } else if (!p.empty() && p[0] == u'\\') {
    start = 1;
  }
  // Most folders are made below one that exists: one call makes them.
  std::size_t end = p.size();
  while (end > start && p[end - 1] == u'\\') --end;
  // Fails when a parent is missing or the folder exists already; both cases go on to the loop.
  if (end > start && CreateDirectoryW(WidePtr(ExtendedPath(p.substr(0, end))), nullptr)) return true;
  // Otherwise each level in turn; a level that exists already fails harmlessly.
  for (std::size_t i = start; i <= p.size(); ++i) {
    // A level ends at a separator or at the end of the path; the last test skips doubled and
    // trailing separators. C:\a\b gives C:\a at i = 4 and C:\a\b at i = 6.
    if ((i == p.size() || p[i] == u'\\') && i > start && p[i - 1] != u'\\') {
      const std::u16string level = p.substr(0, i);
      CreateDirectoryW(WidePtr(ExtendedPath(level)), nullptr);
    }
  }
  // The results of the single calls are ignored, so this check decides. A file that bears the
  // folder's name gives false.
  return FolderExists(path);
}

// The descriptor, in SDDL text, is applied by the creating call itself, so the folder does not
// exist for a moment with inherited rights. Only the last level is made. An existing folder gives
// ERROR_ALREADY_EXISTS and keeps the rights it has, so the caller has to treat that as a different
// outcome from success.
long Win32Platform::CreateProtectedFolder(const std::u16string& path, const std::u16string& descriptor) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WidePtr(descriptor), SDDL_REVISION_1, &made,
                                                            nullptr)) {
    return kErrorInvalidParameter;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), made, FALSE};
  const bool created = CreateDirectoryW(WidePtr(ExtendedPath(path)), &attributes) != FALSE;
  // Read before LocalFree, which may change the last error.
  const long error = created ? kErrorSuccess : static_cast<long>(GetLastError());
  LocalFree(made);
  return error;
}

// An existing file is emptied (CREATE_ALWAYS), and the share mode of 0 keeps others from opening
// it until the writer lets go of it.
std::unique_ptr<FileWriter> Win32Platform::OpenFileForWriting(const std::u16string& path) {
  UniqueHandle file(CreateFileW(WidePtr(ExtendedPath(path)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw Failure("Cannot create file " + Describe(path, GetLastError()));
  return std::make_unique<Win32FileWriter>(std::move(file), path);
}

// With no flags, MoveFileExW neither replaces an existing target nor copies to another volume;
// both come back as errors. Folders are turned away beforehand, because the same call would rename
// them too.
long Win32Platform::RenameFile(const std::u16string& from, const std::u16string& to) {
  const std::u16string source = ExtendedPath(from);
  const DWORD attributes = GetFileAttributesW(WidePtr(source));
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<long>(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  if (MoveFileExW(WidePtr(source), WidePtr(ExtendedPath(to)), 0)) return ERROR_SUCCESS;
  return static_cast<long>(GetLastError());
}

// A null target together with the delay flag means deletion at the next start of Windows. The
// request is recorded machine-wide, which takes administrator rights. A folder goes only if it is
// empty by then, so its files have to be queued before it.
bool Win32Platform::DeleteAtReboot(const std::u16string& path) {
  return MoveFileExW(WidePtr(ExtendedPath(path)), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// The bytes are collected in a local vector and moved to out at the end, so out is empty after any
// error returned here. An empty file is a success with no bytes.
long Win32Platform::ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes,
                                  std::vector<std::uint8_t>& out) {
  out.clear();
  const std::u16string full = ExtendedPath(path);
  const DWORD attributes = GetFileAttributesW(WidePtr(full));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return ERROR_ACCESS_DENIED;
  // Others may read the file meanwhile but not write it; a file that someone already holds open
  // for writing gives a sharing error.
  UniqueHandle file(CreateFileW(WidePtr(full), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return static_cast<long>(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return static_cast<long>(GetLastError());
  // The sign is checked before the cast, and the limit before the allocation, so an oversized file
  // costs no memory. max_size matters where size_t is narrower than the 64-bit file size.
  if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > maxBytes ||
      static_cast<std::uint64_t>(size.QuadPart) > out.max_size()) {
    return ERROR_FILE_TOO_LARGE;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    // Reads at most 1 MiB at a time: a file of 2.5 MiB takes three rounds. This also keeps the
    // count within a DWORD.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 20));
    if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr))
      return static_cast<long>(GetLastError());
    if (got == 0) break;  // the file became shorter while it was read
    done += got;
  }
  // Drops the zeros left at the end when the file became shorter.
  bytes.resize(done);
  out = std::move(bytes);
  return ERROR_SUCCESS;
}

// The figure is what the caller may use, which disk quotas can make smaller than the volume's free
// space. On failure freeToCaller keeps its old value.
bool Win32Platform::FreeSpace(const std::u16string& dir, std::uint64_t& freeToCaller) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExW(WidePtr(ExtendedPath(dir)), &available, &total, nullptr)) return false;
  freeToCaller = available.QuadPart;
  return true;
}

// Empty when the system does not know the folder. A path that comes back need not exist on disk,
// because verification is switched off.
std::u16string Win32Platform::KnownFolderPath(KnownFolder folder) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(KnownFolderId(folder), kKnownFolderDontVerify, nullptr, &raw);
  std::u16string result;
  if (SUCCEEDED(hr) && raw) result = reinterpret_cast<const char16_t*>(raw);
  CoTaskMemFree(raw);  // owed on failure too
  if (result.size() > 3 && result.back() == u'\\') result.pop_back();
  return result;
}

LocalDate Win32Platform::Today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

// The text "Environment" tells listeners such as Explorer to read the environment variables again,
// so this comes after the registry is changed. The 5000 ms count for each window, not for the
// whole broadcast; SMTO_ABORTIFHUNG passes over hung ones.
bool Win32Platform::BroadcastEnvironmentChange() {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                             SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

// Makes the shell drop its cached file types and icons, so it belongs after the associations are
// written.
void Win32Platform::NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// COM has to be initialised on the calling thread. Failure is thrown when the link object or its
// basic interfaces cannot be had; false means that the target, the ID or the file could not be
// stored. Nothing reaches the disk before the last line, so an early return leaves no half-made
// link.
bool Win32Platform::SaveShellLink(const std::u16string& target, const std::u16string& workingDir,
                                  const std::u16string& linkFile, const LinkProperties& properties) {
  // The three references are released by their owners on every path, the throwing
  // ones included.
  ComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                kIidUnknown, object.Receive());
  if (FAILED(hr) || !object) {
    throw Failure("Cannot create the shell link object (HRESULT " + std::to_string(static_cast<long>(hr)) +
                  ")");
  }
  ComPtr<IShellLinkW> link;
  if (object->QueryInterface(kIidShellLinkW, link.Receive()) != S_OK || !link) {
    throw Failure("The shell link object offers no IShellLinkW");
  }
  ComPtr<IPersistFile> file;
  if (object->QueryInterface(kIidPersistFile, file.Receive()) != S_OK || !file) {
    throw Failure("The shell link object offers no IPersistFile");
  }
  // The shell link keeps its target in at most MAX_PATH characters (GetPath returns no
  // more): a longer one is dropped without an error, and neither the extended form nor
  // anything else but the target's short (8.3) form points it at the same place. Without
  // a short form that fits, the link would point nowhere: none is saved.
  std::u16string linkTarget = target;
  // MAX_PATH (260) counts the terminator: 259 characters are used as they are, 260 already need
  // the short form.
  if (target.size() >= MAX_PATH) {
    linkTarget = ShortForm(target);
    if (linkTarget.empty() || linkTarget.size() >= MAX_PATH) return false;
  }
  // Errors of these two are not ours to judge: the save decides.
  link->SetPath(WidePtr(linkTarget));
  link->SetWorkingDirectory(WidePtr(workingDir));
  // Empty properties are skipped, so the fresh link object keeps its own defaults for them.
  if (!properties.arguments.empty()) link->SetArguments(WidePtr(properties.arguments));
  if (!properties.iconFile.empty()) link->SetIconLocation(WidePtr(properties.iconFile), properties.iconIndex);
  if (!properties.description.empty()) link->SetDescription(WidePtr(properties.description));
  if (properties.showCommand != SW_SHOWNORMAL) link->SetShowCmd(properties.showCommand);
  if (!properties.appId.empty()) {
    // The ID is what toasts and taskbar pinning match the program by: a link without it
    // would install without an error and fail them later, so it is saved only with it.
    ComPtr<IPropertyStore> store;
    if (object->QueryInterface(kIidPropertyStore, store.Receive()) != S_OK || !store) return false;
    // A copy is needed because pwszVal points to writable text while properties is const.
    std::u16string id = properties.appId;
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = reinterpret_cast<wchar_t*>(id.data());  // SetValue copies it
    // Commit puts the ID into the link object only; Save below writes it to disk, so this step has
    // to come before it.
    if (FAILED(store->SetValue(kKeyAppUserModelId, value)) || FAILED(store->Commit())) return false;
  }
  // The link file itself may lie deeper than MAX_PATH; a shorter one is saved by the
  // name it was given, as it always was.
  return file->Save(WidePtr(linkFile.size() >= MAX_PATH ? ExtendedPath(linkFile) : linkFile), FALSE) == S_OK;
}

namespace {

// Looks up an export of a module loaded here, as a pointer of type Function.
template <typename Function>
Function ExportOf(HMODULE module, const char* name) {
  // A missing export gives nullptr, which Load tests for after all lookups.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The Restart Manager's calls, from rstrtmgr.dll in System32. Loaded at run time, not
// imported: the programs' imports stay KnownDLLs (program/win32/harden_process.h), and a
// system without the DLL still runs the setup.
struct RestartManagerCalls {
  // Keeps the DLL loaded: the pointers below are valid only as long as it is, so they travel
  // together in one struct.
  UniqueModule module;
  decltype(&RmStartSession) start = nullptr;
  decltype(&RmEndSession) end = nullptr;
  decltype(&RmRegisterResources) registerResources = nullptr;
  decltype(&RmGetList) getList = nullptr;
  decltype(&RmShutdown) shutdown = nullptr;
  decltype(&RmRestart) restart = nullptr;

  bool Load() {
    // The flag limits the search to System32, so a DLL of the same name beside the setup is not
    // picked up.
    module.Attach(LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module) return false;
    start = ExportOf<decltype(start)>(module.get(), "RmStartSession");
    end = ExportOf<decltype(end)>(module.get(), "RmEndSession");
    registerResources = ExportOf<decltype(registerResources)>(module.get(), "RmRegisterResources");
    getList = ExportOf<decltype(getList)>(module.get(), "RmGetList");
    shutdown = ExportOf<decltype(shutdown)>(module.get(), "RmShutdown");
    restart = ExportOf<decltype(restart)>(module.get(), "RmRestart");
    // True only with all six calls found; after false the struct must not be used.
    return start && end && registerResources && getList && shutdown && restart;
  }
};

// Owns one Restart Manager session. The files are registered first; listing, closing and
// restarting then work on what was registered, and all of it has to happen before the object is
// destroyed.
class Win32RestartSession : public RestartSession {
 public:
  Win32RestartSession(RestartManagerCalls calls, DWORD session) : calls_(std::move(calls)), session_(session) {}
  // The body runs before the members are destroyed, so the DLL is still loaded when the session is
  // ended.
  ~Win32RestartSession() override { calls_.end(session_); }
  Win32RestartSession(const Win32RestartSession&) = delete;
  Win32RestartSession& operator=(const Win32RestartSession&) = delete;

  long RegisterFiles(const std::vector<std::u16string>& files) override {
    if (files.empty()) return ERROR_SUCCESS;
    std::vector<LPCWSTR> names;
    names.reserve(files.size());
    // The pointers refer to the caller's strings, which outlive the call.
    for (const std::u16string& file : files) names.push_back(WidePtr(file));
    return static_cast<long>(calls_.registerResources(session_, static_cast<UINT>(names.size()), names.data(),
                                                      0, nullptr, 0, nullptr));
  }

  long ListHolders(std::vector<FileHolder>& out) override {
    out.clear();
    std::vector<RM_PROCESS_INFO> infos(8);
    DWORD reasons = 0;
    DWORD result = ERROR_MORE_DATA;
    UINT count = 0;
    // The list may grow between the two calls: asked again until it fits.
    for (int attempt = 0; attempt < 5 && result == ERROR_MORE_DATA; ++attempt) {
      UINT needed = 0;
      count = static_cast<UINT>(infos.size());
      result = calls_.getList(session_, &needed, &count, infos.data(), &reasons);
      // Takes the reported number plus 4 spare entries: 10 needed makes room for 14. If five
      // rounds are not enough, ERROR_MORE_DATA is returned and out stays empty.
      if (result == ERROR_MORE_DATA) infos.resize(needed + 4);
    }
    if (result != ERROR_SUCCESS) return static_cast<long>(result);
    // count now holds the number of entries filled in, which may be below the size of infos.
    for (UINT i = 0; i < count && i < infos.size(); ++i) {
      const RM_PROCESS_INFO& info = infos[i];
      FileHolder holder;
      holder.processId = info.Process.dwProcessId;
      // wcsnlen bounds the length by the array, so the name is not read past its end.
      holder.name = ToU16(std::wstring_view(info.strAppName, wcsnlen(info.strAppName, CCH_RM_MAX_APP_NAME)));
      holder.service = info.ApplicationType == RmService;
      holder.critical = info.ApplicationType == RmCritical;
      holder.restartable = info.bRestartable != FALSE;
      // Stopped by the Restart Manager or by something else both count as not running.
      holder.running = (info.AppStatus & (RmStatusStopped | RmStatusStoppedOther)) == 0;
      out.push_back(std::move(holder));
    }
    return ERROR_SUCCESS;
  }

  // Flags of 0 do not force programs that fail to respond; the call then returns an error.
  long CloseHolders() override { return static_cast<long>(calls_.shutdown(session_, 0, nullptr)); }
  // Works on the programs CloseHolders shut down, so it needs this same session, still open.
  long RestartClosed() override { return static_cast<long>(calls_.restart(session_, 0, nullptr)); }

 private:
  RestartManagerCalls calls_;
  DWORD session_;
};

}  // namespace

// out is cleared first and filled only once the session runs, so it is null after any error
// returned here.
long Win32Platform::StartRestartSession(std::unique_ptr<RestartSession>& out) {
  out.reset();
  RestartManagerCalls calls;
  if (!calls.Load()) return ERROR_MOD_NOT_FOUND;
  DWORD session = 0;
  // RmStartSession writes the session key here and needs room for the terminator; the key is not
  // used further.
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  const DWORD started = calls.start(&session, 0, key);
  if (started != ERROR_SUCCESS) return static_cast<long>(started);
  out = std::make_unique<Win32RestartSession>(std::move(calls), session);
  return ERROR_SUCCESS;
}

// Blocks without a time limit until the program ends. The return value tells whether it was
// started and waited for; the program's own result is in exitCode, which counts only with
// ERROR_SUCCESS and is 0 otherwise.
long Win32Platform::RunAndWait(const std::u16string& verb, const std::u16string& file,
                               const std::u16string& parameters, std::uint32_t& exitCode) {
  exitCode = 0;
  // Named copies, because info holds bare pointers into them until the call has returned.
  const std::wstring wideVerb = ToWide(verb), wideFile = ToWide(file), wideParameters = ToWide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete when the call returns; FLAG_NO_UI: a failure is this
  // call's result, never a box of the shell's (the question for the rights still shows).
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = wideVerb.c_str();
  info.lpFile = wideFile.c_str();
  info.lpParameters = wideParameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return static_cast<long>(GetLastError());
  if (!info.hProcess) return ERROR_INVALID_HANDLE;  // started through another program: nothing to wait for
  // SEE_MASK_NOCLOSEPROCESS leaves the process handle for the caller to close, so it gets an owner
  // before anything can return.
  UniqueHandle process(info.hProcess);
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return static_cast<long>(GetLastError());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return static_cast<long>(GetLastError());
  exitCode = code;
  return ERROR_SUCCESS;
}

}  // namespace instkit::platform::win32
