#pragma once
// The machine's all-users folders, which fill folders 0 and 1 of the folder table
// (records/tables.h): the installation and the undo read them here.

#include <cstdint>
#include <string>

#include "platform/platform.h"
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
// unchanged) and returns 3.
std::uint16_t InitFolders(platform::Platform& os, TFolders& folders, const std::u16string& installFolder);

}  // namespace instkit::engine
