/*
 * Passes a link's target, working directory and properties to the platform's SaveShellLink, with
 * the directory derived from the target when the caller gives none.
 */
#include "engine/shortcut.h"

namespace instkit::engine {

std::u16string WorkingDirectoryOf(const std::u16string& targetPath) {
  // The colon serves targets without a backslash: C:tool.exe gives C:, while C:\App\tool.exe gives
  // C:\App\.
  const auto last = targetPath.find_last_of(u"\\:");
  if (last == std::u16string::npos) return {};
  return targetPath.substr(0, last + 1);
}

bool CreateShortcut(platform::Platform& os, const std::u16string& TargetPath,
                    const std::u16string& LinkFile) {
  return os.SaveShellLink(TargetPath, WorkingDirectoryOf(TargetPath), LinkFile, {});
}

bool CreateShortcut(platform::Platform& os, const std::u16string& TargetPath, const std::u16string& LinkFile,
                    const std::u16string& workingDir, const platform::LinkProperties& properties) {
  return os.SaveShellLink(TargetPath, workingDir, LinkFile, properties);
}

}  // namespace instkit::engine
