// Feeds arbitrary bytes to the uninstall log reader and to the undo over an in-memory
// machine. Properties: nothing throws or crashes; a log the reader refuses as damaged
// changes nothing on the machine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/memory/memory_platform.h"
#include "base/failure.h"
#include "records/undo.h"
#include "records/uninstall_log.h"

using instkit::platform::kHkeyCurrentUser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> log(data, size);
  bool damaged = false;
  try {
    instkit::ReadUninstallLog(log);
  } catch (const instkit::DamagedData&) {
    damaged = true;
  }

  instkit::platform::MemoryPlatform os;
  os.AddFolder(u"C:\\App\\Data\\");
  os.AddFile(u"C:\\App\\a");
  os.AddFile(u"C:\\App\\Data\\b");
  os.AddKey(kHkeyCurrentUser, u"A\\B");
  const std::string before = os.Snapshot();
  const bool result = instkit::UndoInstall(os, log, u"C:\\App\\a");
  if (damaged && (result || os.Snapshot() != before)) std::abort();
  return 0;
}
