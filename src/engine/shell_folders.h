#pragma once
// The machine's all-users folders, which fill folders 0 and 1 of the folder table
// (records/tables.h): the installation and the undo read them here.

#include <cstdint>
#include <string>

#include "engine/install_scope.h"
#include "platform/platform.h"
#include "records/places.h"
#include "records/tables.h"

namespace instkit::engine {

// The all-users folder stored under valueName ("Common Programs", "Common Desktop") of
// HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders, with one
// trailing backslash; a stored terminating NUL is dropped. When the registry gives
// nothing, the known-folder path (common programs, public desktop) is used instead, so
// that shortcuts never land in a relative folder. Empty only when both give nothing.
// Never throws for platform errors.
std::u16string GetShellFolder(platform::Platform& os, const std::u16string& valueName);

// Sets folders to exactly the three fixed entries (programs, desktop, installFolder
// unchanged) and returns 3. Machine scope: the all-users Start menu and desktop
// (GetShellFolder); user scope: the running user's own (the known folders Programs and
// Desktop), each with one trailing backslash, empty when the system has none.
std::uint16_t InitFolders(platform::Platform& os, TFolders& folders, const std::u16string& installFolder,
                          InstallScope scope = InstallScope::Machine);

// The path of a known place on this machine (records/places.h), for the running user,
// with one trailing backslash; empty when the system has none.
std::u16string PlacePath(platform::Platform& os, Place place);

}  // namespace instkit::engine
