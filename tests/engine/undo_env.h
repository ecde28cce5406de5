#pragma once
// Where the undo cases run: natively over the in-memory platform, on Windows (under
// Wine) over the real registry and file system. Each environment owns a folder and a
// registry key path that it removes again when it is destroyed.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace instkit::test {

class UndoEnv {
 public:
  virtual ~UndoEnv() = default;
  virtual platform::Platform& Os() = 0;
  // An existing, empty folder of the test's own, ending with a backslash.
  virtual std::u16string Root() = 0;
  // A subkey path under HKEY_CURRENT_USER of the test's own; it does not exist yet.
  virtual std::u16string KeyBase() = 0;
  // Puts a folder link (a junction or symbolic link) at path, leading to target, in the
  // place of what was there (which goes, with all it holds); a file link when target
  // names a file. False when this machine cannot make a link that its own calls treat as
  // one (Wine 8: see the uninstaller's Wine tests).
  virtual bool MakeLink(const std::u16string& path, const std::u16string& target) = 0;
};

std::unique_ptr<UndoEnv> MakeUndoEnv();

}  // namespace instkit::test
