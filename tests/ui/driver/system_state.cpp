/*
 * Reads files, registry keys and shell links through the Win32 API, creates or removes some of
 * them, and turns whole trees into text lines that can be compared. The registry functions take a
 * path as text and first have ParseKeyPath split off its root. TakeSnapshot gathers lines through
 * the recursive WalkFolder and WalkKey, then filters and sorts them. SnapshotDifference depends on
 * that sorting. Nothing is kept between calls.
 */
#include "system_state.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <vector>

namespace uidriver {
namespace {

// Closes an opened key on every way out of a function. It can be copied, and a copy would close
// the same key twice, so keep it a local variable.
struct KeyHandle {
  HKEY key = nullptr;
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
};

// Empty is INVALID_HANDLE_VALUE here and not null, because that is what the FindFirstFile
// functions return on failure.
struct FindHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~FindHandle() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// Owns one COM reference and releases it at the end of the scope, which has to come before
// CoUninitialize.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
};

}  // namespace

bool ParseKeyPath(const std::wstring& path, HKEY& root, std::wstring& subkey) {
  size_t slash = path.find(L'\\');
  // Without a backslash, slash is npos and substr takes the whole path, so "HKCU" alone gives the
  // root with an empty subkey. root is left unset when the name is unknown, so callers must check
  // the result before using it.
  std::wstring head = path.substr(0, slash);
  subkey = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
  struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  };
  const Root roots[] = {{L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                        {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
                        {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                        {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                        {L"HKU", L"HKEY_USERS", HKEY_USERS}};
  for (const Root& r : roots) {
    if (_wcsicmp(head.c_str(), r.shortName) == 0 || _wcsicmp(head.c_str(), r.longName) == 0) {
      root = r.key;
      return true;
    }
  }
  return false;
}

bool KeyExists(const std::wstring& path) {
  HKEY root;
  std::wstring subkey;
  if (!ParseKeyPath(path, root, subkey)) return false;
  KeyHandle key;
  return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key.key) == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadValue(const std::wstring& keyPath, const std::wstring& name,
                                      std::wstring& type) {
  HKEY root;
  std::wstring subkey;
  if (!ParseKeyPath(keyPath, root, subkey)) return std::nullopt;
  KeyHandle key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return std::nullopt;
  DWORD kind = 0, size = 0;
  if (RegQueryValueExW(key.key, name.c_str(), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The spare bytes keep the buffer from being empty when the value has no data; the resize below
  // drops them again.
  std::vector<BYTE> data(size + 2, 0);
  if (RegQueryValueExW(key.key, name.c_str(), nullptr, &kind, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  switch (kind) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      type = kind == REG_SZ ? L"sz" : L"expand_sz";
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / 2);
      // Exactly one terminating NUL, as programs that read the value expect; anything
      // else shows in the type, and a NUL inside the text stays in it (as \0).
      if (size % 2 != 0 || text.empty() || text.back() != L'\0') {
        // The text "ab" stored as 4 bytes, without a NUL, gives the type "sz without its
        // terminating NUL (4 bytes)" and keeps both letters.
        type += L" without its terminating NUL (" + std::to_wstring(size) + L" bytes)";
      } else {
        text.pop_back();
      }
      std::wstring shown;
      for (wchar_t c : text) shown += c == L'\0' ? std::wstring(L"\\0") : std::wstring(1, c);
      return shown;
    }
    case REG_DWORD: {
      type = L"dword";
      DWORD v = 0;
      // The bytes are stored lowest first: 10 27 00 00 is 0x2710 and gives "10000". The top byte
      // is widened to DWORD before the shift, so that it cannot run into the sign bit of an int.
      // Data shorter than 4 bytes gives 0.
      if (size >= 4) v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
      return std::to_wstring(v);
    }
    case REG_QWORD: {
      type = L"qword";
      unsigned long long v = 0;
      // Data shorter than 8 bytes is accepted, with the absent high bytes taken as zero.
      for (DWORD i = 0; i < 8 && i < size; ++i) v |= static_cast<unsigned long long>(data[i]) << (8 * i);
      return std::to_wstring(v);
    }
    default: {
      type = kind == REG_BINARY     ? L"binary"
             : kind == REG_MULTI_SZ ? L"multi_sz"
                                    : L"type " + std::to_wstring(kind);
      std::wstring hex;
      for (BYTE b : data) {
        wchar_t two[3];
        swprintf(two, 3, L"%02x", b);
        hex += two;
      }
      return hex;
    }
  }
}

bool RemoveKey(const std::wstring& path) {
  HKEY root;
  std::wstring subkey;
  // An empty subkey is refused, because the deletion would otherwise be aimed at a whole root such
  // as HKEY_CURRENT_USER.
  if (!ParseKeyPath(path, root, subkey) || subkey.empty()) return false;
  RegDeleteTreeW(root, subkey.c_str());
  RegDeleteKeyW(root, subkey.c_str());
  // The results of the two deletions are not looked at; this check decides. A key that was absent
  // from the start therefore counts as removed.
  return !KeyExists(path);
}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<unsigned long long> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool SameContents(const std::wstring& a, const std::wstring& b, std::wstring& why) {
  std::ifstream fa(std::filesystem::path(a), std::ios::binary),
      fb(std::filesystem::path(b), std::ios::binary);
  if (!fa || !fb) {
    // When neither file opens, a is the one named.
    why = fa ? L"cannot read " + b : L"cannot read " + a;
    return false;
  }
  std::vector<char> ba(1 << 16), bb(1 << 16);
  unsigned long long offset = 0;
  // Compares block by block, 65536 bytes at a time. Two equal files of 70000 bytes take a full
  // block, one of 4464 bytes, and an empty one that ends the loop. A difference at index 10 of the
  // second block is reported as byte 65546.
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    for (std::streamsize i = 0; i < std::min(na, nb); ++i) {
      if (ba[static_cast<size_t>(i)] != bb[static_cast<size_t>(i)]) {
        why = L"contents differ at byte " + std::to_wstring(offset + static_cast<unsigned long long>(i));
        return false;
      }
    }
    // The common part has already been compared, so "abc" against "abcd" arrives here, while "abX"
    // against "abcd" was reported as differing at byte 2.
    if (na != nb) {
      why = L"sizes differ";
      return false;
    }
    if (na == 0) return true;
    offset += static_cast<unsigned long long>(na);
  }
}

bool RemovePath(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // A path that does not exist already meets the goal, so it counts as success.
  if (a == INVALID_FILE_ATTRIBUTES) return true;
  // DeleteFileW refuses a read-only file, so the attributes are reset first. The variable a still
  // holds the old ones for the directory test below.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
  std::wstring base = path;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  {
    WIN32_FIND_DATAW entry;
    // The inner block closes this search before RemoveDirectoryW runs; an open search handle would
    // keep the folder in use.
    FindHandle find;
    find.handle = FindFirstFileW((base + L"*").c_str(), &entry);
    if (find.handle != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") RemovePath(base + name);
      } while (FindNextFileW(find.handle, &entry));
    }
  }
  // Failures among the children are not passed up. Whatever survives keeps the folder from being
  // removed, and the check after this reports it.
  RemoveDirectoryW(path.c_str());
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool MakeFile(const std::wstring& path) {
  // The search starts at index 3 to step over "C:\". For C:\a\b\f.txt it creates C:\a and then
  // C:\a\b. Failures are ignored, since most often the folder is already there; if one is really
  // missing, CreateFileW fails.
  for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
    CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  // CREATE_ALWAYS empties a file that already exists.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::optional<std::wstring> LinkTarget(const std::wstring& linkPath) {
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<std::wstring> result;
  {
    // These references live in an inner block so that they are released before CoUninitialize.
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link.p))) &&
        SUCCEEDED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) &&
        SUCCEEDED(file.p->Load(linkPath.c_str(), STGM_READ))) {
      wchar_t target[MAX_PATH] = {};
      // SLGP_RAWPATH gives the path as stored, with environment variables such as %windir% not
      // expanded.
      if (SUCCEEDED(link.p->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) result = target;
    }
  }
  // Each successful CoInitializeEx needs its own CoUninitialize, also when COM was already
  // initialised (S_FALSE). If the thread is in another mode the call fails and must not be
  // balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

std::optional<unsigned long long> FreeBytes(const std::wstring& drive) {
  ULARGE_INTEGER available, total;
  if (!GetDiskFreeSpaceExW(drive.c_str(), &available, &total, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  // Tells the end of the file (a successful read of 0 bytes) from a failed read. After a failure
  // the bytes read so far are dropped, so a caller does not get part of a file.
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace uidriver

namespace uidriver {
namespace {

std::wstring Hex(const BYTE* data, size_t size) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

// A shell link records the times of its target (in its header, and in the item list
// that names the target): two installations of the same product at different moments
// differ there and nowhere else. Those bytes are left out of the link's hash.
void DropLinkTimes(std::vector<BYTE>& bytes) {
  // A file too short for the header and the list size, or with another first byte, is left as it
  // is and hashed whole.
  if (bytes.size() < 0x4E || bytes[0] != 0x4C) return;
  std::fill(bytes.begin() + 0x1C, bytes.begin() + 0x34, BYTE{0});
  if (bytes[0x14] & 1) {  // HasLinkTargetIDList
    const size_t size = bytes[0x4C] | (bytes[0x4D] << 8);
    // Only the list goes; its two size bytes stay and still count in the hash. The min keeps the
    // erase inside the buffer when the stated size runs past the end of the file.
    bytes.erase(bytes.begin() + 0x4E, bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), 0x4E + size)));
  }
}

// FNV-1a over the file's bytes; enough to tell two versions of a file apart.
std::wstring FileHash(const std::wstring& path) {
  // All three share modes are allowed, so that files other programs hold open can mostly still be
  // read. If opening fails, the word "unreadable" takes the place of the hash in the snapshot
  // line.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"unreadable";
  std::vector<BYTE> bytes, buffer(1 << 16);
  DWORD got = 0;
  while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  CloseHandle(file);
  if (path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lnk") == 0) DropLinkTimes(bytes);
  unsigned long long hash = 1469598103934665603ULL;
  // The multiplication wraps modulo 2^64, which is well defined for an unsigned type.
  for (BYTE b : bytes) hash = (hash ^ b) * 1099511628211ULL;
  wchar_t text[17];
  swprintf(text, 17, L"%016llx", hash);
  return text;
}

// Matches a text anywhere in the line, with case. An empty text is found in every line and would
// leave out everything.
bool Ignored(const std::wstring& line, const std::vector<std::wstring>& ignored) {
  for (const std::wstring& text : ignored)
    if (line.find(text) != std::wstring::npos) return true;
  return false;
}

// Goes depth first and adds one line per entry. folder must end in a backslash, because the names
// are appended to it directly. A folder that cannot be listed adds nothing below its own line.
void WalkFolder(const std::wstring& folder, const std::vector<std::wstring>& ignored,
                std::vector<std::wstring>& lines) {
  FindHandle find;
  WIN32_FIND_DATAW data;
  find.handle = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find.handle == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + name;
    // The added backslash lets an ignored text such as "\Temp\" match the folder itself, and so
    // skip the whole tree under it.
    if (Ignored(path + L"\\", ignored)) continue;  // not even read
    // This test comes before the directory test because a junction carries both attributes, and
    // following one could lead back up the tree without end.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      lines.push_back(L"L " + path);  // a link: its target is no part of this machine's state
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      lines.push_back(L"D " + path + L"\\");
      WalkFolder(path + L"\\", ignored, lines);
    } else {
      const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      lines.push_back(L"F " + path + L" " + std::to_wstring(size) + L" " + FileHash(path));
    }
  } while (FindNextFileW(find.handle, &data));
}

// parent and subkey open the key; path is only the text shown in the lines. A key that cannot be
// opened still gets a line, so a change in its access shows up as a difference.
void WalkKey(HKEY parent, const std::wstring& subkey, const std::wstring& path, std::vector<std::wstring>& lines) {
  KeyHandle key;
  if (RegOpenKeyExW(parent, subkey.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) {
    lines.push_back(L"K " + path + L" (unreadable)");
    return;
  }
  lines.push_back(L"K " + path);
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data;
  for (DWORD i = 0;; ++i) {
    // nameLength is the buffer size going in and the length of the name coming out, so it has to
    // be set again before every call.
    DWORD nameLength = static_cast<DWORD>(name.size()), type = 0, size = 0;
    LSTATUS status = RegEnumValueW(key.key, i, name.data(), &nameLength, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) break;
    // The first call gave the size and this buffer receives the data; the extra byte keeps it from
    // being empty for a value without data.
    data.assign(size + 1, 0);
    nameLength = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key.key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      break;
    // A string value Name holding "a" under HKCU\X reads: V HKCU\X [Name] type 1 61000000. The
    // default value of a key has empty brackets.
    lines.push_back(L"V " + path + L" [" + std::wstring(name.data(), nameLength) + L"] type " +
                    std::to_wstring(type) + L" " + Hex(data.data(), size));
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key.key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const std::wstring child(name.data(), nameLength);
    WalkKey(key.key, child, path + L"\\" + child, lines);
  }
}

}  // namespace

std::vector<std::wstring> TakeSnapshot(const std::vector<std::wstring>& folders,
                                       const std::vector<std::wstring>& keys,
                                       const std::vector<std::wstring>& ignored) {
  std::vector<std::wstring> lines;
  for (std::wstring folder : folders) {
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    WalkFolder(folder, ignored, lines);
  }
  for (const std::wstring& path : keys) {
    HKEY root;
    std::wstring subkey;
    // A path with an unknown root adds no lines and raises no error.
    if (ParseKeyPath(path, root, subkey)) WalkKey(root, subkey, path, lines);
  }
  std::vector<std::wstring> kept;
  // WalkKey does no filtering, and WalkFolder tests only paths, so this pass over the finished
  // lines is what applies the ignored texts to keys, values, sizes and hashes.
  for (std::wstring& line : lines)
    if (!Ignored(line, ignored)) kept.push_back(std::move(line));
  // Enumeration order is not guaranteed, and SnapshotDifference needs sorted input.
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<std::wstring> SnapshotDifference(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b,
                                             size_t limit) {
  std::vector<std::wstring> onlyA, onlyB, out;
  // set_difference requires both lists in the same sort order. A file whose contents changed
  // differs in its hash, so it appears twice: its old line under "- " and its new one under "+ ".
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  // Lines only in a come first and can use up the limit: with a limit of 3, two lines in onlyA and
  // four in onlyB, the result is two "- " lines and one "+ ".
  for (const std::wstring& line : onlyA)
    if (out.size() < limit) out.push_back(L"- " + line);
  for (const std::wstring& line : onlyB)
    if (out.size() < limit) out.push_back(L"+ " + line);
  return out;
}

}  // namespace uidriver
