#include "uninstaller/self_copy.h"

#include <bcrypt.h>
#include <sddl.h>

#include <cstring>
#include <span>

#include "base/little_endian.h"
#include "base/result.h"
#include "base/wide.h"
#include "platform/win32/extended_path.h"
#include "platform/win32/system_function.h"
#include "platform/win32/win32_platform.h"
#include "uninstaller/logic/private_folder.h"

namespace instkit::uninstaller {
namespace {

using platform::win32::SystemFunction;
using UniqueModule = UniqueResource<platform::win32::ModuleTraits>;

// The name of the copy in its folder, and of the installed program's file once moved
// next to it.
constexpr wchar_t kCopyName[] = L"uninstall.exe";
constexpr wchar_t kMovedName[] = L"installed.exe";

// The system's temporary folder for this process, ending with a backslash; empty when it
// has none. GetTempPath2W where the system has it: run as SYSTEM (as management tools run
// removals), it gives C:\Windows\SystemTemp, which only SYSTEM and Administrators may
// enter, instead of C:\Windows\Temp, where every user may create names.
std::wstring TemporaryRoot() {
  using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up on each call (once per run): a static here would bring the thread library in
  // for its guarded initialisation.
  const auto getTempPath2 = SystemFunction<GetTempPath2Function>(L"kernel32.dll", "GetTempPath2W");
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = getTempPath2 ? getTempPath2(MAX_PATH + 1, temp) : GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(temp, length);
}

// The system's preferred random generator. bcrypt.dll is loaded from System32 by name
// rather than imported: the program's imports stay KnownDLLs, which the loader never
// looks for beside the program (where a planted one would be found first).
class SystemRandom {
 public:
  SystemRandom()
      : module_(LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        generate_(module_ ? reinterpret_cast<decltype(&BCryptGenRandom)>(
                                reinterpret_cast<void*>(GetProcAddress(module_.get(), "BCryptGenRandom")))
                          : nullptr) {}

  bool Fill(std::span<std::uint8_t> out) const {
    return generate_ && BCRYPT_SUCCESS(generate_(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                                 BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  }

 private:
  UniqueModule module_;
  decltype(&BCryptGenRandom) generate_;
};

// The text form of the SID of the user this process runs as ("S-1-5-18" for SYSTEM);
// empty when the process's token cannot tell.
std::u16string CurrentUserSid() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return {};
  // TOKEN_USER holds a pointer: the buffer comes from operator new, aligned for it.
  std::vector<std::uint8_t> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::u16string sid = FromWide(text);
  LocalFree(text);
  return sid;
}

// The whole of an open file from its start; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadWhole(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) ||
        read == 0) {
      return std::nullopt;
    }
    done += read;
  }
  return bytes;
}

// Writes bytes into a new file at path (never one that is there), through a handle that
// shares nothing: nobody else can open the file while it is written.
bool WriteNewFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return file.Close();
}

// GetLongPathNameW of query; empty when the system gives none.
std::wstring AskLongPathName(const std::wstring& query) {
  std::wstring full(query.size() + 1, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetLongPathNameW(query.c_str(), full.data(), static_cast<DWORD>(full.size()));
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size it needs, its terminating NUL included
  }
  return {};
}

// RemoveDirectoryW of a folder whose last files were deleted a moment ago. A deleted file
// stays in its folder while another process still has it open, and the folder itself may
// be held for a moment (the installed program's file and folder, just after that program
// has ended; a virus scanner's look), so the folder is tried again for up to five seconds (the result has
// been sent: nobody waits for them) before it is left to the next start.
bool RemoveEmptiedFolder(const std::wstring& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (RemoveDirectoryW(folder.c_str())) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_SHARING_VIOLATION) return false;
    Sleep(50);
  }
  return false;
}

}  // namespace

std::wstring LongForm(const std::wstring& path) {
  std::wstring full = AskLongPathName(path);
  if (!full.empty()) return full;
  // Without the system's long paths, only the extended form may give an answer over
  // MAX_PATH; it is answered in the normal form. (Wine answers the normal form, and
  // gives the extended one back as it was.)
  full = AskLongPathName(ToWide(platform::win32::ExtendedPath(ToU16(path))));
  if (full.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + full.substr(8);
  if (full.starts_with(L"\\\\?\\")) return full.substr(4);
  return path;
}

std::wstring OwnProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return LongForm(path);
    }
    path.resize(path.size() * 2);
  }
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::optional<int> RunFromTemporaryCopy(bool silent, bool closeApps, const std::wstring& logFile) {
  const std::wstring self = OwnProgramPath();
  const std::wstring root = TemporaryRoot();
  if (self.empty() || root.empty()) return std::nullopt;
  // The program's bytes are read before the folder exists: nothing is left behind when
  // they cannot be.
  UniqueHandle source(CreateFileW(self.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::optional<std::vector<std::uint8_t>> bytes = source ? ReadWhole(source.get()) : std::nullopt;
  source.Close();
  if (!bytes) return std::nullopt;

  const SystemRandom random;
  platform::win32::Win32Platform os;
  const Result<std::u16string> made = MakePrivateFolder(
      os, ToU16(root), CurrentUserSid(), [&random](std::span<std::uint8_t> out) { return random.Fill(out); });
  if (!made) return std::nullopt;
  const std::wstring folder = ToWide(*made);
  const std::wstring copy = folder + kCopyName;
  auto removeFolder = [&] {
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
  };
  if (!WriteNewFile(copy, *bytes)) {
    removeFolder();
    return std::nullopt;
  }

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // Opened before the copy runs: a running program's file can no longer be opened for
  // deletion, but one opened so beforehand goes when its last handle closes. It shares
  // no writing, so from here on nobody can change the file until it has run; what was
  // written is read back through it, so a change in the moment between the writer's
  // close and this open means that no copy runs.
  UniqueHandle selfFile(CreateFileW(copy.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  const bool unchanged = selfFile && ReadWhole(selfFile.get()) == bytes;
  UniqueHandle process, readEnd, writeEnd;
  HANDLE self_process = GetCurrentProcess();
  const bool handlesMade = unchanged &&
                           DuplicateHandle(self_process, self_process, self_process, process.Receive(),
                                           SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0) &&
                           CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inherit, 0) &&
                           SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  if (!handlesMade) {
    selfFile.Close();
    removeFolder();
    return std::nullopt;
  }

  // std::to_string, widened: std::to_wstring formats through vswprintf.
  auto number = [](HANDLE h) {
    const std::string digits = std::to_string(reinterpret_cast<std::uintptr_t>(h));
    return std::wstring(digits.begin(), digits.end());
  };
  std::wstring commandLine = L"\"" + copy + L"\" /RUN:" + number(process.get()) + L"," +
                             number(writeEnd.get()) + L"," + number(selfFile.get()) +
                             (silent ? L" /S" : L"") + (closeApps ? L" /CLOSEAPPS" : L"") +
                             (logFile.empty() ? L"" : L" \"/LOG=" + logFile + L"\"");
  wchar_t systemFolder[MAX_PATH];
  const bool haveSystemFolder = GetSystemDirectoryW(systemFolder, MAX_PATH) != 0;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      haveSystemFolder ? systemFolder : nullptr, &startup, &started)) {
    selfFile.Close();
    removeFolder();
    return std::nullopt;
  }
  UniqueHandle copyProcess(started.hProcess);
  CloseHandle(started.hThread);
  // Only the copy holds these now, so the pipe breaks and the file goes when it ends.
  writeEnd.Close();
  selfFile.Close();
  process.Close();

  // The result is the copy's exit code whole (3010 does not fit a byte), little-endian.
  std::uint8_t result[4] = {};
  DWORD got = 0;
  for (DWORD read = 0; got < sizeof result; got += read) {
    if (!ReadFile(readEnd.get(), result + got, sizeof result - got, &read, nullptr) || read == 0) break;
  }
  if (got == sizeof result) return static_cast<int>(GetU32(result));
  // The copy ended without a result (it was stopped): its exit code, whatever it is.
  WaitForSingleObject(copyProcess.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(copyProcess.get(), &code);
  return static_cast<int>(code);
}

std::uint64_t StartTickOf(HANDLE process) {
  const std::uint64_t now = GetTickCount64();
  FILETIME created{}, exited{}, kernel{}, user{}, current{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return now;
  GetSystemTimeAsFileTime(&current);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  if (ticks(current) < ticks(created)) return now;
  const std::uint64_t elapsedMs = (ticks(current) - ticks(created)) / 10000;  // 100 ns units
  return elapsedMs < now ? now - elapsedMs : 0;
}

TemporaryCopy::TemporaryCopy(const std::vector<std::uint64_t>& handles)
    : installedProcess_(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handles.at(0)))),
      result_(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handles.at(1)))),
      selfFile_(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handles.at(2)))),
      folder_(FolderOf(OwnProgramPath())) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(installedProcess_.get(), 0, path.data(), &size)) {
    path.resize(size);
    installed_ = path;
  }
}

bool TemporaryCopy::MoveInstalledProgramAside() {
  if (installed_.empty() || folder_.empty()) return false;
  const std::wstring target = folder_ + kMovedName;
  // No copy across volumes: a copy would leave the original in place, still running.
  if (!MoveFileExW(installed_.c_str(), target.c_str(), 0)) return false;
  moved_ = target;
  return true;
}

bool TemporaryCopy::Finish(int exitCode, bool removeInstalled) {
  std::uint8_t bytes[4];
  SetU32(bytes, static_cast<std::uint32_t>(exitCode));
  DWORD written = 0;
  WriteFile(result_.get(), bytes, sizeof bytes, &written, nullptr);
  result_.Close();
  WaitForSingleObject(installedProcess_.get(), INFINITE);
  // The ended program's file may stay in use while its process is still held open here,
  // and a deletion would then wait for this program's own end.
  installedProcess_.Close();
  if (!removeInstalled) return false;
  const std::wstring& file = moved_.empty() ? installed_ : moved_;
  if (file.empty()) return false;
  DeleteFileW(file.c_str());
  return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void TemporaryCopy::RemoveSelf() {
  if (folder_.size() < 2 || !selfFile_) return;
  // "...\instkit-uninstall-<32 hex digits>\" becomes "...\instkit-uninstall-<same>.tmp":
  // a name beside the folder, so the folder can go while this program still runs.
  const std::wstring target = folder_.substr(0, folder_.size() - 1) + L".tmp";
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
  if (!SetFileInformationByHandle(selfFile_.get(), FileRenameInfo, info, static_cast<DWORD>(bytes)) ||
      !RemoveEmptiedFolder(folder_)) {
    // The folder cannot go now; it will be empty once this program has ended, so the
    // system may remove it at the next start (this needs administrator rights).
    MoveFileExW(folder_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // The handle stays open to the end of the process, which closes it last: only then
  // is the file no longer the running program and can go.
  selfFile_.Detach();
}

}  // namespace instkit::uninstaller
