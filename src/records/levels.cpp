#include "records/levels.h"

namespace instkit {

LevelRemoval DeleteKeyIfEmpty(platform::Platform& os, platform::KeyHandle parent, const std::u16string& sub) {
  platform::KeyHandle key = 0;
  const long opened = os.OpenKey(parent, sub, platform::kKeyQueryValue, key);
  if (opened == platform::kErrorFileNotFound) return LevelRemoval::Missing;
  if (opened != platform::kErrorSuccess) return LevelRemoval::Failed;
  std::uint32_t subkeys = 0;
  std::uint32_t values = 0;
  const long queried = os.QueryKeyCounts(key, &subkeys, &values);
  os.CloseKey(key);
  if (queried != platform::kErrorSuccess) return LevelRemoval::Failed;
  if (subkeys != 0 || values != 0) return LevelRemoval::Holds;
  return os.DeleteKey(parent, sub) == platform::kErrorSuccess ? LevelRemoval::Removed : LevelRemoval::Failed;
}

}  // namespace instkit
