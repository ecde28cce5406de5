#pragma once
// The one seam between instkit's core and the operating system.
//
// Implementers: platform/win32 (the real Win32 calls, Windows only) and
// platform/memory (an in-memory registry and file system for tests, never shipped).
//
// Registry operations mirror the Win32 calls they stand for and return a Win32 error
// code (0 = ERROR_SUCCESS). Texts are UTF-16; paths follow Windows rules.
// Member names deliberately differ from the Win32 names, which <windows.h> turns into
// macros.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace instkit::platform {

// An open registry key. 0 is "no key". The predefined root keys are the 32-bit values
// the key table holds (0x80000000 HKEY_CLASSES_ROOT and so on); every implementation
// accepts them as open keys that are never closed.
using KeyHandle = std::uint64_t;

inline constexpr KeyHandle kHkeyClassesRoot = 0x80000000;
inline constexpr KeyHandle kHkeyCurrentUser = 0x80000001;
inline constexpr KeyHandle kHkeyLocalMachine = 0x80000002;
inline constexpr KeyHandle kHkeyUsers = 0x80000003;
inline constexpr KeyHandle kHkeyCurrentConfig = 0x80000005;

// The 32-bit registry view (KEY_WOW64_32KEY). A root handle with this bit set stands for
// the root as 32-bit programs see it: OpenKey and CreateKey below it open or make the key
// in that view, DeleteKey below it deletes there (RegDeleteKeyExW), and the handles they
// give back keep the view for the calls made through them. Without the bit every call
// is in the 64-bit view, the setup's own. A key handle never has the bit by itself.
inline constexpr KeyHandle kKeyView32 = KeyHandle{1} << 48;
inline constexpr KeyHandle InView32(KeyHandle root) { return root | kKeyView32; }

// Win32 values the core passes or tests.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorMoreData = 234;
inline constexpr long kErrorInvalidParameter = 87;
inline constexpr long kErrorPathNotFound = 3;
inline constexpr long kErrorSharingViolation = 32;
inline constexpr long kErrorFileExists = 80;
inline constexpr long kErrorAlreadyExists = 183;
inline constexpr long kErrorBadPathname = 161;
inline constexpr long kErrorFileTooLarge = 223;
inline constexpr long kErrorKeyDeleted = 1018;  // the handle's key was deleted meanwhile
inline constexpr long kErrorModNotFound = 126;    // a DLL the call needs is not on the system
inline constexpr long kErrorFailShutdown = 351;   // a program did not close when asked
inline constexpr long kErrorCancelled = 1223;     // the user refused (the rights a start asked for)
inline constexpr long kErrorNotFound = 1168;      // StartProgram: no desktop shell to start through
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

// The registry's name of a value type: "REG_NONE", "REG_SZ", "REG_EXPAND_SZ",
// "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ",
// "REG_QWORD", or "type N" for any other number. Logs and test dumps name types so.
inline std::string RegistryTypeName(std::uint32_t type) {
  switch (type) {
    case 0:
      return "REG_NONE";
    case 1:
      return "REG_SZ";
    case 2:
      return "REG_EXPAND_SZ";
    case 3:
      return "REG_BINARY";
    case 4:
      return "REG_DWORD";
    case 5:
      return "REG_DWORD_BIG_ENDIAN";
    case 6:
      return "REG_LINK";
    case 7:
      return "REG_MULTI_SZ";
    case 11:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
// A junction or a symbolic link: what lies below it is another place's.
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;

// The machine's folders the core reads. ProgramFiles is the 64-bit programs' folder (the
// setup is a 64-bit program), ProgramFilesX86 the 32-bit programs' one. Programs and
// Desktop are the running user's own Start-menu programs and desktop, UserProgramFiles
// the user's programs folder (%LOCALAPPDATA%\Programs), RoamingAppData and LocalAppData
// the user's application data, ProgramData the all-users application data.
enum class KnownFolder {
  CommonPrograms,
  PublicDesktop,
  ProgramFiles,
  ProgramFilesX86,
  Programs,
  Desktop,
  UserProgramFiles,
  RoamingAppData,
  LocalAppData,
  ProgramData,
};

struct LocalDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// A file open for writing. Write and Close throw instkit::Failure when the data cannot
// be stored; the destructor closes silently.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  virtual void Close() = 0;
  // A hint that the file will hold `size` bytes, so that the system can give it its
  // room in one piece. Changes neither the contents nor the size; failing is harmless.
  virtual void Reserve(std::uint64_t /*size*/) {}
};

// What a shell link holds beyond its target and working directory. The defaults are a
// plain link's: nothing of these is set on it.
struct LinkProperties {
  std::u16string arguments;  // IShellLinkW::SetArguments
  std::u16string iconFile;   // SetIconLocation(iconFile, iconIndex); empty: not set
  int iconIndex = 0;
  std::u16string description;  // SetDescription: the tooltip
  int showCommand = 1;         // SetShowCmd: SW_SHOWNORMAL 1, SW_SHOWMAXIMIZED 3, SW_SHOWMINNOACTIVE 7
  std::u16string appId;        // System.AppUserModel.ID through the link's IPropertyStore; empty: not set
  bool operator==(const LinkProperties&) const = default;
};

// Whose rights a program started by StartProgram runs with.
enum class StartAs : std::uint8_t {
  Caller,       // the calling process's token, as a plain ShellExecuteExW gives it
  DesktopUser,  // the token of the shell that runs the user's desktop: ordinary rights
};

// A program the Restart Manager names as holding one of a session's files (RM_PROCESS_INFO).
struct FileHolder {
  std::uint32_t processId = 0;  // Process.dwProcessId
  std::u16string name;          // strAppName: the name the system shows users for it
  bool service = false;         // ApplicationType RmService
  bool critical = false;        // ApplicationType RmCritical: the system cannot close it
  bool restartable = false;     // bRestartable: it can be restarted once closed
  // AppStatus: false once it has stopped (RmStatusStopped or RmStatusStoppedOther).
  bool running = true;
  bool operator==(const FileHolder&) const = default;
};

// One Restart Manager session (RmStartSession); the destructor ends it (RmEndSession).
// Each call returns a Win32 error code (0 = ERROR_SUCCESS).
class RestartSession {
 public:
  virtual ~RestartSession() = default;
  // RmRegisterResources(session, files): adds files (full paths) to the session's set.
  virtual long RegisterFiles(const std::vector<std::u16string>& files) = 0;
  // RmGetList: the programs that hold any file of the set, into out (emptied first).
  // After CloseHolders the list may still name those it stopped, not running.
  virtual long ListHolders(std::vector<FileHolder>& out) = 0;
  // RmShutdown(session, 0, nullptr): asks every program that holds a file of the set to
  // close, forcing none. ERROR_FAIL_SHUTDOWN when one or more stayed.
  virtual long CloseHolders() = 0;
  // RmRestart(session, 0, nullptr): starts again the programs CloseHolders closed that
  // can be restarted (those registered for it, services).
  virtual long RestartClosed() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // RegOpenKeyExW(parent, sub, 0, access, &out); KEY_WOW64_32KEY joins access below a
  // handle in the 32-bit view (kKeyView32), as in CreateKey.
  virtual long OpenKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access, KeyHandle& out) = 0;
  // RegCreateKeyExW(parent, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &out, nullptr):
  // opens an existing key or creates it with any missing intermediate keys.
  virtual long CreateKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access,
                         KeyHandle& out) = 0;
  // RegQueryValueExW(key, name, nullptr, type, data, size). With data null only *size is
  // filled; with a buffer too small the result is ERROR_MORE_DATA. type may be null.
  virtual long QueryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* size) = 0;
  // RegSetValueExW(key, name, 0, type, data, size).
  virtual long SetValue(KeyHandle key, const std::u16string& name, std::uint32_t type,
                        const std::uint8_t* data, std::uint32_t size) = 0;
  // RegDeleteValueW(key, name).
  virtual long DeleteValue(KeyHandle key, const std::u16string& name) = 0;
  // RegDeleteKeyW(parent, sub), RegDeleteKeyExW(parent, sub, KEY_WOW64_32KEY, 0) below a
  // handle in the 32-bit view: fails while the key has subkeys.
  virtual long DeleteKey(KeyHandle parent, const std::u16string& sub) = 0;
  // RegCloseKey(key). Root keys are accepted and stay open.
  virtual long CloseKey(KeyHandle key) = 0;
  // RegQueryInfoKeyW(key, ...): the number of subkeys and of values the key holds now
  // (the default value counts when it is set). Either pointer may be null.
  virtual long QueryKeyCounts(KeyHandle key, std::uint32_t* subkeys, std::uint32_t* values) = 0;

  // GetFileAttributesW: kInvalidFileAttributes when nothing is there.
  virtual std::uint32_t GetAttributes(const std::u16string& path) = 0;
  // GetFileAttributesW with the reason of a failure (GetLastError), so one look tells
  // "nothing there" from "cannot tell": ERROR_SUCCESS with attributes set;
  // ERROR_FILE_NOT_FOUND (nothing there) or ERROR_PATH_NOT_FOUND (a folder on the way
  // missing); or the system's error. attributes is kInvalidFileAttributes on every
  // failure.
  virtual long ReadAttributes(const std::u16string& path, std::uint32_t& attributes) = 0;
  // DeleteFileW: false for a missing file, a folder, a read-only or locked file.
  virtual bool RemoveFile(const std::u16string& path) = 0;
  // RemoveDirectoryW: true only when an empty folder was removed.
  virtual bool RemoveFolder(const std::u16string& path) = 0;
  // True when a folder (not a file) exists at path.
  virtual bool FolderExists(const std::u16string& path) = 0;
  // Creates the folder with every missing parent; true when it exists afterwards.
  virtual bool CreateFolders(const std::u16string& path) = 0;
  // CreateDirectoryW(path, attributes) for one level, made with the security descriptor
  // `descriptor` (SDDL, ConvertStringSecurityDescriptorToSecurityDescriptorW): the folder
  // comes into being with exactly that protection, or not at all, so nobody can open it
  // in between. Returns ERROR_SUCCESS; ERROR_ALREADY_EXISTS when anything (a folder, a
  // file, a link) is at path already, which is never taken over; ERROR_PATH_NOT_FOUND
  // when its parent is missing; ERROR_INVALID_PARAMETER for a descriptor the system
  // cannot read; or the system's error.
  virtual long CreateProtectedFolder(const std::u16string& path, const std::u16string& descriptor) = 0;
  // Creates the file, or empties an existing one, for writing. Throws instkit::Failure
  // (with the path in its message) when the file cannot be created.
  virtual std::unique_ptr<FileWriter> OpenFileForWriting(const std::u16string& path) = 0;
  // MoveFileExW(from, to, 0) for a file: renames it within its volume, attributes and
  // contents unchanged. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND when no file is at `from`, ERROR_ACCESS_DENIED when a folder is
  // there (folders are never moved), ERROR_ALREADY_EXISTS (ERROR_FILE_EXISTS on some
  // systems) when something is at `to`, or
  // the system's error (a file in use: ERROR_SHARING_VIOLATION).
  virtual long RenameFile(const std::u16string& from, const std::u16string& to) = 0;
  // MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT): the file is deleted when
  // the machine next starts. False when the request could not be recorded.
  virtual bool DeleteAtReboot(const std::u16string& path) = 0;
  // The whole contents of the file at path (CreateFileW for reading, sharing reads, then
  // ReadFile to its end) into out. Returns ERROR_SUCCESS; ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND when nothing is there; ERROR_ACCESS_DENIED for a folder;
  // ERROR_FILE_TOO_LARGE for a file of more than maxBytes; or the system's error (a file
  // locked against reading: ERROR_SHARING_VIOLATION). out is empty on every failure.
  virtual long ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes,
                             std::vector<std::uint8_t>& out) = 0;
  // GetDiskFreeSpaceExW(dir, &freeToCaller, &total, nullptr): false on failure.
  virtual bool FreeSpace(const std::u16string& dir, std::uint64_t& freeToCaller) = 0;

  // The known-folder path (SHGetKnownFolderPath), without a trailing backslash, or an
  // empty text when the system has none. The path is given whether the folder exists or
  // not (a user's programs folder is made only when something goes there); nothing is
  // created.
  virtual std::u16string KnownFolderPath(KnownFolder folder) = 0;
  // Today's local date.
  virtual LocalDate Today() = 0;
  // Writes a shell link at linkFile pointing at target with the given working
  // directory and properties (CLSID_ShellLink through IShellLinkW and IPersistFile; Save
  // with fRemember FALSE; an appId through the link's IPropertyStore, committed before
  // the save). Returns true exactly when the save succeeded; a property the link object
  // refuses (an appId whose property store is missing or refuses it) gives false and no
  // file. Throws instkit::Failure when the link object or one of its two interfaces is
  // unavailable.
  virtual bool SaveShellLink(const std::u16string& target, const std::u16string& workingDir,
                             const std::u16string& linkFile, const LinkProperties& properties) = 0;
  // Whether this process runs elevated (its token's TokenElevation): an administrator's
  // full rights, which a program it starts plainly would inherit.
  virtual bool RunsElevated() = 0;
  // Starts the program file with arguments (passed as given) in workingDir and does not
  // wait for it. Caller: ShellExecuteExW with the caller's token. DesktopUser: the shell
  // that runs the interactive desktop starts it (IShellWindows' desktop window, its view's
  // IShellFolderViewDual, its Application's IShellDispatch2::ShellExecute), so it runs
  // with that shell's token, the user's ordinary one, whatever the caller's. Returns
  // ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when no file is at `file`; ERROR_NOT_FOUND
  // (1168) when DesktopUser finds no desktop shell; or the system's error.
  virtual long StartProgram(const std::u16string& file, const std::u16string& arguments,
                            const std::u16string& workingDir, StartAs as) = 0;
  // RmStartSession: a new Restart Manager session in out. Returns ERROR_SUCCESS, or the
  // error with out empty; ERROR_MOD_NOT_FOUND when the system has no Restart Manager.
  virtual long StartRestartSession(std::unique_ptr<RestartSession>& out) = 0;
  // ShellExecuteExW(verb, file, parameters) with SEE_MASK_NOCLOSEPROCESS, no window of its
  // own, then a wait for the program's end: "runas" starts it with administrator rights,
  // after the system's question. Returns ERROR_SUCCESS with exitCode the program's exit
  // code; ERROR_CANCELLED when the user refused the question; or the system's error
  // (exitCode then 0). parameters is the command line after the program's name.
  virtual long RunAndWait(const std::u16string& verb, const std::u16string& file,
                          const std::u16string& parameters, std::uint32_t& exitCode) = 0;

  // SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, "Environment",
  // SMTO_ABORTIFHUNG, 5 s): tells the running programs (Explorer first) that the
  // environment's values changed, so programs started afterwards see the new Path.
  // False when the broadcast failed or timed out; nothing depends on it.
  virtual bool BroadcastEnvironmentChange() = 0;
  // SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr): tells the shell
  // that file types or URL protocols changed, so it drops what it cached of them.
  virtual void NotifyAssociationsChanged() = 0;
};

}  // namespace instkit::platform
