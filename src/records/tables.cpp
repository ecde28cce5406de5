/*
 * Resolves the index-based folder and key tables into paths and readable text. LogFolders rebuilds
 * a folder table from a saved log, in the shape that FolderPath and RootFolderOf walk from parent
 * to parent. Indices outside the folder table end in an exception instead of a wrong path.
 */
#include "records/tables.h"

#include <string>
#include <vector>

#include "base/failure.h"
#include "records/uninstall_log.h"

namespace instkit {
namespace {

std::string Number(std::size_t n) { return std::to_string(n); }

}  // namespace

std::uint16_t InitRootKeys(TKeys& keys) {
  keys.clear();
  for (std::uint16_t i = 0; i < kRootKeyCount; ++i) {
    const std::string_view name = kRootKeys[i].name;
    // Copying char by char into UTF-16 is right for ASCII names. The row's own number is stored as
    // its root.
    keys.push_back({std::u16string(name.begin(), name.end()), i, kRootKeys[i].handle, 0});
  }
  return kRootKeyCount;
}

std::u16string FolderPath(std::uint16_t index, const TFolders& folders) {
  // Walk to a fixed entry first: a damaged table must fail, not recurse without end.
  std::vector<std::uint16_t> chain;
  std::uint16_t i = index;
  while (true) {
    if (i >= folders.size()) {
      throw DamagedData("folder index " + Number(i) + " is outside the folder table of " +
                        Number(folders.size()) + " entries");
    }
    if (i < kFixedFolderCount || folders[i].Absolute) break;
    // A chain without repeats cannot hold as many entries as the table, so reaching that size
    // proves a loop.
    if (chain.size() >= folders.size()) {
      throw DamagedData("the parent chain of folder " + Number(index) + " does not end at a fixed folder");
    }
    chain.push_back(i);
    i = folders[i].Parent;
  }
  std::u16string path = folders[i].Name;
  // The chain was collected from the innermost folder outwards, so it is appended in reverse. No
  // separator is added between names; each must bring its own.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += folders[*it].Name;
  return path;
}

TFolders LogFolders(const UninstallLog& log, const std::u16string& programs, const std::u16string& desktop) {
  // Creates the entries before kInstallFolder, so that the log's entry k lands at kInstallFolder +
  // k and its entry 0 is the installation folder.
  TFolders folders(kInstallFolder);
  folders[kProgramsFolder].Name = programs;
  folders[kDesktopFolder].Name = desktop;
  for (std::size_t k = 0; k < log.folders.size(); ++k) {
    const LogEntry& f = log.folders[k];
    folders.push_back({f.name, f.index, IsLogPlaceRoot(log, k)});
  }
  return folders;
}

// Follows the same parents as FolderPath but gives the index where the walk stops, a fixed folder
// or an absolute entry. at() throws for an index outside the table.
std::uint16_t RootFolderOf(std::uint16_t index, const TFolders& folders) {
  while (index >= kFixedFolderCount && !folders.at(index).Absolute) index = folders[index].Parent;
  return index;
}

namespace detail {

void ThrowKeyOutsideTable(std::uint16_t index, std::size_t tableSize) {
  throw DamagedData("key index " + Number(index) + " is outside the key table of " + Number(tableSize) +
                    " entries");
}

// Requiring an earlier parent makes the indices fall at every step, so a chain of keys cannot
// loop.
void ThrowKeyParentNotEarlier(std::uint16_t index, std::uint16_t parent) {
  throw DamagedData("key " + Number(index) + " has parent " + Number(parent) + ", not an earlier key");
}

}  // namespace detail

std::u16string KeyPathText(const KeyPlace& place) {
  const std::string_view root = kRootKeys.at(place.root).name;
  std::u16string text(root.begin(), root.end());
  // With an empty path the text is the root's name alone, without a trailing backslash.
  if (!place.path.empty()) text += u"\\" + place.path;
  if (place.view32) text += u" (32-bit view)";
  return text;
}

}  // namespace instkit
