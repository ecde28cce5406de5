/*
 * Runs the undo cases on an in-memory platform held by the environment itself, so fixed folder and
 * key names serve every test.
 */
#include "platform/memory/memory_platform.h"
#include "undo_env.h"

namespace instkit::test {
namespace {

class MemoryUndoEnv final : public UndoEnv {
 public:
  MemoryUndoEnv() { os_.CreateFolders(Root()); }
  platform::Platform& Os() override { return os_; }
  std::u16string Root() override { return u"C:\\undo-test\\"; }
  std::u16string KeyBase() override { return u"Software\\instkit-undo-test"; }
  bool MakeLink(const std::u16string& path, const std::u16string& target) override {
    // The target must exist before the call: a missing one counts as a file and gets a file link.
    if (os_.FolderExists(target)) {
      os_.AddFolderLink(path, target);
    } else {
      os_.AddFileLink(path, target);
    }
    return true;
  }

 private:
  platform::MemoryPlatform os_;
};

}  // namespace

std::unique_ptr<UndoEnv> MakeUndoEnv() { return std::make_unique<MemoryUndoEnv>(); }

}  // namespace instkit::test
