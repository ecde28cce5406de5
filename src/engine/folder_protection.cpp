/*
 * Tells whether a folder lies in Program Files by testing it against each path the platform names.
 */
#include "engine/folder_protection.h"

#include "base/name_rules.h"

namespace instkit::engine {

bool InProgramFiles(platform::Platform& os, const std::u16string& folder) {
  for (const platform::KnownFolder known :
       {platform::KnownFolder::ProgramFiles, platform::KnownFolder::ProgramFilesX86}) {
    std::u16string programFiles = os.KnownFolderPath(known);
    // Skipped before back() is called, which needs a non-empty string.
    if (programFiles.empty()) continue;
    if (programFiles.back() != u'\\') programFiles += u'\\';
    if (FolderContains(programFiles, folder)) return true;
  }
  return false;
}

}  // namespace instkit::engine
