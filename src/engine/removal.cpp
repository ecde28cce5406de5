/*
 * Removes single files and registry keys, and turns each failure into a reason the caller can act
 * on. RemoveItemFile walks the path for links before it lets RemoveFileAt delete. LeaveForRestart
 * is not called from here: it is a second step for a caller that got InUse. DeleteKeyIfEmpty
 * stands apart and inspects before it deletes. Nothing is kept between calls, so each answer holds
 * only for the moment it was taken.
 */
#include "engine/removal.h"

#include <vector>

#include "base/name_rules.h"
#include "base/text.h"

namespace instkit::engine {

LinkOnWay FindLinkOnWay(platform::Platform& os, const LinkAnchor& anchor, const std::u16string& path) {
  if (path.empty()) return LinkOnWay::None;
  std::vector<std::u16string> levels;
  if (FolderContains(anchor.folder, path)) {
    if (anchor.counts) levels.push_back(anchor.folder);
    for (std::size_t i = anchor.folder.size(); i < path.size(); ++i) {
      const bool separator = path[i] == u'\\' || path[i] == u'/';
      if (separator && path[i - 1] != u'\\' && path[i - 1] != u'/') levels.push_back(path.substr(0, i + 1));
    }
    if (path.back() != u'\\' && path.back() != u'/') levels.push_back(path);
  } else {
    levels.push_back(path);
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // A folder is looked at without its trailing separator: with one, Wine (and a
    // stat() below it) reports the link's target instead of the link.
    std::u16string level = levels[i];
    // The length of the root is the floor, so trimming cannot eat into the root itself.
    while (level.size() > RootOf(level).length && (level.back() == u'\\' || level.back() == u'/'))
      level.pop_back();
    const std::uint32_t attributes = os.GetAttributes(level);
    if (attributes == platform::kInvalidFileAttributes) return LinkOnWay::None;
    if ((attributes & platform::kFileAttributeReparsePoint) != 0) {
      // The first link decides: of two levels, a link at index 0 is Through and one at index 1 is
      // Itself.
      return i + 1 == levels.size() ? LinkOnWay::Itself : LinkOnWay::Through;
    }
  }
  return LinkOnWay::None;
}

Outcome RemoveItemFile(platform::Platform& os, const LinkAnchor& anchor, const std::u16string& path) {
  if (FindLinkOnWay(os, anchor, path) == LinkOnWay::Through) return {Kept::ThroughLink};
  return RemoveFileAt(os, path);
}

Outcome RemoveFileAt(platform::Platform& os, const std::u16string& path) {
  // Deleted first and looked at only after a failure: a look that failed must not pass
  // for a file that is gone.
  if (os.RemoveFile(path)) return {};
  const std::uint32_t attributes = os.GetAttributes(path);
  if (attributes == platform::kInvalidFileAttributes) return {};
  // Tested before the read-only bit, so a read-only folder counts as a folder.
  if ((attributes & platform::kFileAttributeDirectory) != 0) return {Kept::FolderInPlace};
  if ((attributes & platform::kFileAttributeReadOnly) != 0) return {Kept::ReadOnly};
  return {Kept::InUse};
}

Outcome LeaveForRestart(platform::Platform& os, const std::u16string& path) {
  constexpr std::uint32_t kTries = 1000;
  // Without a backslash, npos + 1 wraps to 0 and the folder is empty, so the new name is as
  // relative as path.
  const std::u16string folder = path.substr(0, path.find_last_of(u'\\') + 1);
  for (std::uint32_t n = 0; n < kTries; ++n) {
    const std::u16string aside = folder + u"~instkit" + Utf8ToUtf16(std::to_string(n)) + u".tmp";
    const long moved = os.RenameFile(path, aside);
    // Only a taken name is worth another try; any other error would meet the next name too.
    if (moved == platform::kErrorAlreadyExists || moved == platform::kErrorFileExists) continue;
    if (moved != platform::kErrorSuccess) return {Kept::InUse};
    if (os.DeleteAtReboot(aside)) return {Kept::AtRestart, 0, aside};
    if (os.RenameFile(aside, path) == platform::kErrorSuccess) return {Kept::InUse};
    return {Kept::InUse, 0, aside};
  }
  // All names from 0 to 999 were taken; the file still has its own name, so no aside is given.
  return {Kept::InUse};
}

LevelRemoval DeleteKeyIfEmpty(platform::Platform& os, platform::KeyHandle parent, const std::u16string& sub,
                              long* error) {
  const auto failed = [&](long code) {
    if (error != nullptr) *error = code;
    return LevelRemoval::Failed;
  };
  platform::KeyHandle key = 0;
  const long opened = os.OpenKey(parent, sub, platform::kKeyQueryValue, key);
  if (opened == platform::kErrorFileNotFound) return LevelRemoval::Missing;
  if (opened != platform::kErrorSuccess) return failed(opened);
  std::uint32_t subkeys = 0;
  std::uint32_t values = 0;
  const long queried = os.QueryKeyCounts(key, &subkeys, &values);
  // Closed before the result is judged, so no return below leaks the handle and it is not open
  // during the deletion.
  os.CloseKey(key);
  if (queried != platform::kErrorSuccess) return failed(queried);
  if (subkeys != 0 || values != 0) return LevelRemoval::Holds;
  const long deleted = os.DeleteKey(parent, sub);
  // A key that vanishes after the count is Failed with the platform's code, not Missing.
  return deleted == platform::kErrorSuccess ? LevelRemoval::Removed : failed(deleted);
}

}  // namespace instkit::engine
