// Feeds arbitrary bytes to the uninstall log reader, to the undo and to the
// uninstaller's removal over an in-memory machine. Properties: nothing throws or
// crashes; a log the reader refuses as damaged changes nothing on the machine, and
// the uninstaller refuses it too; every registry handle opened is closed again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/failure.h"
#include "platform/memory/memory_platform.h"
#include "records/undo.h"
#include "records/uninstall_log.h"
#include "uninstaller/logic/uninstall_run.h"

using instkit::platform::kHkeyCurrentUser;

namespace {

// A broken property: names it and ends the run, so that the fuzzer keeps the input.
void Require(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

void Seed(instkit::platform::MemoryPlatform& os) {
  os.SeedStandardMachine();
  os.AddFolder(u"C:\\App\\Data\\");
  os.AddFile(u"C:\\App\\a");
  os.AddFile(u"C:\\App\\Data\\b");
  os.AddFile(u"C:\\App\\Uninstall.udf");
  os.AddFile(u"C:\\Other\\keep.txt");
  os.AddKey(kHkeyCurrentUser, u"A\\B");
  os.AddTextValue(kHkeyCurrentUser, u"A", u"v", u"x");
}

// The seeded machine as Snapshot() writes it; the same for every run.
const std::string& SeededSnapshot() {
  static const std::string snapshot = [] {
    instkit::platform::MemoryPlatform os;
    Seed(os);
    return os.Snapshot();
  }();
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> log(data, size);
  bool damaged = false;
  try {
    instkit::ReadUninstallLog(log);
  } catch (const instkit::DamagedData&) {
    damaged = true;
  }

  {
    instkit::platform::MemoryPlatform os;
    Seed(os);
    const bool result = instkit::UndoInstall(os, log, u"C:\\App\\a");
    Require(os.OpenKeyCount() == 0, "os.OpenKeyCount() == 0");
    if (damaged)
      Require(!result && os.Snapshot() == SeededSnapshot(), "!result && os.Snapshot() == SeededSnapshot()");
  }

  // The uninstaller's check sees only the log: a refusal cannot have touched a machine.
  const auto checked = instkit::uninstaller::ReadCheckedLog(log, u"C:\\App\\");
  if (!checked) return 0;
  Require(!damaged, "!damaged");
  instkit::platform::MemoryPlatform os;
  Seed(os);
  instkit::uninstaller::RemoveInstallation(os, log, *checked, u"C:\\App\\Uninstall.udf", nullptr);
  Require(os.OpenKeyCount() == 0, "os.OpenKeyCount() == 0");
  return 0;
}
