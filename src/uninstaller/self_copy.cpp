#include "uninstaller/self_copy.h"

#include <cstring>

#include "base/wide.h"
#include "platform/win32/extended_path.h"

namespace instkit::uninstaller {
namespace {

// The name of the copy in its folder, and of the installed program's file once moved
// next to it.
constexpr wchar_t kCopyName[] = L"uninstall.exe";
constexpr wchar_t kMovedName[] = L"installed.exe";

// A fresh folder under %TEMP%: a name that CreateDirectoryW made just now, never one
// that was there before (someone else's folder, or a link planted under a guessable
// name). Empty when none could be made.
std::wstring MakeFreshTempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // "instkit-uninstall-" and eight lowercase hex digits, written without swprintf
    // (which brings the C library's whole formatter into the program).
    std::wstring folder = std::wstring(temp) + L"instkit-uninstall-";
    const auto random = static_cast<std::uint32_t>(seed >> 32);
    for (int shift = 28; shift >= 0; shift -= 4) folder += L"0123456789abcdef"[(random >> shift) & 0xF];
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder + L"\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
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

std::optional<int> RunFromTemporaryCopy(bool silent, const std::wstring& logFile) {
  const std::wstring self = OwnProgramPath();
  const std::wstring folder = MakeFreshTempFolder();
  if (self.empty() || folder.empty()) return std::nullopt;
  const std::wstring copy = folder + kCopyName;
  auto removeFolder = [&] {
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
  };
  if (!CopyFileW(self.c_str(), copy.c_str(), TRUE)) {
    removeFolder();
    return std::nullopt;
  }

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // Opened before the copy runs: a running program's file can no longer be opened for
  // deletion, but one opened so beforehand goes when its last handle closes.
  UniqueHandle selfFile(CreateFileW(copy.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    &inherit, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  UniqueHandle process, readEnd, writeEnd;
  HANDLE self_process = GetCurrentProcess();
  const bool handlesMade =
      selfFile &&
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
                             (silent ? L" /S" : L"") +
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

  std::uint8_t result = 0;
  DWORD read = 0;
  if (ReadFile(readEnd.get(), &result, 1, &read, nullptr) && read == 1) return result;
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
  const auto byte = static_cast<std::uint8_t>(exitCode);
  DWORD written = 0;
  WriteFile(result_.get(), &byte, 1, &written, nullptr);
  result_.Close();
  WaitForSingleObject(installedProcess_.get(), INFINITE);
  if (!removeInstalled) return false;
  const std::wstring& file = moved_.empty() ? installed_ : moved_;
  if (file.empty()) return false;
  DeleteFileW(file.c_str());
  return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void TemporaryCopy::RemoveSelf() {
  if (folder_.size() < 2 || !selfFile_) return;
  // "...\instkit-uninstall-1234abcd\" becomes "...\instkit-uninstall-1234abcd.tmp": a
  // name beside the folder, so the folder can go while this program still runs.
  const std::wstring target = folder_.substr(0, folder_.size() - 1) + L".tmp";
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
  if (!SetFileInformationByHandle(selfFile_.get(), FileRenameInfo, info, static_cast<DWORD>(bytes)) ||
      !RemoveDirectoryW(folder_.c_str())) {
    // The folder cannot go now; it will be empty once this program has ended, so the
    // system may remove it at the next start (this needs administrator rights).
    MoveFileExW(folder_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // The handle stays open to the end of the process, which closes it last: only then
  // is the file no longer the running program and can go.
  selfFile_.Detach();
}

}  // namespace instkit::uninstaller
