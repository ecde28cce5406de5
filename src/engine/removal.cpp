#include "engine/removal.h"

namespace instkit::engine {

Outcome RemoveFileAt(platform::Platform& os, const std::u16string& path) {
  // Deleted first and looked at only after a failure: a look that failed must not pass
  // for a file that is gone.
  if (os.RemoveFile(path)) return {};
  const std::uint32_t attributes = os.GetAttributes(path);
  if (attributes == platform::kInvalidFileAttributes) return {};
  if ((attributes & platform::kFileAttributeDirectory) != 0) return {Kept::FolderInPlace};
  if ((attributes & platform::kFileAttributeReadOnly) != 0) return {Kept::ReadOnly};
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
  os.CloseKey(key);
  if (queried != platform::kErrorSuccess) return failed(queried);
  if (subkeys != 0 || values != 0) return LevelRemoval::Holds;
  const long deleted = os.DeleteKey(parent, sub);
  return deleted == platform::kErrorSuccess ? LevelRemoval::Removed : failed(deleted);
}

}  // namespace instkit::engine
