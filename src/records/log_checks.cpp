/*
 * Goes through a saved log in order (completeness, installation folder, then folder, file and
 * shortcut names) and returns the first problem found. The relative names go through
 * CheckRelativeName, and problems with them are reported with the table and index they came from.
 * Nothing in the log is changed.
 */
#include "records/log_checks.h"

namespace instkit {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

Problem Named(const char* what, std::size_t index, const std::string& problem) {
  return {std::string(what) + " " + std::to_string(index) + ": " + problem};
}

}  // namespace

Result<> CheckLogForUninstall(const UninstallLog& log, std::u16string_view runFolder) {
  if (!log.complete) return Problem{"the log is cut short"};
  if (log.folders.empty()) return Problem{"the log has no installation folder"};
  // Entry 0 is the installation folder and holds an absolute path, so it has its own check and the
  // loop over relative names starts at 1.
  const std::u16string& installFolder = log.folders.front().name;
  if (Result<> checked = CheckInstallFolder(installFolder); !checked)
    return Problem{"folder entry 0: " + checked.problem().text};
  // This ties the log to the place the uninstaller runs from: a log for another folder is refused
  // even if its names are well formed.
  if (!FolderContains(installFolder, runFolder)) {
    return Problem{"the installation folder does not contain the uninstaller's folder"};
  }
  for (std::size_t i = 1; i < log.folders.size(); ++i) {
    // A known place's root holds the path it resolved to (CheckUninstallLog checks it).
    if (IsLogPlaceRoot(log, i)) continue;
    if (Result<> checked = CheckRelativeName(log.folders[i].name); !checked)
      return Named("folder entry", i, checked.problem().text);
  }
  for (std::size_t i = 0; i < log.files.size(); ++i) {
    if (Result<> checked = CheckRelativeName(log.files[i].name); !checked)
      return Named("file", i, checked.problem().text);
    // back() needs a non-empty name, which the check before it ensures. That check accepts one
    // trailing separator for folders, so files need this extra test.
    if (IsSeparator(log.files[i].name.back())) return Named("file", i, "a file name ending with a separator");
  }
  for (std::size_t i = 0; i < log.shortcuts.size(); ++i) {
    const std::u16string& name = log.shortcuts[i].name;
    if (Result<> checked = CheckRelativeName(name); !checked)
      return Named("shortcut", i, checked.problem().text);
    // Five units is the shortest name with something before the extension, as in "a.lnk". The
    // length test also keeps the subtraction from wrapping.
    if (name.size() < 5 ||
        !SameNameIgnoringCase(std::u16string_view(name).substr(name.size() - 4), u".LNK")) {
      return Named("shortcut", i, "a name that does not end with \".lnk\"");
    }
  }
  return {};
}

}  // namespace instkit
