#pragma once
// How uninstall.exe removes its own program file and leaves nothing of itself behind
// (Windows only).
//
// A running program's file cannot be deleted, and the installed uninstall.exe is an
// ordinary file of the installation that the undo must delete, together with its
// folder. So the removal runs elsewhere, in three steps:
//
// 1. The installed program (the one a user or Windows starts, and whose exit code the
//    caller waits for) makes a private folder under the system's temporary folder
//    (GetTempPath2W where the system has it, so SYSTEM gets C:\Windows\SystemTemp rather
//    than C:\Windows\Temp, where every user may create names; GetTempPathW elsewhere):
//    a name of 128 random bits that nothing was at before, made with a protected DACL
//    of its own (the running user, Administrators, SYSTEM) and checked not to be a link
//    (uninstaller/logic/private_folder.h). Without random bytes there is no copy.
//    It writes its own bytes into a new file there through a handle that shares
//    nothing, then reopens the copy for deletion on close, sharing reading and deletion
//    only, and reads it back: from then on nobody can change the file until it has run,
//    and a copy that differs from what was written (a change in the moment between the
//    two handles) is never started. It starts the copy, handing it three inheritable
//    handles: that delete-on-close handle, its own process, and the write end of a
//    pipe. It then waits for the copy's result (its exit code, four bytes) and exits with it.
// 2. The copy moves the installed program's file (running files may be renamed) into
//    its own folder, so the installation's folders can empty, and runs the removal.
//    It sends the result, and then waits for the installed program to end.
// 3. The copy deletes the moved file, renames its own file out of its folder through
//    the delete-on-close handle (so the deletion follows it), removes its now empty
//    folder and exits; closing the handle deletes its file.
//
// When the caller sees the exit code the installation is removed; the copy's folder
// goes a moment later, when the copy ends.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handles.h"

namespace instkit::uninstaller {

using platform::win32::UniqueResource;
using UniqueHandle = UniqueResource<platform::win32::KernelHandleTraits>;

// The running program's file (in its long form, see LongForm), and its folder (ending
// with a backslash).
std::wstring OwnProgramPath();
std::wstring FolderOf(const std::wstring& path);
// The long form of a path that may hold short (8.3) names, as the log names its folders:
// a program in a folder deeper than MAX_PATH can only be started by its short name. The
// path itself when the system has none.
std::wstring LongForm(const std::wstring& path);

// Step 1: copies this program into a private folder under the temporary folder and starts the copy
// with "/RUN:..." (plus "/S" when silent, "/CLOSEAPPS" when closeApps, and "/LOG=logFile" when logFile, an absolute
// path, is not empty), then waits for its result. Returns the copy's exit code, or
// nullopt when the copy could not be made, could not be checked or started (nothing of
// it is left then, but for a folder that read as a link once made, which is left alone).
std::optional<int> RunFromTemporaryCopy(bool silent, bool closeApps, const std::wstring& logFile);

// GetTickCount64() at the moment process was created (GetProcessTimes), so that the
// copy's log lines count from the start of the program its caller started; now when the
// process's times cannot be read.
std::uint64_t StartTickOf(HANDLE process);

// The copy's side (steps 2 and 3), from the handles of "/RUN:".
class TemporaryCopy {
 public:
  // handles: the installed program's process, the pipe's write end, the copy's own
  // file opened for deletion on close.
  explicit TemporaryCopy(const std::vector<std::uint64_t>& handles);

  // The installed program's file, as its process names it; empty when unknown.
  const std::wstring& InstalledProgram() const { return installed_; }
  HANDLE InstalledProcess() const { return installedProcess_.get(); }
  // Step 2: moves the installed program's file into the copy's folder. True when moved.
  bool MoveInstalledProgramAside();
  // Sends the result and waits for the installed program to end. With removeInstalled
  // it then deletes that program's file (moved or not) and returns true when it is
  // gone; without, it returns false and leaves the file.
  bool Finish(int exitCode, bool removeInstalled);
  // Step 3: takes the copy's file out of its folder and removes the folder. Called
  // last; the file goes when the process ends.
  void RemoveSelf();

 private:
  UniqueHandle installedProcess_, result_, selfFile_;
  std::wstring installed_, moved_, folder_;
};

}  // namespace instkit::uninstaller
