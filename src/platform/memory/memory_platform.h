#pragma once
// MemoryPlatform: the whole machine in memory, for tests and benchmarks (never shipped).
//
// A registry (a tree of keys under the five predefined roots, each root its own tree) and
// a file system with Windows path rules, behind the Platform interface, plus the calls a
// test needs around it: seeding the machine, making a chosen call fail, inspecting what
// the code under test left behind, and a text dump to compare two states of the machine.
//
// Registry rules (as RegXxxW does them):
// - key and value names compare without regard to case, as Windows compares them
//   (SameNameIgnoringCase of base/name_rules.h); names keep the case they were created with;
// - a subkey path may hold several levels separated by "\"; a path that starts with "\"
//   is refused with ERROR_BAD_PATHNAME, repeated and trailing separators are ignored; an
//   empty path names the key itself (a new handle to it; DeleteKey then deletes it);
// - handles are numbers given out once and never reused: a closed or unknown handle gives
//   ERROR_INVALID_HANDLE; a handle whose key has been deleted gives ERROR_KEY_DELETED for
//   every call but CloseKey;
// - the five roots (kHkeyClassesRoot ...) are always open and CloseKey on them succeeds
//   without closing anything; HKEY_CLASSES_ROOT is not merged from the other roots;
// - the 32-bit view (a root with kKeyView32) is HKEY_LOCAL_MACHINE's SOFTWARE redirected
//   to SOFTWARE\Wow6432Node, as Windows does for most of it; every other key, HKEY_CURRENT_USER's
//   included, is shared by both views (the few subkeys Windows also redirects there are not
//   modelled); the handles given back are plain ones, already in the view's key;
// - a handle opened with an access mask lacking KEY_QUERY_VALUE cannot query values, one
//   lacking KEY_SET_VALUE cannot set or delete values (ERROR_ACCESS_DENIED);
// - DeleteKey refuses a key that has subkeys (ERROR_ACCESS_DENIED) and a missing key
//   (ERROR_FILE_NOT_FOUND); a root cannot be deleted (ERROR_ACCESS_DENIED);
// - a failed OpenKey or CreateKey sets out to 0; SetValue with null data and a nonzero
//   size gives ERROR_NOACCESS (998);
// - values keep exactly the bytes given. (The real RegSetValueExW also counts a REG_SZ
//   terminator the caller left out when the code unit right after the data is NUL, as
//   seen under Wine; this model never reads past the data it is given, so code that wants
//   the terminator stored passes it.)
//
// File system rules:
// - drive letters (C: exists from the start, with 100 GiB free), names compare without
//   regard to case as key names do, "\" and "/" both separate, repeated separators count as one, "." and
//   ".." are resolved; a trailing separator is accepted on a folder path, while a file
//   path written with one names nothing;
// - a relative path ("Apps\Tool", "\Apps", "C:Apps") is taken relative to the current
//   folder (C:\ unless SetCurrentFolder says otherwise), as the process would do;
// - a name holding one of < > : " | ? * or a control character is invalid: nothing
//   exists there and nothing can be made there;
// - UNC paths ("\\server\share") are not modelled: nothing exists there.
// - a file may be read-only or locked (in use): RemoveFile and OpenFileForWriting fail
//   on it; a folder may be read-only or locked too: RemoveFolder fails on it. A file open
//   for writing is locked until its writer is closed or destroyed. ReadFileBytes reads a
//   locked file (its holder shares reading) but not one open for writing here
//   (ERROR_SHARING_VIOLATION).
// - a shell link is a file like any other; its target and working folder are kept beside
//   it and vanish with it (or when it is overwritten).
// - RenameFile moves a file (its contents, link, read-only flag and lock with it) to a
//   free name on the same drive, into an existing folder; a read-only file may be
//   renamed, one in use may not (ERROR_SHARING_VIOLATION), a folder never
//   (ERROR_ACCESS_DENIED).
// - a link (a junction or a symbolic link: the two behave alike here) is an entry that
//   names another path, a folder link or a file link. Every call follows a link at any
//   level of its path to the link's target, as Windows does, with these exceptions for a
//   link at the last level: GetAttributes reports the link itself (0x400, with 0x10 for
//   a folder link, 0x20 for a file link), FolderExists is true for a folder link,
//   RemoveFolder removes a folder link and RemoveFile a file link (the link alone,
//   whatever its target holds), and RenameFile moves the link. A link whose target is
//   missing, or that leads round in a circle, leads nowhere: nothing exists below it.
//
// Programs holding files (the Restart Manager's view):
// - a test adds running programs that hold files (AddFileHolder); each file it holds is
//   in use (as SetLocked makes it) while it runs;
// - a session's ListHolders names every program that holds a file registered in it (the
//   same place, compared as paths are), running or stopped by this session; files named
//   relative or through "." and ".." count as their full paths;
// - CloseHolders stops each running holder that agrees to close, which lets go of its
//   files (one held by another running holder stays in use), and gives
//   ERROR_FAIL_SHUTDOWN when one refused (a program that refuses, or a critical one);
// - RestartClosed starts again the restartable programs this session stopped, which
//   hold their files again (those still there); before any CloseHolders it gives
//   ERROR_REQUEST_OUT_OF_SEQUENCE (776);
// - SetRestartManagerUnavailable stands for a system without it: StartRestartSession
//   gives ERROR_MOD_NOT_FOUND.
//
// Writers returned by OpenFileForWriting and sessions returned by StartRestartSession
// refer to this object, which must outlive them.
// Not thread-safe: one test thread, as the program has one GUI thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace instkit::platform {

// One entry per Platform method (and the two FileWriter calls): the kinds of call that
// can be counted and made to fail.
enum class Call : int {
  OpenKey,
  CreateKey,
  QueryValue,
  SetValue,
  DeleteValue,
  DeleteKey,
  CloseKey,
  GetAttributes,
  ReadAttributes,
  RemoveFile,
  RemoveFolder,
  FolderExists,
  CreateFolders,
  CreateProtectedFolder,
  OpenFileForWriting,
  FileWrite,  // FileWriter::Write
  FileClose,  // FileWriter::Close
  FreeSpace,
  KnownFolderPath,
  Today,
  SaveShellLink,
  QueryKeyCounts,
  RenameFile,
  DeleteAtReboot,
  ReadFileBytes,
  StartRestartSession,
  RegisterFiles,  // RestartSession::RegisterFiles
  ListHolders,    // RestartSession::ListHolders
  CloseHolders,   // RestartSession::CloseHolders
  RestartClosed,  // RestartSession::RestartClosed
  RunAndWait,
  BroadcastEnvironmentChange,
  NotifyAssociationsChanged,
  RunsElevated,
  StartProgram,
};
inline constexpr int kCallKinds = static_cast<int>(Call::StartProgram) + 1;

// The name of a call kind, as the call log prints it ("CreateKey").
const char* CallName(Call call);

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

struct ShellLinkRecord {
  std::u16string target;
  std::u16string workingDir;
  LinkProperties properties{};
  bool operator==(const ShellLinkRecord&) const = default;
};

// One program StartProgram started, as it was asked.
struct StartedProgram {
  std::u16string file;
  std::u16string arguments;
  std::u16string workingDir;
  StartAs as = StartAs::Caller;
  bool operator==(const StartedProgram&) const = default;
};

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  // --- Platform ---------------------------------------------------------------------
  long OpenKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access, KeyHandle& out) override;
  long CreateKey(KeyHandle parent, const std::u16string& sub, std::uint32_t access, KeyHandle& out) override;
  long QueryValue(KeyHandle key, const std::u16string& name, std::uint32_t* type, std::uint8_t* data,
                  std::uint32_t* size) override;
  long SetValue(KeyHandle key, const std::u16string& name, std::uint32_t type, const std::uint8_t* data,
                std::uint32_t size) override;
  long DeleteValue(KeyHandle key, const std::u16string& name) override;
  long DeleteKey(KeyHandle parent, const std::u16string& sub) override;
  long CloseKey(KeyHandle key) override;
  long QueryKeyCounts(KeyHandle key, std::uint32_t* subkeys, std::uint32_t* values) override;
  std::uint32_t GetAttributes(const std::u16string& path) override;
  long ReadAttributes(const std::u16string& path, std::uint32_t& attributes) override;
  bool RemoveFile(const std::u16string& path) override;
  bool RemoveFolder(const std::u16string& path) override;
  bool FolderExists(const std::u16string& path) override;
  bool CreateFolders(const std::u16string& path) override;
  long CreateProtectedFolder(const std::u16string& path, const std::u16string& descriptor) override;
  std::unique_ptr<FileWriter> OpenFileForWriting(const std::u16string& path) override;
  long RenameFile(const std::u16string& from, const std::u16string& to) override;
  bool DeleteAtReboot(const std::u16string& path) override;
  long ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes,
                     std::vector<std::uint8_t>& out) override;
  bool FreeSpace(const std::u16string& dir, std::uint64_t& freeToCaller) override;
  std::u16string KnownFolderPath(KnownFolder folder) override;
  LocalDate Today() override;
  bool SaveShellLink(const std::u16string& target, const std::u16string& workingDir,
                     const std::u16string& linkFile, const LinkProperties& properties) override;
  bool RunsElevated() override;
  // Starts nothing: records the program (Started) when a file is at `file`, else gives
  // ERROR_FILE_NOT_FOUND; DesktopUser gives ERROR_NOT_FOUND while SetDesktopShell(false).
  long StartProgram(const std::u16string& file, const std::u16string& arguments,
                    const std::u16string& workingDir, StartAs as) override;
  long StartRestartSession(std::unique_ptr<RestartSession>& out) override;
  long RunAndWait(const std::u16string& verb, const std::u16string& file, const std::u16string& parameters,
                  std::uint32_t& exitCode) override;
  // Counted; a fault makes the broadcast fail (false). Nothing else happens: the
  // machine has no programs to tell.
  bool BroadcastEnvironmentChange() override;
  void NotifyAssociationsChanged() override;

  // --- Fault injection --------------------------------------------------------------
  // Makes the nth call of this kind from now on (n = 1: the next one) fail; the faults of
  // one kind are independent, so several can be pending. A failing call changes nothing
  // and reports:
  // - registry calls, ReadAttributes, RenameFile, CreateProtectedFolder, ReadFileBytes,
  //   the restart session's calls, RunAndWait and StartProgram: return `error` (out set to 0 for OpenKey and
  //   CreateKey, attributes to kInvalidFileAttributes for ReadAttributes, emptied for
  //   ReadFileBytes and ListHolders, left empty by StartRestartSession; a failed
  //   CloseHolders or RestartClosed closes or starts nothing);
  // - GetAttributes: kInvalidFileAttributes; RemoveFile, RemoveFolder, FolderExists,
  //   CreateFolders, FreeSpace, SaveShellLink, DeleteAtReboot, RunsElevated: false (SaveShellLink
  //   writes no file, DeleteAtReboot records nothing);
  // - OpenFileForWriting, FileWrite, FileClose: throw instkit::Failure (a failed write
  //   stores none of its bytes; a failed close still closes);
  // - KnownFolderPath: an empty text.
  // `error` is used only by the calls that return an error code. Call::Today has no
  // failure form and throws std::invalid_argument, as does n = 0.
  void FailCall(Call call, std::uint32_t n, long error = kErrorAccessDenied);
  // Every call of this kind from now on fails as above, until ClearFaults.
  void FailEveryCall(Call call, long error = kErrorAccessDenied);
  // Removes every pending fault (the shell link switch included).
  void ClearFaults();
  // While unavailable, SaveShellLink throws instkit::Failure as when the shell link
  // object cannot be created, and writes nothing.
  void SetShellLinkUnavailable(bool unavailable);

  // --- Counting and logging ---------------------------------------------------------
  // Calls of a kind made since construction (failed ones included).
  std::uint64_t CallCount(Call call) const;
  // When enabled, every call appends one line (UTF-8) to CallLog:
  //   Name(arguments) -> result
  // e.g. `CreateKey(0x80000001, "Software\A", 0xf003f) -> 0 [key 0x100]` or
  // `RemoveFile("C:\x.txt") -> false`. Off by default (it costs time in benchmarks).
  void EnableCallLog(bool enabled);
  const std::vector<std::string>& CallLog() const { return callLog_; }
  void ClearCallLog() { callLog_.clear(); }
  // Registry handles open now (roots not counted); 0 after code that closes all it opens.
  std::size_t OpenKeyCount() const;
  // File writers not yet closed or destroyed.
  std::size_t OpenWriterCount() const { return openWriters_; }

  // --- Seeding (no fault, no counting, no log) --------------------------------------
  // The registry seeding calls take a root (kHkeyCurrentUser ...) and a subkey path with
  // the same rules as CreateKey; they throw std::invalid_argument for a bad root or path.
  void AddKey(KeyHandle root, const std::u16string& path);
  // Creates the key when missing; replaces any value of that name.
  void AddValue(KeyHandle root, const std::u16string& path, const std::u16string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data);
  // REG_SZ with its terminating NUL counted, as the registry API stores text.
  void AddTextValue(KeyHandle root, const std::u16string& path, const std::u16string& name,
                    const std::u16string& text);
  void AddDwordValue(KeyHandle root, const std::u16string& path, const std::u16string& name,
                     std::uint32_t value);
  // The file-system seeding calls create missing parent folders and throw
  // std::invalid_argument when the path is invalid, its drive is missing or a file is in
  // the way.
  void AddFolder(const std::u16string& path);
  // Creates or replaces the file.
  void AddFile(const std::u16string& path, const std::vector<std::uint8_t>& contents = {});
  // Puts a folder link or a file link at path that leads to target (both absolute or
  // relative as any path; the target need not exist). What was at path goes, with all a
  // folder there held, as if someone had moved it away and made the link; no file below
  // it may be open for writing. Missing parent folders are created; throws
  // std::invalid_argument for an invalid path or target.
  void AddFolderLink(const std::u16string& path, const std::u16string& target);
  void AddFileLink(const std::u16string& path, const std::u16string& target);
  // Read-only / locked switches for an existing file or folder (std::invalid_argument if
  // nothing is there).
  void SetReadOnly(const std::u16string& path, bool readOnly);
  void SetLocked(const std::u16string& path, bool locked);
  // Adds a drive ('D', or "D") with the given free space; an existing drive keeps its
  // contents and takes the figure.
  void AddDrive(char16_t letter, std::uint64_t freeBytes);
  void SetFreeSpace(char16_t letter, std::uint64_t freeBytes);
  // The folder relative paths are taken against (must be an absolute folder path).
  void SetCurrentFolder(const std::u16string& path);
  void SetToday(LocalDate date);  // default 2009-10-01
  // Defaults: CommonPrograms "C:\ProgramData\Microsoft\Windows\Start Menu\Programs",
  // PublicDesktop "C:\Users\Public\Desktop", ProgramFiles "C:\Program Files",
  // ProgramFilesX86 "C:\Program Files (x86)"; the user "User"'s own: Programs
  // "C:\Users\User\AppData\Roaming\Microsoft\Windows\Start Menu\Programs", Desktop
  // "C:\Users\User\Desktop", UserProgramFiles "C:\Users\User\AppData\Local\Programs",
  // RoamingAppData "C:\Users\User\AppData\Roaming", LocalAppData
  // "C:\Users\User\AppData\Local"; ProgramData "C:\ProgramData". An empty text stands
  // for "the system has none".
  void SetKnownFolderPath(KnownFolder folder, const std::u16string& path);
  // A machine as a fresh Windows has it, for the parts the core reads: the known folders
  // exist (but the user's programs folder, which Windows makes on demand) and HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders
  // holds "Common Programs" and "Common Desktop" (REG_SZ with NUL) naming them.
  void SeedStandardMachine();

  // A running program that holds files, as the Restart Manager describes it.
  struct HolderOptions {
    bool restartable = false;     // it registered for a restart (or is a service)
    bool refusesToClose = false;  // it stays when asked to close
    bool critical = false;        // the system cannot close it (it stays too)
    bool service = false;
  };
  // Adds the program `name` holding the existing files `files`; returns its process id
  // (1000, 1001, ... in order). Throws std::invalid_argument when a file is missing.
  std::uint32_t AddFileHolder(const std::u16string& name, const std::vector<std::u16string>& files,
                              HolderOptions options);
  std::uint32_t AddFileHolder(const std::u16string& name, const std::vector<std::u16string>& files) {
    return AddFileHolder(name, files, HolderOptions{});
  }
  void SetRestartManagerUnavailable(bool unavailable) { restartManagerUnavailable_ = unavailable; }
  // The exit code every program RunAndWait starts ends with (0 unless set); a refused
  // question is FailCall(Call::RunAndWait, n, kErrorCancelled).
  void SetProgramExitCode(std::uint32_t code) { programExitCode_ = code; }
  // Whether the process runs elevated (RunsElevated); false at first.
  void SetElevated(bool elevated) { elevated_ = elevated; }
  // Whether the user's desktop has a shell to start programs through; true at first.
  void SetDesktopShell(bool present) { desktopShell_ = present; }

  // --- Inspection -------------------------------------------------------------------
  // Whether the holder with this process id runs now, and how often a session started
  // it again (std::invalid_argument for an unknown id).
  bool HolderRunning(std::uint32_t processId) const;
  int HolderRestarts(std::uint32_t processId) const;
  bool KeyExists(KeyHandle root, const std::u16string& path) const;
  // nullopt when the key or the value is missing.
  std::optional<RegistryValue> GetValue(KeyHandle root, const std::u16string& path,
                                        const std::u16string& name) const;
  // Names as created, in case-insensitive order; empty when the key is missing.
  std::vector<std::u16string> SubkeyNames(KeyHandle root, const std::u16string& path) const;
  std::vector<std::u16string> ValueNames(KeyHandle root, const std::u16string& path) const;
  bool FileExists(const std::u16string& path) const;  // a file, not a folder
  // nullopt when no file is there.
  std::optional<std::vector<std::uint8_t>> FileContents(const std::u16string& path) const;
  // The names in a folder, as created, in case-insensitive order (empty when missing).
  std::vector<std::u16string> FolderEntries(const std::u16string& path) const;
  // The descriptor (SDDL) a folder was made with by CreateProtectedFolder; nullopt for
  // a folder made otherwise, which inherits its parent's, or when no folder is there.
  std::optional<std::u16string> FolderDescriptor(const std::u16string& path) const;
  // The link saved at this path; nullopt when no link file is there.
  std::optional<ShellLinkRecord> LinkAt(const std::u16string& path) const;
  // Every link file, by its full path as the file system spells it.
  std::map<std::u16string, ShellLinkRecord> Links() const;
  // The paths DeleteAtReboot recorded, in call order, as they were given. The machine
  // never restarts, so the files stay.
  const std::vector<std::u16string>& RebootDeletions() const { return rebootDeletions_; }
  // The programs RunAndWait was asked to start, in call order (refused ones included).
  struct ProgramStart {
    std::u16string verb, file, parameters;
    bool operator==(const ProgramStart&) const = default;
  };
  const std::vector<ProgramStart>& ProgramStarts() const { return programStarts_; }
  // The programs StartProgram started, in call order.
  const std::vector<StartedProgram>& Started() const { return started_; }
  // The whole registry and file system as text (UTF-8), one line per key, value, folder
  // and file, in a fixed case-insensitive order; equal machines give equal texts. Key and
  // value data are shown in hex, file contents as their size and a 64-bit FNV-1a hash.
  // Handles, counters, faults, free space and the date are not part of it.
  std::string Snapshot() const;

 private:
  struct Key;
  struct Node;
  struct Drive;
  class Writer;
  struct Fault {
    Call call;
    std::uint64_t at;  // the CallCount at which it fires; 0 = every call
    long error;
  };
  struct Handle {
    std::shared_ptr<Key> key;
    std::uint32_t access;
  };

  // Counts the call and tells whether a fault fires for it (error receives its code).
  bool Enter(Call call, long* error = nullptr);
  void Log(Call call, const std::string& args, const std::string& result);
  // The key behind a handle: nullptr with *error set when there is none.
  std::shared_ptr<Key> Resolve(KeyHandle handle, long* error, std::uint32_t* access = nullptr) const;
  std::shared_ptr<Key> Root(KeyHandle root) const;
  KeyHandle NewHandle(std::shared_ptr<Key> key, std::uint32_t access);
  // What WalkKey does at a level that does not exist.
  enum class Missing { kFail, kCreate };
  // Walks from `key` down the levels of the subkey path `sub` ("" stays at `key`), creating
  // the missing levels or failing at the first one. Returns ERROR_SUCCESS with out set to
  // the key reached; ERROR_BAD_PATHNAME for a path that starts with a separator and, with
  // kFail, ERROR_FILE_NOT_FOUND for a missing level, both with out set to null. `out` may
  // be the caller's `key` itself.
  static long WalkKey(std::shared_ptr<Key> key, const std::u16string& sub, Missing missing,
                      std::shared_ptr<Key>& out);
  // The parent and path a call below `parent` walks: a root in the 32-bit view loses its
  // view bit and, for HKEY_LOCAL_MACHINE, SOFTWARE becomes SOFTWARE\Wow6432Node.
  static std::u16string InView(KeyHandle& parent, const std::u16string& sub);
  // OpenKey and CreateKey, counted and logged as `call`.
  long OpenOrCreateKey(Call call, Missing missing, KeyHandle parent, const std::u16string& sub,
                       std::uint32_t access, KeyHandle& out);
  std::shared_ptr<Key> FindKey(KeyHandle root, const std::u16string& path) const;
  // Full path: drive letter (upper case) and the components; nullopt for an invalid path.
  struct Path {
    char16_t drive = 0;
    std::vector<std::u16string> parts;
    bool folderOnly = false;  // written with a trailing separator: names a folder, never a file
  };
  std::optional<Path> Parse(const std::u16string& raw) const;
  // The entry at path, through every link on the way; a link at the last level is
  // followed too unless followLast is false (the calls that act on a link itself).
  Node* Find(const std::u16string& path, bool followLast = true) const;
  Node* Find(const Path& path, bool followLast = true, int hops = 0) const;
  // The entry a link leads to (node itself when it is no link); nullptr when none.
  Node* Followed(Node* node) const;
  void AddLink(const std::u16string& path, const std::u16string& target, bool folder);
  // The entry `name` in `folder`: the one there (a file or a folder), or else a new empty file.
  static Node* Entry(Node& folder, const std::u16string& name);
  // Creates the folder chain; nullptr when a file is in the way or the drive is missing.
  Node* MakeFolders(const Path& path);
  Node* SeedNode(const std::u16string& path);

  struct Holder {
    std::uint32_t processId = 0;
    std::u16string name;
    std::vector<Path> files;
    HolderOptions options;
    bool running = true;
    int restarts = 0;
    std::uint64_t stoppedBy = 0;  // the session that stopped it; 0 = none
  };
  class Session;
  // Whether a and b name the same place (names compared as the file system compares).
  static bool SamePlace(const Path& a, const Path& b);
  const Holder& HolderOf(std::uint32_t processId) const;
  // Marks the files of holder `at` in use or not (one another running holder holds stays).
  void HoldFiles(std::size_t at, bool hold);

  friend class Writer;
  friend class Session;

  std::map<KeyHandle, std::shared_ptr<Key>> roots_;
  std::map<KeyHandle, Handle> handles_;
  KeyHandle nextHandle_ = 0x100;
  std::map<char16_t, std::unique_ptr<Drive>> drives_;
  Path currentFolder_;
  LocalDate today_{2009, 10, 1};
  std::map<KnownFolder, std::u16string> knownFolders_;
  bool shellLinkUnavailable_ = false;
  std::vector<Fault> faults_;
  std::uint64_t counts_[kCallKinds] = {};
  bool logging_ = false;
  std::vector<std::string> callLog_;
  std::size_t openWriters_ = 0;
  std::vector<std::u16string> rebootDeletions_;
  std::vector<Holder> holders_;
  bool restartManagerUnavailable_ = false;
  std::uint64_t nextSession_ = 1;
  std::uint32_t programExitCode_ = 0;
  std::vector<ProgramStart> programStarts_;
  bool elevated_ = false;
  bool desktopShell_ = true;
  std::vector<StartedProgram> started_;
};

}  // namespace instkit::platform
