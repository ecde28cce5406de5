/*
 * Decides whether a log that was read back may drive a removal, returning the first problem as
 * text or nullopt when there is none. Completeness and the installation folder come first, then
 * the names of the other folders, the files and the shortcuts.
 */
#include "uninstaller/logic/log_checks.h"

namespace instkit::uninstaller {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::string Named(const char* what, std::size_t index, const std::string& problem) {
  return std::string(what) + " " + std::to_string(index) + ": " + problem;
}

}  // namespace

std::optional<std::string> CheckLogForUninstall(const UninstallLog& log, std::u16string_view runFolder) {
  if (!log.complete) return "the log is cut short";
  if (log.folders.empty()) return "the log has no installation folder";
  const std::u16string& installFolder = log.folders.front().name;
  if (auto problem = CheckInstallFolder(installFolder)) return "folder entry 0: " + *problem;
  // Ties the log to the uninstaller using it: a log naming some other folder is refused, even if
  // it is well formed.
  if (!FolderContains(installFolder, runFolder)) {
    return "the installation folder does not contain the uninstaller's folder";
  }
  for (std::size_t i = 1; i < log.folders.size(); ++i) {
    if (auto problem = CheckRelativeName(log.folders[i].name)) return Named("folder entry", i, *problem);
  }
  for (std::size_t i = 0; i < log.files.size(); ++i) {
    if (auto problem = CheckRelativeName(log.files[i].name)) return Named("file", i, *problem);
    if (IsSeparator(log.files[i].name.back())) return Named("file", i, "a file name ending with a separator");
  }
  for (std::size_t i = 0; i < log.shortcuts.size(); ++i) {
    const std::u16string& name = log.shortcuts[i].name;
    if (auto problem = CheckRelativeName(name)) return Named("shortcut", i, *problem);
    // At least one character must precede the extension: "a.LNK" passes, ".lnk" does not. The size
    // test comes first because size() - 4 would wrap for a shorter name.
    if (name.size() < 5 || !SameNameIgnoringCase(std::u16string_view(name).substr(name.size() - 4), u".LNK")) {
      return Named("shortcut", i, "a name that does not end with \".lnk\"");
    }
  }
  return std::nullopt;
}

}  // namespace instkit::uninstaller
