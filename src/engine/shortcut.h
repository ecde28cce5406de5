#pragma once
// Shortcut creation: one shell link (".lnk") that points at an installed file or folder.

#include <string>

#include "platform/platform.h"

namespace instkit::engine {

// The working directory a link to targetPath gets: targetPath up to and including its
// last backslash or colon, or an empty text when it has neither. A folder target that
// ends in a backslash is thus its own working directory; a file target gets the folder
// that holds it.
std::u16string WorkingDirectoryOf(const std::u16string& targetPath);

// Writes the link file LinkFile pointing at TargetPath, with the working directory
// above and nothing else set. Returns true exactly when the link was saved; a save that
// fails (for instance into a missing folder) gives false and raises nothing. Throws
// instkit::Failure when the shell link object or one of its interfaces is unavailable.
bool CreateShortcut(platform::Platform& os, const std::u16string& TargetPath, const std::u16string& LinkFile);
// The same with the working directory and the link's properties given: a shortcut of
// package format 2 (package/shell_items.h). A property the link refuses gives false.
bool CreateShortcut(platform::Platform& os, const std::u16string& TargetPath, const std::u16string& LinkFile,
                    const std::u16string& workingDir, const platform::LinkProperties& properties);

}  // namespace instkit::engine
