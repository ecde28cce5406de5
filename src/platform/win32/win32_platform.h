#pragma once
// Win32Platform: the Platform interface over the real Win32 calls (Windows only).
//
// Every call is the Win32 call its Platform comment names, with the results passed on
// unchanged, plus these rules of our own:
// - the predefined root handles (0x80000000 ...) become the predefined HKEYs, and
//   CloseKey on them succeeds without calling RegCloseKey (the roots stay open);
// - a failed OpenKey or CreateKey sets out to 0;
// - OpenFileForWriting opens the file exclusively (no sharing) until the writer is
//   closed or destroyed; its Failure messages name the path and the Win32 error code;
// - RenameFile tests the source first and refuses a folder (MoveFileExW would move it);
// - SaveShellLink needs COM initialised on the calling thread (CoInitializeEx); without
//   it the shell link object cannot be created and the call throws.
// - StartRestartSession loads rstrtmgr.dll from System32 only (LoadLibraryExW with
//   LOAD_LIBRARY_SEARCH_SYSTEM32, never by a search that could find a planted copy),
//   rather than importing it; a system without it, or without one of the five calls,
//   gives ERROR_MOD_NOT_FOUND. The session keeps the DLL loaded until it ends;
// - every path goes to the file calls (attributes, delete, create, rename, the reboot
//   rename, free space) in its extended-length form (extended_path.h), so a product may
//   lie deeper than MAX_PATH; Failure messages and everything above the platform keep
//   the normal form;
// - RunAndWait waits without a time limit: the program started is this program's own
//   copy, whose end is this program's end;
// Texts pass to Win32 as they are: wchar_t is a UTF-16 code unit on Windows.

#include <windows.h>

#include "platform/platform.h"

namespace instkit::platform::win32 {

// KeyHandle <-> HKEY. Root values 0x80000000.. become the predefined keys (sign-extended
// on x64) and back; any other value is the HKEY's own bits.
HKEY ToHkey(KeyHandle key);
KeyHandle FromHkey(HKEY key);

class Win32Platform : public Platform {
 public:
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
  bool RunsElevated() override;  // shell_start.cpp
  long StartProgram(const std::u16string& file, const std::u16string& arguments,
                    const std::u16string& workingDir,
                    StartAs as) override;  // shell_start.cpp
  long StartRestartSession(std::unique_ptr<RestartSession>& out) override;
  long RunAndWait(const std::u16string& verb, const std::u16string& file, const std::u16string& parameters,
                  std::uint32_t& exitCode) override;
  bool BroadcastEnvironmentChange() override;
  void NotifyAssociationsChanged() override;
};

}  // namespace instkit::platform::win32
